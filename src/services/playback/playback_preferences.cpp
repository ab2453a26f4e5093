#include "services/playback/playback_preferences.h"

#include "core/preferences_store.h"

#include <algorithm>
#include <cmath>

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
    if (positionMs < 30'000)
        return;
    const qint64 p = static_cast<qint64>(std::trunc(positionMs));
    const qint64 d = static_cast<qint64>(std::trunc(durationMs));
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
    prefs.setDouble(prefkeys::playbackVolume, std::clamp(volume, 0.0, 1.0));
}
