#pragma once

#include "core/timing.h"
#include "models/video.h"

#include <QList>
#include <QString>

class PreferencesStore;

struct LocalFavoriteEntry
{
    VideoSummary video;
    qint64 updatedAt = 0;
};

struct LocalHistoryEntry
{
    VideoSummary video;
    int episode = 0;
    qint64 positionMs = 0;
    qint64 durationMs = 0; // 0 when the player reported none
    qint64 updatedAt = 0;
};

namespace prefkeys {
inline const QString favoritesPrefix = QStringLiteral("streaming.local.favorites.v2.");
inline const QString historyPrefix = QStringLiteral("streaming.local.history.v2.");
} // namespace prefkeys

// Favourites and play history, kept on this machine per source, newest first,
// at most 20 each. A video is the same library item when source and id match.
class LocalLibraryService
{
public:
    static constexpr int kLimit = 20;

    static QList<LocalFavoriteEntry> favorites(const PreferencesStore &prefs, const QString &sourceId);
    static QList<LocalHistoryEntry> history(const PreferencesStore &prefs, const QString &sourceId);
    static bool isFavorite(const PreferencesStore &prefs, const VideoSummary &video);
    // True when the video is a favourite afterwards.
    static bool toggleFavorite(PreferencesStore &prefs, const VideoSummary &video,
                               const timing::Clock &clock = timing::systemClock());
    static void removeFavorite(PreferencesStore &prefs, const VideoSummary &video);
    static void saveHistory(PreferencesStore &prefs, qint64 durationMs, int episode, qint64 positionMs,
                            const VideoSummary &video, const timing::Clock &clock = timing::systemClock());
    static void removeHistory(PreferencesStore &prefs, const VideoSummary &video);
    static void clearFavorites(PreferencesStore &prefs, const QString &sourceId);
    static void clearHistory(PreferencesStore &prefs, const QString &sourceId);

    // "第5集 · 看到 1:05 / 45:07" (no episode label for the first episode).
    static QString historySubtitle(const LocalHistoryEntry &entry);

    static QByteArray videoJson(const VideoSummary &video);
    // A whole list as it is stored under its key.
    static QString favoritesText(const QList<LocalFavoriteEntry> &list);
    static QString historyText(const QList<LocalHistoryEntry> &list);
    static bool sameItem(const VideoSummary &a, const VideoSummary &b);
};
