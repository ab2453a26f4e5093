#pragma once

#include <QString>
#include <optional>

class PreferencesStore;

namespace prefkeys {
inline const QString playbackVolume = QStringLiteral("streaming.playback.volume.v1");
inline const QString autoPlayNext = QStringLiteral("streaming.playback.auto_next.v1");
} // namespace prefkeys

// Where the user stopped in each episode, the desktop player's volume,
// whether the next episode follows by itself, where each video's opening
// ends and its ending begins, and the line each video was last played on.
class PlaybackPreferences
{
public:
    static QString progressKey(const QString &source, const QString &id, int episode);

    static std::optional<qint64> progress(const PreferencesStore &prefs, const QString &source, const QString &id,
                                          int episode);
    // Positions under 30 s are ignored; at 95 % of a known duration the
    // episode counts as finished and its position is forgotten.
    static void setProgress(PreferencesStore &prefs, const QString &source, const QString &id, int episode,
                            double positionMs, double durationMs);

    // Beside each kept place: the episode's length and its name, so that a
    // row of unfinished episodes can show how far each is without its detail.
    // "streaming.progress.duration.v1." and "streaming.progress.name.v1." +
    // source + "." + id + "." + episode; gone with the place.
    static QString progressDurationKey(const QString &source, const QString &id, int episode);
    static QString progressNameKey(const QString &source, const QString &id, int episode);
    static std::optional<qint64> progressDuration(const PreferencesStore &prefs, const QString &source,
                                                  const QString &id, int episode);
    static QString progressName(const PreferencesStore &prefs, const QString &source, const QString &id, int episode);
    static void setProgressName(PreferencesStore &prefs, const QString &source, const QString &id, int episode,
                                const QString &name);

    // Fraction 0.0 .. 1.0; the player itself takes 0 .. 100.
    static std::optional<double> desktopVolume(const PreferencesStore &prefs);
    static void setDesktopVolume(PreferencesStore &prefs, double volume);

    // On unless turned off.
    static bool autoPlayNext(const PreferencesStore &prefs);
    static void setAutoPlayNext(PreferencesStore &prefs, bool on);

    // Per source and video: the opening ends this far into every episode,
    // the ending lasts this long before each episode's end. Whole positive
    // milliseconds; nullopt clears.
    struct SkipPoints
    {
        std::optional<qint64> openingEndMs;
        std::optional<qint64> endingLengthMs;
    };
    // "streaming.skip.opening.v1." + source + "." + id, and ".ending." alike.
    static QString openingKey(const QString &source, const QString &id);
    static QString endingKey(const QString &source, const QString &id);
    // The names the first release stored them under, the generation last;
    // a point found there is moved to its key when first read.
    static QString legacyOpeningKey(const QString &source, const QString &id);
    static QString legacyEndingKey(const QString &source, const QString &id);
    static SkipPoints skipPoints(PreferencesStore &prefs, const QString &source, const QString &id);

    // Per source and video: the play group ("line") last played, from 0.
    // "streaming.playback.line.v1." + source + "." + id; 0 when none is kept.
    static QString lineKey(const QString &source, const QString &id);
    static int line(const PreferencesStore &prefs, const QString &source, const QString &id);
    static void setLine(PreferencesStore &prefs, const QString &source, const QString &id, int line);
    static void setOpeningEnd(PreferencesStore &prefs, const QString &source, const QString &id,
                              std::optional<qint64> ms);
    static void setEndingLength(PreferencesStore &prefs, const QString &source, const QString &id,
                                std::optional<qint64> ms);
};
