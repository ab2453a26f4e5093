/*
 * Reads and writes playback settings through a PreferencesStore that the caller passes in; nothing
 * is cached here, so each read reflects the store. Values that belong to a video are found under
 * keys built from source and id, with the episode number added for progress. Numbers are checked
 * on the way in, on the way out or both, since the store may hold unusable ones. An episode's
 * place, length and name live under three keys that setProgress removes together, and a name is
 * stored only once a place exists.
 */
#include "services/playback/playback_preferences.h"

#include "core/preferences_store.h"

#include <algorithm>
#include <cmath>
#include <optional>

QString PlaybackPreferences::progressKey(const QString &source, const QString &id, int episode)
{
    // The three-argument arg() fills all places in one pass, so a "%1" inside source or id stays
    // as it is. Source "a", id "7" and episode 3 give "streaming.progress.a.7.3".
    return QStringLiteral("streaming.progress.%1.%2.%3").arg(source, id, QString::number(episode));
}

std::optional<qint64> PlaybackPreferences::progress(const PreferencesStore &prefs, const QString &source,
                                                    const QString &id, int episode)
{
    return prefs.getInt(progressKey(source, id, episode));
}

void PlaybackPreferences::setProgress(PreferencesStore &prefs, const QString &source, const QString &id, int episode,
                                      double positionMs, double durationMs)
{
    // A player may report NaN or infinity; such values are not positions.
    const auto whole = [](double ms) -> std::optional<qint64> {
        // The upper bound is exclusive because 2^63 is a valid double but one more than qint64 can
        // hold, and casting a value out of range is undefined behaviour.
        if (!std::isfinite(ms) || !(ms >= -9223372036854775808.0 && ms < 9223372036854775808.0))
            return std::nullopt;
        return static_cast<qint64>(std::trunc(ms));
    };
    const std::optional<qint64> position = whole(positionMs);
    // Returning here leaves an earlier place untouched, so reopening an episode and stopping after
    // a few seconds does not lose it. 29999.9 truncates to 29999 and is ignored; 30000 is kept.
    if (!position || *position < 30'000)
        return;
    const qint64 p = *position;
    // An unusable duration becomes 0, and the episode then can't count as finished. With 1440000
    // ms the limit is 1368000: a position there clears the record, one millisecond less is stored.
    const qint64 d = whole(durationMs).value_or(0);
    // std::llround rounds halves away from zero.
    const bool finished = d > 0 && p >= std::llround(static_cast<double>(d) * 0.95);
    const QString key = progressKey(source, id, episode);
    if (finished) {
        prefs.remove(key);
        prefs.remove(progressDurationKey(source, id, episode));
        prefs.remove(progressNameKey(source, id, episode));
    } else {
        prefs.setInt(key, p);
        // Without a usable duration, a length stored earlier stays in place.
        if (d > 0)
            prefs.setInt(progressDurationKey(source, id, episode), d);
    }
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
    // std::clamp would let NaN through, because every comparison with it is false. Infinity needs
    // no such check: it clamps to 1.0.
    if (std::isnan(volume))
        return;
    prefs.setDouble(prefkeys::playbackVolume, std::clamp(volume, 0.0, 1.0));
}

bool PlaybackPreferences::autoPlayNext(const PreferencesStore &prefs)
{
    return prefs.getBool(prefkeys::autoPlayNext).value_or(true);
}

void PlaybackPreferences::setAutoPlayNext(PreferencesStore &prefs, bool on)
{
    prefs.setBool(prefkeys::autoPlayNext, on);
}

QString PlaybackPreferences::openingKey(const QString &source, const QString &id)
{
    return QStringLiteral("streaming.skip.opening.v1.%1.%2").arg(source, id);
}

QString PlaybackPreferences::endingKey(const QString &source, const QString &id)
{
    return QStringLiteral("streaming.skip.ending.v1.%1.%2").arg(source, id);
}

QString PlaybackPreferences::legacyOpeningKey(const QString &source, const QString &id)
{
    return QStringLiteral("streaming.skip.opening.%1.%2.v1").arg(source, id);
}

QString PlaybackPreferences::legacyEndingKey(const QString &source, const QString &id)
{
    return QStringLiteral("streaming.skip.ending.%1.%2.v1").arg(source, id);
}

namespace {

// A stored point another program may have written as anything: only a
// positive whole number of milliseconds counts.
std::optional<qint64> storedPoint(const PreferencesStore &prefs, const QString &key)
{
    const std::optional<qint64> ms = prefs.getInt(key);
    if (!ms || *ms <= 0)
        return std::nullopt;
    return ms;
}

void storePoint(PreferencesStore &prefs, const QString &key, std::optional<qint64> ms)
{
    // Null, zero and negative values all clear the key, so what is stored here passes the check in
    // storedPoint.
    if (ms && *ms > 0)
        prefs.setInt(key, *ms);
    else
        prefs.remove(key);
}

// The point under its key, or one still under the name the first release
// used, which then moves to the key. A failed move keeps the old name for
// the next read.
std::optional<qint64> migratedPoint(PreferencesStore &prefs, const QString &key, const QString &legacyKey)
{
    // Once the current key exists it decides alone, even if its value is unusable; the legacy one
    // is not consulted.
    if (prefs.contains(key) || !prefs.contains(legacyKey))
        return storedPoint(prefs, key);
    const std::optional<qint64> ms = storedPoint(prefs, legacyKey);
    try {
        // Write first, remove second: if the write throws, the legacy entry is still there. An
        // unusable legacy value is not copied, but its entry is removed too.
        storePoint(prefs, key, ms);
        prefs.remove(legacyKey);
    } catch (...) {
    }
    return ms;
}

} // namespace

// Takes a non-const store because this read may move legacy entries. The two points migrate
// independently.
PlaybackPreferences::SkipPoints PlaybackPreferences::skipPoints(PreferencesStore &prefs, const QString &source,
                                                                const QString &id)
{
    return {migratedPoint(prefs, openingKey(source, id), legacyOpeningKey(source, id)),
            migratedPoint(prefs, endingKey(source, id), legacyEndingKey(source, id))};
}

void PlaybackPreferences::setOpeningEnd(PreferencesStore &prefs, const QString &source, const QString &id,
                                        std::optional<qint64> ms)
{
    storePoint(prefs, openingKey(source, id), ms);
}

void PlaybackPreferences::setEndingLength(PreferencesStore &prefs, const QString &source, const QString &id,
                                          std::optional<qint64> ms)
{
    storePoint(prefs, endingKey(source, id), ms);
}

QString PlaybackPreferences::lineKey(const QString &source, const QString &id)
{
    return QStringLiteral("streaming.playback.line.v1.%1.%2").arg(source, id);
}

int PlaybackPreferences::line(const PreferencesStore &prefs, const QString &source, const QString &id)
{
    const std::optional<qint64> stored = prefs.getInt(lineKey(source, id));
    // The range is checked before narrowing to int, so a huge stored number can't wrap into a
    // plausible line: 999 is returned, 1000 reads as 0.
    return stored && *stored > 0 && *stored < 1000 ? int(*stored) : 0;
}

void PlaybackPreferences::setLine(PreferencesStore &prefs, const QString &source, const QString &id, int line)
{
    if (line == PlaybackPreferences::line(prefs, source, id))
        return;
    if (line <= 0)
        prefs.remove(lineKey(source, id));
    else
        prefs.setInt(lineKey(source, id), line);
}

QString PlaybackPreferences::progressDurationKey(const QString &source, const QString &id, int episode)
{
    return QStringLiteral("streaming.progress.duration.v1.%1.%2.%3").arg(source, id, QString::number(episode));
}

QString PlaybackPreferences::progressNameKey(const QString &source, const QString &id, int episode)
{
    return QStringLiteral("streaming.progress.name.v1.%1.%2.%3").arg(source, id, QString::number(episode));
}

std::optional<qint64> PlaybackPreferences::progressDuration(const PreferencesStore &prefs, const QString &source,
                                                            const QString &id, int episode)
{
    const std::optional<qint64> d = prefs.getInt(progressDurationKey(source, id, episode));
    return d && *d > 0 ? d : std::nullopt;
}

QString PlaybackPreferences::progressName(const PreferencesStore &prefs, const QString &source, const QString &id,
                                          int episode)
{
    return prefs.getString(progressNameKey(source, id, episode)).value_or(QString());
}

// Call this after setProgress, which creates the place checked here. An empty name leaves the
// stored one as it is.
void PlaybackPreferences::setProgressName(PreferencesStore &prefs, const QString &source, const QString &id,
                                          int episode, const QString &name)
{
    // Only beside a kept place: a finished episode leaves no name behind.
    if (!name.isEmpty() && progress(prefs, source, id, episode))
        prefs.setString(progressNameKey(source, id, episode), name);
}
