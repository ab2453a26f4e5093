#pragma once

// What the window benchmarks share.
#include <QEventLoop>
#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace bench {

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

// Times are taken in signal handlers; this wait runs the event loop without
// ever sleeping on it, so that no answer waits for the benchmark.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return condition();
}

// The program's path, or "" after saying on standard error that it is missing.
inline QString requiredProgram(const char *name)
{
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        std::fprintf(stderr, "%s is not installed\n", name);
    return path;
}

// Starts a demo service (or several), saying why on standard error when one
// does not start.
template<typename... Services>
bool started(Services &...services)
{
    QString error;
    if ((services.start(&error) && ...))
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return false;
}

} // namespace bench
