#pragma once

#include "services/playback/playback_preferences.h"

#include <QObject>
#include <QString>
#include <optional>

class PreferencesStore;

// The playback settings a detail screen reads and writes, in one place and
// typed: the volume, whether the next episode follows by itself, and the
// opening and ending of the video that plays. Reads never fail (what cannot
// be read is not set); a write the disk refuses says so and changes nothing.
class PlaybackSettings : public QObject
{
    Q_OBJECT

public:
    explicit PlaybackSettings(PreferencesStore &prefs, QObject *parent = nullptr);

    // The video whose skip points are meant; none before one is set.
    void setVideo(const QString &source, const QString &id);
    // Reads the video's skip points again (another screen may have set
    // them); skipPointsChanged when they differ.
    void reload();
    bool hasVideo() const { return !_id.isEmpty(); }

    // 0.0 .. 1.0; nothing stored yet gives nullopt.
    std::optional<double> volume() const;
    bool autoPlayNext() const;
    // As last read or written: the session asks at every position.
    PlaybackPreferences::SkipPoints skipPoints() const { return _points; }
    // false when the disk refused; skipPointsChanged otherwise.
    bool setOpeningEnd(std::optional<qint64> ms);
    bool setEndingLength(std::optional<qint64> ms);

signals:
    void skipPointsChanged();

private:
    PreferencesStore &_prefs;
    QString _source;
    QString _id;
    PlaybackPreferences::SkipPoints _points;
};
