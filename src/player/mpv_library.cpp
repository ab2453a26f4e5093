/*
 * Loads libmpv once per process and hands out its entry points as a table. Whoever asks first,
 * through api(), loadError() or the worker of preload(), runs the load, and the others wait for
 * its result. That result is final: a failure is kept with its text and not tried again. Only
 * loaded() never waits, as it reads a flag of its own.
 */
#include "player/mpv_library.h"

#include "player/background_work.h"

#include <QLibrary>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <future>
#include <mutex>

namespace mpvlib {

namespace {

struct Loaded
{
    QLibrary library;
    Api api;
    bool ok = false;
    QString error;
};

// Set only after a complete success, so it stays false after a failed load too.
std::atomic<bool> g_loaded{false};

void map(Loaded &loaded)
{
    // The shared library's names on Linux (libmpv.so.2, then .so.1) and
    // on Windows (libmpv-2.dll as the mpv project ships it, mpv-2.dll,
    // mpv-1.dll).
    const QList<std::pair<QString, int>> candidates{
        {QStringLiteral("mpv"), 2}, {QStringLiteral("mpv"), 1}, {QStringLiteral("libmpv-2"), -1},
        {QStringLiteral("mpv-2"), -1}, {QStringLiteral("mpv-1"), -1}, {QStringLiteral("mpv"), -1}};
    QStringList failures;
    // The first name that loads ends the search; a version of -1 means the name is used without
    // one.
    for (const auto &[name, version] : candidates) {
        if (version >= 0)
            loaded.library.setFileNameAndVersion(name, version);
        else
            loaded.library.setFileName(name);
        if (loaded.library.load())
            break;
        failures << loaded.library.errorString();
    }
    if (!loaded.library.isLoaded()) {
        loaded.error = QStringLiteral("libmpv not found: ") + failures.join(QStringLiteral("; "));
        return;
    }
    QStringList missing;
    // Collects each name that is absent instead of stopping at the first, so the error lists them
    // all.
    const auto resolve = [&](auto &entry, const char *name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(loaded.library.resolve(name));
        if (!entry)
            missing << QString::fromLatin1(name);
    };
#define CHENGZHOU_MPV_RESOLVE(name) resolve(loaded.api.name, #name);
    CHENGZHOU_MPV_RESOLVE(mpv_create)
    CHENGZHOU_MPV_RESOLVE(mpv_initialize)
    CHENGZHOU_MPV_RESOLVE(mpv_terminate_destroy)
    CHENGZHOU_MPV_RESOLVE(mpv_set_option_string)
    CHENGZHOU_MPV_RESOLVE(mpv_request_log_messages)
    CHENGZHOU_MPV_RESOLVE(mpv_observe_property)
    CHENGZHOU_MPV_RESOLVE(mpv_set_wakeup_callback)
    CHENGZHOU_MPV_RESOLVE(mpv_wait_event)
    CHENGZHOU_MPV_RESOLVE(mpv_command_async)
    CHENGZHOU_MPV_RESOLVE(mpv_command_node_async)
    CHENGZHOU_MPV_RESOLVE(mpv_set_property_async)
    CHENGZHOU_MPV_RESOLVE(mpv_error_string)
    CHENGZHOU_MPV_RESOLVE(mpv_render_context_create)
    CHENGZHOU_MPV_RESOLVE(mpv_render_context_free)
    CHENGZHOU_MPV_RESOLVE(mpv_render_context_render)
    CHENGZHOU_MPV_RESOLVE(mpv_render_context_set_update_callback)
#undef CHENGZHOU_MPV_RESOLVE
    if (!missing.isEmpty()) {
        loaded.error = QStringLiteral("libmpv lacks ") + missing.join(QStringLiteral(", "));
        return;
    }
    // Reached only with every entry filled; callers get the table on this flag alone.
    loaded.ok = true;
    g_loaded = true;
}

Loaded &load()
{
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        // Mapped below normal priority, so that it takes what the window
        // leaves; whoever asked waits. Only the mapping: the threads a core
        // starts later inherit the priority of the thread that starts them.
        std::promise<void> mapped;
        background_work::start([&] {
            map(loaded);
            mapped.set_value();
        });
        // Keeps call_once open until the mapping is over, so no caller sees a half-filled table.
        mapped.get_future().wait();
    });
    return loaded;
}

} // namespace

// May block for the whole load. The pointer stays valid afterwards, since the table lives in a
// static.
const Api *api()
{
    Loaded &l = load();
    return l.ok ? &l.api : nullptr;
}

// Starts the load itself if nobody has yet; the text is empty after a success.
QString loadError()
{
    return load().error;
}

bool loaded()
{
    return g_loaded.load();
}

void preload()
{
    static std::atomic<bool> started{false};
    // The exchange lets just one call through, even when several threads come at once.
    if (started.exchange(true) || g_loaded.load())
        return;
    // This worker only waits in load() while the mapping runs on the background_work pool.
    QThreadPool::globalInstance()->start([] { load(); });
}

} // namespace mpvlib
