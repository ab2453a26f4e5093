#include "services/playback/playback_preferences.h"

#include "core/preferences_store.h"

#include <algorithm>
#include <cmath>
#include <optional>

QString PlaybackPreferences::_progressKey(const QString &source, const QString &id, int episode)
{
    return QStringLiteral("streaming.progress.%1.%2.%3").arg(source, id, QString::number(episode));
}

std::optional<qint64> PlaybackPreferences::progress(const PreferencesStore &prefs, const QString &source,
                                                    const QString &id, int episode)
{
    return prefs.getInt(_progressKey(source, id, episode));
}

void PlaybackPreferences::setProgress(PreferencesStore &prefs, const QString &source, const QString &id, int episode,
                                      double positionMs, double durationMs)
{
    // A player may report NaN or infinity; such values are not positions.
    const auto whole = [](double ms) -> std::optional<qint64> {
        if (!std::isfinite(ms) || !(ms >= -9223372036854775808.0 && ms < 9223372036854775808.0))
            return std::nullopt;
        return static_cast<qint64>(std::trunc(ms));
    };
    const std::optional<qint64> position = whole(positionMs);
    if (!position || *position < 30'000)
        return;
    const qint64 p = *position;
    const qint64 d = whole(durationMs).value_or(0);
    // std::llround rounds halves away from zero.
    const bool finished = d > 0 && p >= std::llround(static_cast<double>(d) * 0.95);
    const QString key = _progressKey(source, id, episode);
    if (finished)
        prefs.remove(key);
    else
        prefs.setInt(key, p);
}

std::optional<double> PlaybackPreferences::desktopVolume(const PreferencesStore &prefs)
{
    const auto stored = prefs.getDouble(prefkeys::playbackVolume);
    if (!stored)
        return std::nullopt;
    return std::clamp(*stored, 0.0, 1.0);
}

void PlaybackPreferences::setDesktopVolume(PreferencesStore &prefs, double volume)
{
    if (std::isnan(volume))
        return;
    prefs.setDouble(prefkeys::playbackVolume, std::clamp(volume, 0.0, 1.0));
}
