#include "playback/media_controls.h"

#include "playback/playback_session.h"
#include "player/player.h"

#include <algorithm>
#include <cmath>

namespace {

// Moves larger than this between two reports are seeks, not playing on.
constexpr qint64 kPlayingStepMs = 2'000;

} // namespace

MediaControls::MediaControls(PlaybackSession &session, QObject *parent)
    : QObject(parent)
    , _session(session)
    , _player(*session.player())
{
    for (auto signal : {&Player::playingChanged, &Player::bufferingChanged})
        connect(&_player, signal, this, &MediaControls::changed);
    connect(&_player, &Player::durationChanged, this, &MediaControls::changed);
    connect(&_player, &Player::volumeChanged, this, &MediaControls::changed);
    connect(&_session, &PlaybackSession::episodeIndexChanged, this, &MediaControls::changed);
    connect(&_session, &PlaybackSession::mediaReadyChanged, this, &MediaControls::changed);
    connect(&_player, &Player::positionChanged, this, [this](qint64 ms) {
        const qint64 previous = std::exchange(_lastPosition, ms);
        if (ms < previous || ms - previous > kPlayingStepMs)
            emit seeked(ms);
    });
}

MediaControls::~MediaControls()
{
    desktop_media_controls::detach(this);
}

bool MediaControls::ready() const
{
    return _session.mediaReady();
}

QString MediaControls::playbackStatus() const
{
    if (!_session.mediaReady())
        return QStringLiteral("Stopped");
    return _player.playing() ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

MediaControls::Track MediaControls::track() const
{
    Track t;
    const VideoSummary *video = _session.video();
    const Episode *episode = _session.episodes().currentEpisode();
    if (video) {
        t.title = video->name.trimmed();
        t.artUrl = video->image.trimmed();
    }
    if (episode) {
        // A film's single "正片" adds nothing to its name.
        if (_session.episodes().count() > 1 || t.title.isEmpty())
            t.title = t.title.isEmpty() ? episode->name : t.title + QStringLiteral(" · ") + episode->name;
        t.episode = _session.episodeIndex();
    }
    t.lengthMs = _session.mediaReady() ? std::max<qint64>(0, _player.duration()) : 0;
    return t;
}

qint64 MediaControls::positionMs() const
{
    return _session.mediaReady() ? std::max<qint64>(0, _player.position()) : 0;
}

double MediaControls::volume() const
{
    return std::clamp(_player.volume() / 100.0, 0.0, 1.0);
}

bool MediaControls::canGoNext() const
{
    return _session.episodes().next().has_value();
}

void MediaControls::play()
{
    if (_session.mediaReady())
        _player.play();
}

void MediaControls::pause()
{
    if (_session.mediaReady())
        _player.pause();
}

void MediaControls::playPause()
{
    if (_player.playing())
        pause();
    else
        play();
}

void MediaControls::next()
{
    _session.openNext();
}

void MediaControls::seekBy(qint64 offsetMs)
{
    if (_session.mediaReady())
        setPosition(std::max<qint64>(0, _player.position() + offsetMs));
}

void MediaControls::setPosition(qint64 positionMs)
{
    const qint64 duration = _player.duration();
    if (!_session.mediaReady() || positionMs < 0 || (duration > 0 && positionMs > duration))
        return;
    _player.seek(positionMs);
}

void MediaControls::setVolume(double volume)
{
    // Whatever another program sends: NaN passes any clamp.
    if (!std::isfinite(volume))
        return;
    _player.setVolume(std::clamp(volume, 0.0, 1.0) * 100.0);
}
