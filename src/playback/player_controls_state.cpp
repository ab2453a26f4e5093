/*
 * Decides when the bar over the video shows and turns keys, buttons and rate choices into calls on
 * the player. Commands mostly run through showControls(), which brings the bar up and starts the
 * countdown again; startHideTimer() alone decides whether a countdown may run. The player's
 * signals flow back the other way, stopping the countdown on pause and refreshing the spinner and
 * the rate label. Full screen is only asked for here: the stored flag changes when setFullscreen()
 * is called from outside.
 */
#include "playback/player_controls_state.h"

#include "core/timing.h"
#include "player/player.h"

#include <algorithm>

PlayerControlsState::PlayerControlsState(QObject *parent)
    : QObject(parent)
{
    _hideTimer.setSingleShot(true);
    connect(&_hideTimer, &QTimer::timeout, this, [this] { _setControlsVisible(false); });
    connect(&_seek, &SeekPreview::holding, this, &PlayerControlsState::_holdForSeek);
}

// QObject's own destructor drops connections only after the members are gone, so the player is
// disconnected here, while the timer and the two sub-controls still exist.
PlayerControlsState::~PlayerControlsState()
{
    _hideTimer.stop();
    if (_player)
        disconnect(_player, nullptr, this, nullptr);
}

void PlayerControlsState::setPlayer(Player *player)
{
    if (_player == player)
        return;
    // Without this the previous player would go on driving the bar. It covers the lambda below
    // too, since that is connected with this object as its context.
    if (_player)
        disconnect(_player, nullptr, this, nullptr);
    _player = player;
    _seek.setPlayer(player);
    _volume.setPlayer(player);
    if (player) {
        connect(player, &Player::playingChanged, this, [this](bool playing) {
            if (playing) {
                startHideTimer();
            } else {
                // Paused controls stay up.
                _hideTimer.stop();
                _setControlsVisible(true);
            }
        });
        connect(player, &Player::bufferingChanged, this, &PlayerControlsState::spinnerChanged);
        connect(player, &Player::durationChanged, this, &PlayerControlsState::spinnerChanged);
        // The label changes once the player has taken the new rate.
        connect(player, &Player::rateChanged, this, &PlayerControlsState::rateChanged);
    }
    // Sent for a null player as well, so that bindings fall back to no spinner and "1.0x".
    emit playerChanged();
    emit spinnerChanged();
    emit rateChanged();
}

void PlayerControlsState::setPreferences(PreferencesStore *prefs)
{
    _prefs = prefs;
    _volume.setPreferences(prefs);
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

bool PlayerControlsState::spinnerVisible() const
{
    // Once a duration is known, later buffering no longer counts here.
    return _player && _player->buffering() && _player->duration() <= 0;
}

QString PlayerControlsState::rateText() const
{
    return rateLabel(_player ? _player->rate() : 1.0);
}

QString PlayerControlsState::rateLabel(double rate)
{
    // The 'g' format drops trailing zeros: 1.0 gives "1", which becomes "1.0x" below, while 1.25
    // stays "1.25x".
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

// ---- hiding --------------------------------------------------------------------------------

void PlayerControlsState::_setControlsVisible(bool visible)
{
    if (_controlsVisible == visible)
        return;
    _controlsVisible = visible;
    emit controlsVisibleChanged();
}

void PlayerControlsState::startHideTimer()
{
    // Stopped before the test, so a refused start also cancels a countdown already running.
    _hideTimer.stop();
    if (_player && _player->playing() && !_seekHeld && !_kept)
        _hideTimer.start(timing::scaled(timing::controlsHideDelay));
}

void PlayerControlsState::showControls()
{
    _setControlsVisible(true);
    startHideTimer();
}

void PlayerControlsState::_holdForSeek(bool held)
{
    _seekHeld = held;
    _updateHold();
}

void PlayerControlsState::setKeptShown(bool kept)
{
    if (_kept == kept)
        return;
    _kept = kept;
    _updateHold();
    emit keptShownChanged();
}

// The two holds are independent: releasing the slider while the bar is kept shown leaves it up.
// When the last hold ends, a full delay starts, provided the player is playing.
void PlayerControlsState::_updateHold()
{
    if (_seekHeld || _kept) {
        _hideTimer.stop();
        _setControlsVisible(true);
    } else {
        startHideTimer();
    }
}

// ---- commands ------------------------------------------------------------------------------

void PlayerControlsState::togglePlay()
{
    showControls();
    if (!_player)
        return;
    if (_player->playing()) {
        emit userPausing();
        _player->pause();
    } else {
        emit userPlaying();
        _player->play();
    }
}

void PlayerControlsState::seekRelative(qint64 deltaMs)
{
    if (!_player)
        return;
    const Player::State s = _player->state();
    // An unknown duration leaves no valid range to clamp to.
    if (s.durationMs <= 0)
        return;
    // Steps stop at the ends: back 10 s from 4 s lands on 0, and forward 10 s from 95 s of 100 s
    // lands on 100 s.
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
    // A plain function pointer suffices because the lambdas capture nothing, which also lets the
    // table be constexpr.
    int key;
    bool (*act)(PlayerControlsState &controls);
};
constexpr qint64 kSeekStepMs = 10'000;
constexpr double kVolumeStep = 0.05;
constexpr KeyBinding kKeyMap[] = {
    {Qt::Key_Space, [](PlayerControlsState &c) { c.togglePlay(); return true; }},
    {Qt::Key_F, [](PlayerControlsState &c) { c.toggleFullscreen(); return true; }},
    // The desktop's own key for full screen does the same.
    {Qt::Key_F11, [](PlayerControlsState &c) { c.toggleFullscreen(); return true; }},
    {Qt::Key_M, [](PlayerControlsState &c) { c.volumeControl()->toggleMute(); c.showControls(); return true; }},
    // Only a full-screen player takes Escape; otherwise it closes the page.
    {Qt::Key_Escape, [](PlayerControlsState &c) { return c.leaveFullscreen(); }},
    {Qt::Key_Left, [](PlayerControlsState &c) { c.seekRelative(-kSeekStepMs); return true; }},
    {Qt::Key_Right, [](PlayerControlsState &c) { c.seekRelative(kSeekStepMs); return true; }},
    {Qt::Key_Up, [](PlayerControlsState &c) { c.volumeControl()->step(kVolumeStep); return true; }},
    {Qt::Key_Down, [](PlayerControlsState &c) { c.volumeControl()->step(-kVolumeStep); return true; }},
};

} // namespace

bool PlayerControlsState::handleKey(int key, bool autoRepeat)
{
    // A held key acts once; otherwise holding Space would keep switching between play and pause.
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
    // Index 3 picks 1.25; -1 or 6 is ignored and does not bring the bar up.
    if (index >= 0 && index < int(std::size(kRates)))
        setRate(kRates[index]);
}
