/*
 * Keeps one volume between 0 and 1 that both the person and the player can change. A person's
 * change goes to the player, then to the preferences if the player took it, and shows the
 * indicator. A player's report only updates the value, so it neither stores anything nor shows the
 * indicator.
 */
#include "playback/volume_control.h"

#include "core/timing.h"
#include "player/player.h"
#include "services/playback/playback_preferences.h"

#include <algorithm>
#include <cmath>

namespace {
// Barely above silence counts as muted.
constexpr double kSilent = 0.001;
} // namespace

VolumeControl::VolumeControl(QObject *parent)
    : QObject(parent)
{
    _indicatorTimer.setSingleShot(true);
    connect(&_indicatorTimer, &QTimer::timeout, this, [this] {
        _indicatorVisible = false;
        emit indicatorChanged();
    });
}

void VolumeControl::setPlayer(Player *player)
{
    if (_player == player)
        return;
    if (_player)
        disconnect(_player, nullptr, this, nullptr);
    _player = player;
    if (player) {
        _follow(player->volume());
        connect(player, &Player::volumeChanged, this, &VolumeControl::_follow);
    }
}

void VolumeControl::_follow(double volume0to100)
{
    _volume = std::clamp(volume0to100 / 100, 0.0, 1.0);
    // Zero is not remembered, so the level before a mute survives the player's report of it.
    if (_volume > 0)
        _lastAudible = _volume;
    emit volumeChanged();
}

QString VolumeControl::icon() const
{
    if (_volume <= kSilent)
        return QStringLiteral("volume_off");
    return _volume < 0.5 ? QStringLiteral("volume_down") : QStringLiteral("volume_up");
}

QString VolumeControl::muteTooltip() const
{
    return _volume > kSilent ? QStringLiteral("静音") : QStringLiteral("取消静音");
}

QString VolumeControl::indicatorText() const
{
    return QStringLiteral("%1%").arg(std::lround(_volume * 100));
}

void VolumeControl::setVolume(double volume)
{
    const double v = std::clamp(volume, 0.0, 1.0);
    if (v > 0)
        _lastAudible = v;
    // The slider and the indicator follow the person at once; the stored
    // volume is what the player took.
    _volume = v;
    emit volumeChanged();
    // The order matters: without a player, or when it refuses the volume, nothing is stored.
    if (_player && _player->setVolume(100 * v) && _prefs) {
        try {
            PlaybackPreferences::setDesktopVolume(*_prefs, v);
        } catch (...) {
            // The volume still applies; only remembering it failed.
        }
    }
    _showIndicator();
}

// From 0.6 the first call sets 0 and leaves 0.6 as last audible; the second brings it back. A
// remembered level at or below kSilent would still count as muted, so full volume replaces it.
void VolumeControl::toggleMute()
{
    if (_volume > kSilent)
        setVolume(0);
    else
        setVolume(_lastAudible > kSilent ? _lastAudible : 1.0);
}

void VolumeControl::_showIndicator()
{
    // Each change restarts the full time, while the signal goes out only when the indicator was
    // hidden.
    _indicatorTimer.stop();
    if (!_indicatorVisible) {
        _indicatorVisible = true;
        emit indicatorChanged();
    }
    _indicatorTimer.start(timing::scaled(timing::volumeIndicatorDuration));
}
