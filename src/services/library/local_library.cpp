/*
 * Puts an object with a change signal in front of the static functions of LocalLibraryService.
 * Reads go straight to the store and are parsed afresh, so no copy of a list is held here that
 * could go stale. Each change first lets the service write and then emits the source id, in that
 * order, so a slot that reads the lists again finds the new state.
 */
#include "services/library/local_library.h"

#include "core/preferences_store.h"

LocalLibrary::LocalLibrary(PreferencesStore &prefs, timing::Clock clock, QObject *parent)
    : QObject(parent)
    , _prefs(prefs)
    , _clock(std::move(clock))
{
}

QList<LocalFavoriteEntry> LocalLibrary::favorites(const QString &sourceId) const
{
    return LocalLibraryService::favorites(_prefs, sourceId);
}

QList<LocalHistoryEntry> LocalLibrary::history(const QString &sourceId) const
{
    return LocalLibraryService::history(_prefs, sourceId);
}

bool LocalLibrary::isFavorite(const VideoSummary &video) const
{
    return LocalLibraryService::isFavorite(_prefs, video);
}

bool LocalLibrary::toggleFavorite(const VideoSummary &video)
{
    // The outcome is kept before the signal goes out: directly connected slots run inside the
    // emit, and this call still answers for its own toggle.
    const bool favorite = LocalLibraryService::toggleFavorite(_prefs, video, _clock);
    emit changed(video.source);
    return favorite;
}

void LocalLibrary::removeFavorite(const VideoSummary &video)
{
    LocalLibraryService::removeFavorite(_prefs, video);
    emit changed(video.source);
}

void LocalLibrary::saveHistory(qint64 durationMs, int episode, qint64 positionMs, const VideoSummary &video)
{
    LocalLibraryService::saveHistory(_prefs, durationMs, episode, positionMs, video, _clock);
    emit changed(video.source);
}

void LocalLibrary::removeHistory(const VideoSummary &video)
{
    LocalLibraryService::removeHistory(_prefs, video);
    emit changed(video.source);
}

void LocalLibrary::clearFavorites(const QString &sourceId)
{
    LocalLibraryService::clearFavorites(_prefs, sourceId);
    emit changed(sourceId);
}

void LocalLibrary::clearHistory(const QString &sourceId)
{
    LocalLibraryService::clearHistory(_prefs, sourceId);
    emit changed(sourceId);
}
