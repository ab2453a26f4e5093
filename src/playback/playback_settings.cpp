/*
 * Keeps one video's skip points in memory, while volume and auto-play are asked of the store on
 * each call. A video must be set first, since its source and id are the key under which points are
 * read and written. Both setters write to the store, then read the points back and signal.
 */
#include "playback/playback_settings.h"

#include "core/preferences_store.h"

PlaybackSettings::PlaybackSettings(PreferencesStore &prefs, QObject *parent)
    : QObject(parent)
    , _prefs(prefs)
{
}

void PlaybackSettings::setVideo(const QString &source, const QString &id)
{
    if (source == _source && id == _id)
        return;
    _source = source;
    _id = id;
    _points = {};
    reload();
}

void PlaybackSettings::reload()
{
    // Points under the first release's names move to their keys when first
    // read; a move the disk refuses still gives the points read.
    const PlaybackPreferences::SkipPoints points =
        hasVideo() ? PlaybackPreferences::skipPoints(_prefs, _source, _id) : PlaybackPreferences::SkipPoints{};
    // A reread that finds the same two values stays silent, so calling this repeatedly costs
    // listeners nothing.
    if (points.openingEndMs == _points.openingEndMs && points.endingLengthMs == _points.endingLengthMs)
        return;
    _points = points;
    emit skipPointsChanged();
}

std::optional<double> PlaybackSettings::volume() const
{
    return PlaybackPreferences::desktopVolume(_prefs);
}

bool PlaybackSettings::autoPlayNext() const
{
    return PlaybackPreferences::autoPlayNext(_prefs);
}

bool PlaybackSettings::setOpeningEnd(std::optional<qint64> ms)
{
    if (!hasVideo())
        return false;
    // A throwing write leaves before the points are touched, so they still match the last
    // successful read and no signal goes out.
    try {
        PlaybackPreferences::setOpeningEnd(_prefs, _source, _id, ms);
    } catch (...) {
        return false;
    }
    _points = PlaybackPreferences::skipPoints(_prefs, _source, _id);
    emit skipPointsChanged();
    return true;
}

bool PlaybackSettings::setEndingLength(std::optional<qint64> ms)
{
    if (!hasVideo())
        return false;
    try {
        PlaybackPreferences::setEndingLength(_prefs, _source, _id, ms);
    } catch (...) {
        return false;
    }
    // Both points are read back, not just the one written.
    _points = PlaybackPreferences::skipPoints(_prefs, _source, _id);
    emit skipPointsChanged();
    return true;
}
