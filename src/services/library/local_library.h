#pragma once

#include "services/library/local_library_service.h"

#include <QObject>

class PreferencesStore;

// The favourites and history of the running client. Every change is announced
// with the source it concerns, so panes that show that source follow it
// without being told by whoever made the change.
class LocalLibrary : public QObject
{
    Q_OBJECT
public:
    explicit LocalLibrary(PreferencesStore &prefs, timing::Clock clock = timing::systemClock(),
                          QObject *parent = nullptr);

    QList<LocalFavoriteEntry> favorites(const QString &sourceId) const;
    QList<LocalHistoryEntry> history(const QString &sourceId) const;
    bool isFavorite(const VideoSummary &video) const;

    // Each change throws what the store throws and announces nothing then.
    bool toggleFavorite(const VideoSummary &video);
    void removeFavorite(const VideoSummary &video);
    void saveHistory(qint64 durationMs, int episode, qint64 positionMs, const VideoSummary &video);
    void removeHistory(const VideoSummary &video);
    void clearFavorites(const QString &sourceId);
    void clearHistory(const QString &sourceId);
    // For a change written to the store by someone else (a sync).
    void announceChange(const QString &sourceId) { emit changed(sourceId); }

signals:
    void changed(const QString &sourceId);

private:
    PreferencesStore &_prefs;
    timing::Clock _clock;
};
