/*
 * Fills a pane with the favourites or history of one source and carries out deletions. reload()
 * turns library entries into maps of video, episode and subtitle, and remove() and clear() change
 * the library without touching the entries themselves. The new content arrives through the
 * library's change signal, which leads back to reload().
 */
#include "screens/home/local_library_panes.h"

#include "services/library/local_library.h"

namespace {

// Joins the parts that are not blank, so no stray separator appears: type "Drama" with a duration
// of spaces gives just "Drama".
QString defaultSubtitle(const VideoSummary &v)
{
    QStringList parts;
    for (const QString &p : {v.type.trimmed(), v.duration.trimmed()}) {
        if (!p.isEmpty())
            parts << p;
    }
    return parts.join(QStringLiteral(" · "));
}
} // namespace

void LibraryPaneState::setHistory(bool history)
{
    if (_history == history)
        return;
    _history = history;
    emit kindChanged();
    settingsChanged();
}

void LibraryPaneState::reload()
{
    if (!library())
        return;
    _entries.clear();
    if (_history) {
        for (const LocalHistoryEntry &e : library()->history(sourceId())) {
            _entries << QVariantMap{{"video", QVariant::fromValue(e.video)},
                                    {"episode", e.episode},
                                    {"subtitle", LocalLibraryService::historySubtitle(e)}};
        }
    } else {
        for (const LocalFavoriteEntry &e : library()->favorites(sourceId()))
            _entries << QVariantMap{{"video", QVariant::fromValue(e.video)}, {"episode", 0}, {"subtitle", defaultSubtitle(e.video)}};
    }
    // The loading property shares entriesChanged, so this must be set before the signal.
    _loading = false;
    emit entriesChanged();
}

void LibraryPaneState::remove(int index)
{
    // The index refers to the entries last read, so anything outside them is ignored.
    if (!library() || index < 0 || index >= _entries.size())
        return;
    const VideoSummary video = _entries[index].toMap().value("video").value<VideoSummary>();
    // A store that cannot be written must not end the program from a click.
    // A change that goes through comes back as the library's change signal.
    try {
        if (_history)
            library()->removeHistory(video);
        else
            library()->removeFavorite(video);
        // A success also removes the message left by an earlier failure.
        setMessage({});
    } catch (...) {
        setMessage(QStringLiteral("删除失败，请稍后重试"));
    }
}

void LibraryPaneState::clear()
{
    if (!library())
        return;
    try {
        if (_history)
            library()->clearHistory(sourceId());
        else
            library()->clearFavorites(sourceId());
        setMessage({});
    } catch (...) {
        setMessage(QStringLiteral("清空失败，请稍后重试"));
    }
}

void LibraryPaneState::setMessage(const QString &message)
{
    if (message == _message)
        return;
    _message = message;
    emit messageChanged();
}
