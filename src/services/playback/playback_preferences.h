#pragma once

#include <QString>
#include <optional>

class PreferencesStore;

namespace prefkeys {
inline const QString playbackVolume = QStringLiteral("streaming.playback.volume.v1");
} // namespace prefkeys

// Where the user stopped in each episode, and the desktop player's volume.
class PlaybackPreferences
{
public:
    static QString _progressKey(const QString &source, const QString &id, int episode);

    static std::optional<qint64> progress(const PreferencesStore &prefs, const QString &source, const QString &id,
                                          int episode);
    // Positions under 30 s are ignored; at 95 % of a known duration the
    // episode counts as finished and its position is forgotten.
    static void setProgress(PreferencesStore &prefs, const QString &source, const QString &id, int episode,
                            double positionMs, double durationMs);

    // Fraction 0.0 .. 1.0; the player itself takes 0 .. 100.
    static std::optional<double> desktopVolume(const PreferencesStore &prefs);
    static void setDesktopVolume(PreferencesStore &prefs, double volume);
};
