/*
 * Fills a pane with the history or the favourites of one source, read from the preferences behind
 * the api. The setters, removal and clearing all end in reload(), which rebuilds the whole list
 * and emits changed(); entries are not edited in place. The mode and the source id may be set
 * before the api: they are kept, and the reload that the api's arrival starts uses them.
 */
#include "widgets/local_library_panes.h"

#include "core/preferences_store.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/local_library_service.h"
#include "services/catalogue/streaming_api.h"

namespace {
QVariantMap videoMap(const VideoSummary &v)
{
    return QVariantMap{{"id", v.id},     {"source", v.source}, {"pid", v.pid},          {"name", v.name},
                       {"image", v.image}, {"type", v.type},   {"class", v.videoClass}, {"year", v.year},
                       {"duration", v.duration}};
}

// Restores only the id and source that name a video for removal; the other fields keep their
// defaults, so the result is not fit for display.
VideoSummary fromMap(const QVariantMap &m)
{
    VideoSummary v;
    v.id = m.value("id").toString();
    v.source = m.value("source").toString();
    return v;
}

QString defaultSubtitle(const VideoSummary &v)
{
    QStringList parts;
    // Blank parts are left out so that no separator hangs loose: an empty type with the duration
    // "45:00" gives just "45:00".
    for (const QString &p : {v.type.trimmed(), v.duration.trimmed()}) {
        if (!p.isEmpty())
            parts << p;
    }
    return parts.join(QStringLiteral(" · "));
}
} // namespace

void LibraryPaneState::setApi(StreamingApi *api)
{
    if (_api == api)
        return;
    _api = api;
    reload();
}

void LibraryPaneState::setHistory(bool history)
{
    if (_history == history)
        return;
    _history = history;
    reload();
}

void LibraryPaneState::setSourceId(const QString &id)
{
    if (_sourceId == id)
        return;
    _sourceId = id;
    reload();
}

void LibraryPaneState::reload()
{
    if (!_api)
        return;
    const PreferencesStore &prefs = _api->endpointManager().preferences();
    _entries.clear();
    if (_history) {
        for (const LocalHistoryEntry &e : LocalLibraryService::history(prefs, _sourceId)) {
            _entries << QVariantMap{{"video", videoMap(e.video)},
                                    {"episode", e.episode},
                                    {"subtitle", LocalLibraryService::historySubtitle(e)}};
        }
    } else {
        // A favourite carries no episode; the 0 gives its entry the same keys as a history entry,
        // so one delegate can read both.
        for (const LocalFavoriteEntry &e : LocalLibraryService::favorites(prefs, _sourceId))
            _entries << QVariantMap{{"video", videoMap(e.video)}, {"episode", 0}, {"subtitle", defaultSubtitle(e.video)}};
    }
    // An empty library ends loading too, which lets a view tell "nothing saved" from "not read
    // yet".
    _loading = false;
    emit changed();
}

void LibraryPaneState::remove(int index)
{
    if (!_api || index < 0 || index >= _entries.size())
        return;
    PreferencesStore &prefs = _api->endpointManager().preferences();
    // Held as a separate value, because reload() empties the list that the index refers to.
    const VideoSummary video = fromMap(_entries[index].toMap().value("video").toMap());
    if (_history)
        LocalLibraryService::removeHistory(prefs, video);
    else
        LocalLibraryService::removeFavorite(prefs, video);
    reload();
}

void LibraryPaneState::clear()
{
    if (!_api)
        return;
    PreferencesStore &prefs = _api->endpointManager().preferences();
    if (_history)
        LocalLibraryService::clearHistory(prefs, _sourceId);
    else
        LocalLibraryService::clearFavorites(prefs, _sourceId);
    reload();
}
