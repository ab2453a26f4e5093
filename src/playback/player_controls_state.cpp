#include "playback/player_controls_state.h"

#include "core/timing.h"
#include "player/player.h"
#include "services/playback/playback_preferences.h"

#include <algorithm>
#include <cmath>

PlayerControlsState::PlayerControlsState(QObject *parent)
    : QObject(parent)
{
    _hideTimer.setSingleShot(true);
    connect(&_hideTimer, &QTimer::timeout, this, [this] { setControlsVisible(false); });
    _indicatorTimer.setSingleShot(true);
    connect(&_indicatorTimer, &QTimer::timeout, this, [this] {
        _indicatorVisible = false;
        emit indicatorChanged();
    });
}

PlayerControlsState::~PlayerControlsState()
{
    _hideTimer.stop();
    _indicatorTimer.stop();
    if (_player)
        disconnect(_player, nullptr, this, nullptr);
}

void PlayerControlsState::setPlayer(Player *player)
{
    if (_player == player)
        return;
    if (_player)
        disconnect(_player, nullptr, this, nullptr);
    _player = player;
    if (player) {
        const Player::State s = player->state();
        _playing = s.playing;
        _buffering = s.buffering;
        _positionMs = s.positionMs;
        _durationMs = s.durationMs;
        _volume = std::clamp(s.volume / 100, 0.0, 1.0);
        if (_volume > 0)
            _lastAudibleVolume = _volume;
        _rate = s.rate;
        connect(player, &Player::playingChanged, this, [this](bool playing) {
            _playing = playing;
            emit stateChanged();
            if (playing) {
                startHideTimer();
            } else {
                // Paused controls stay up.
                _hideTimer.stop();
                setControlsVisible(true);
            }
        });
        connect(player, &Player::bufferingChanged, this, [this](bool buffering) {
            _buffering = buffering;
            emit stateChanged();
        });
        connect(player, &Player::volumeChanged, this, [this](double volume) {
            _volume = std::clamp(volume / 100, 0.0, 1.0);
            if (_volume > 0)
                _lastAudibleVolume = _volume;
            emit volumeChanged();
        });
        connect(player, &Player::positionChanged, this, [this](qint64 ms) {
            if (_dragging)
                return;
            _positionMs = ms;
            emit positionChanged();
        });
        connect(player, &Player::durationChanged, this, [this](qint64 ms) {
            _durationMs = ms;
            emit stateChanged();
            emit positionChanged();
        });
        // The label changes once the player has taken the new rate.
        connect(player, &Player::rateChanged, this, [this](double rate) {
            _rate = rate;
            emit rateChanged();
        });
    }
    emit playerChanged();
    emit stateChanged();
    emit positionChanged();
    emit volumeChanged();
    emit rateChanged();
}

void PlayerControlsState::setPreferences(PreferencesStore *prefs)
{
    _prefs = prefs;
    emit playerChanged();
}

void PlayerControlsState::setFullscreen(bool fullscreen)
{
    if (_fullscreen == fullscreen)
        return;
    _fullscreen = fullscreen;
    emit fullscreenChanged();
}

// ---- what is shown -------------------------------------------------------------------------

double PlayerControlsState::sliderValue() const
{
    return std::clamp(double(shownPositionMs()), 0.0, sliderMaximum());
}

QString PlayerControlsState::timeText() const
{
    return formatTime(shownPositionMs()) + QStringLiteral(" / ") + formatTime(_durationMs);
}

QString PlayerControlsState::formatTime(qint64 ms)
{
    const qint64 minutes = ms / 60'000;
    const qint64 hours = ms / 3'600'000;
    const qint64 seconds = ms / 1000 - 60 * minutes;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (hours < 1)
        return QString::number(minutes) + QLatin1Char(':') + two(seconds);
    return QString::number(hours) + QLatin1Char(':') + two(minutes - 60 * hours) + QLatin1Char(':') + two(seconds);
}

QString PlayerControlsState::rateLabel(double rate)
{
    QString text = QString::number(rate, 'g', 12);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text + QLatin1Char('x');
}

QStringList PlayerControlsState::rateLabels() const
{
    QStringList labels;
    for (double r : kRates)
        labels << rateLabel(r);
    return labels;
}

QString PlayerControlsState::volumeIcon() const
{
    if (_volume <= 0.001)
        return QStringLiteral("volume_off");
    return _volume < 0.5 ? QStringLiteral("volume_down") : QStringLiteral("volume_up");
}

QString PlayerControlsState::muteTooltip() const
{
    return _volume > 0.001 ? QStringLiteral("静音") : QStringLiteral("取消静音");
}

QString PlayerControlsState::indicatorText() const
{
    return QStringLiteral("%1%").arg(std::lround(_volume * 100));
}

// ---- hiding --------------------------------------------------------------------------------

void PlayerControlsState::setControlsVisible(bool visible)
{
    if (_controlsVisible == visible)
        return;
    _controlsVisible = visible;
    emit controlsVisibleChanged();
}

void PlayerControlsState::startHideTimer()
{
    _hideTimer.stop();
    if (_playing)
        _hideTimer.start(timing::scaled(timing::controlsHideDelay));
}

void PlayerControlsState::showControls()
{
    setControlsVisible(true);
    startHideTimer();
}

// ---- commands ------------------------------------------------------------------------------

void PlayerControlsState::togglePlay()
{
    showControls();
    if (!_player)
        return;
    if (_player->state().playing) {
        emit userPausing();
        _player->pause();
    } else {
        emit userPlaying();
        _player->play();
    }
}

qint64 PlayerControlsState::clampToDuration(qint64 ms) const
{
    return std::clamp<qint64>(ms, 0, std::max<qint64>(0, _durationMs));
}

void PlayerControlsState::seekRelative(qint64 deltaMs)
{
    if (!_player)
        return;
    const Player::State s = _player->state();
    if (s.durationMs <= 0)
        return;
    _player->seek(std::clamp<qint64>(s.positionMs + deltaMs, 0, s.durationMs));
    showControls();
}

void PlayerControlsState::toggleFullscreen()
{
    showControls();
    emit fullscreenRequested(!_fullscreen);
}

namespace {

// What each key does to the player, and whether it took the key; a key
// missing here passes on to the page.
struct KeyBinding
{
    int key;
    bool (*act)(PlayerControlsState &controls);
};
constexpr qint64 kSeekStepMs = 10'000;
constexpr double kVolumeStep = 0.05;
constexpr KeyBinding kKeyMap[] = {
    {Qt::Key_Space, [](PlayerControlsState &c) { c.togglePlay(); return true; }},
    {Qt::Key_F, [](PlayerControlsState &c) { c.toggleFullscreen(); return true; }},
    // Only a full-screen player takes Escape; otherwise it closes the page.
    {Qt::Key_Escape, [](PlayerControlsState &c) { return c.leaveFullscreen(); }},
    {Qt::Key_Left, [](PlayerControlsState &c) { c.seekRelative(-kSeekStepMs); return true; }},
    {Qt::Key_Right, [](PlayerControlsState &c) { c.seekRelative(kSeekStepMs); return true; }},
    {Qt::Key_Up, [](PlayerControlsState &c) { c.setVolume(c.volume() + kVolumeStep); return true; }},
    {Qt::Key_Down, [](PlayerControlsState &c) { c.setVolume(c.volume() - kVolumeStep); return true; }},
};

} // namespace

bool PlayerControlsState::handleKey(int key, bool autoRepeat)
{
    if (autoRepeat)
        return false;
    for (const KeyBinding &binding : kKeyMap) {
        if (binding.key == key)
            return binding.act(*this);
    }
    return false;
}

bool PlayerControlsState::leaveFullscreen()
{
    if (!_fullscreen)
        return false;
    emit fullscreenRequested(false);
    return true;
}

void PlayerControlsState::setRate(double rate)
{
    if (_player)
        _player->setRate(rate);
    showControls();
}

void PlayerControlsState::chooseRate(int index)
{
    if (index >= 0 && index < int(std::size(kRates)))
        setRate(kRates[index]);
}

void PlayerControlsState::setVolume(double volume)
{
    const double v = std::clamp(volume, 0.0, 1.0);
    if (v > 0)
        _lastAudibleVolume = v;
    _volume = v;
    emit volumeChanged();
    if (_player) {
        if (_player->setVolume(100 * v) && _prefs) {
            try {
                PlaybackPreferences::setDesktopVolume(*_prefs, v);
            } catch (...) {
                // The volume still applies; only remembering it failed.
            }
        }
    }
    showIndicator();
}

void PlayerControlsState::toggleMute()
{
    if (_volume > 0.001)
        setVolume(0);
    else
        setVolume(_lastAudibleVolume > 0.001 ? _lastAudibleVolume : 1.0);
}

void PlayerControlsState::showIndicator()
{
    _indicatorTimer.stop();
    if (!_indicatorVisible) {
        _indicatorVisible = true;
        emit indicatorChanged();
    }
    _indicatorTimer.start(timing::scaled(timing::volumeIndicatorDuration));
}

// ---- dragging ------------------------------------------------------------------------------

void PlayerControlsState::dragStart(double x)
{
    if (_durationMs <= 0 || !_player)
        return;
    _hideTimer.stop();
    setControlsVisible(true);
    _dragging = true;
    _dragStartX = x;
    _dragStartPosition = _player->state().positionMs;
    _preview = _dragStartPosition;
    emit positionChanged();
}

void PlayerControlsState::dragUpdate(double x, double width)
{
    if (!_dragging || _durationMs <= 0 || width <= 0)
        return;
    const qint64 offset = std::llround(double(_durationMs) * ((x - _dragStartX) / width) * 0.2);
    _preview = clampToDuration(_dragStartPosition + offset);
    emit positionChanged();
}

void PlayerControlsState::dragEnd()
{
    if (_dragging && _preview && _player) {
        _player->seek(*_preview);
        _positionMs = *_preview;
    }
    _dragging = false;
    _preview.reset();
    emit positionChanged();
    startHideTimer();
}

void PlayerControlsState::sliderPressed()
{
    _hideTimer.stop();
}

void PlayerControlsState::sliderMoved(double value)
{
    _preview = std::llround(value);
    emit positionChanged();
}

void PlayerControlsState::sliderReleased(double value)
{
    const qint64 target = std::llround(value);
    if (_player)
        _player->seek(target);
    _positionMs = target;
    _preview.reset();
    emit positionChanged();
    startHideTimer();
}
