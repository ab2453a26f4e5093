#pragma once

#include "core/preferences_store.h"
#include "core/timing.h"
#include "fake_server.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QtTest>
#include <exception>
#include <memory>
#include <qcorotask.h>

// A preferences file of its own in a temporary directory.
struct TempPrefs
{
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> store;

    TempPrefs() { reopen(); }
    QString path() const { return dir.filePath(QStringLiteral("preferences.json")); }
    // A new store over the same file, as after a restart.
    PreferencesStore &reopen()
    {
        store = std::make_unique<PreferencesStore>(path());
        return *store;
    }
    PreferencesStore &operator*() { return *store; }
    PreferencesStore *operator->() { return store.get(); }
};

// A wall clock that tests move by hand.
struct ManualClock
{
    std::shared_ptr<qint64> now = std::make_shared<qint64>(1'700'000'000'000LL);
    timing::Clock fn() const
    {
        auto n = now;
        return [n] { return *n; };
    }
    void advanceMinutes(qint64 minutes) { *now += minutes * 60'000; }
};

namespace detail {
template<typename T>
QCoro::Task<> driveTask(QCoro::Task<T> &task, std::optional<T> &result, std::exception_ptr &error, bool &done,
                        QEventLoop &loop)
{
    try {
        result.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> driveVoid(QCoro::Task<> &task, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

// Runs a task to completion on a nested event loop and returns its result or
// rethrows its failure. (QCoro 0.8's waitFor never returns when the task
// throws.)
template<typename T>
T sync(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        auto driver = detail::driveVoid(task, error, done, loop);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto driver = detail::driveTask(task, result, error, done, loop);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// Runs a task to completion; returns the exception it failed with, if any.
template<typename T>
std::exception_ptr failureOf(QCoro::Task<T> &&task)
{
    try {
        sync(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Text form of the failure of a task, or "" when it succeeded.
QString failureText(const std::exception_ptr &error);

// An API-list document.
QJsonObject apiListDocument(const QString &group, const QJsonArray &sources, int apiVersion = 1);
QJsonObject sourceEntry(const QString &id, const QString &name, const QString &url);
// A ping answer as a working node of that source.
QJsonObject pingAnswer(const QString &sourceId);
// A catalogue node on the server under /api/provide/ that answers pings for the source.
void servePing(FakeServer &server, const QString &sourceId, int delayMs = 0);
QString nodeUrl(const FakeServer &server);

// Every test binary shrinks time the same way.
void shrinkTime(double factor = 0.02);
