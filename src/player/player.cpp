/*
 * Each report function passes its value through store(), which updates the snapshot before the
 * matching signal goes out, so a slot that reads state() already sees the new value, and a
 * repeated value stays silent.
 */
#include "player.h"

Player::Player(QObject *parent)
    : QObject(parent)
{
}

Player::~Player() = default;

namespace {
// Stores the value; true when it differs from what was there.
template<typename T>
bool store(T &field, T value)
{
    // The comparison is exact, for doubles too: with the volume at 100, a report of 100 emits
    // nothing, while 99.5 is stored and announced.
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

void Player::reportPlaying(bool playing)
{
    if (store(_state.playing, playing))
        emit playingChanged(playing);
}

void Player::reportBuffering(bool buffering)
{
    if (store(_state.buffering, buffering))
        emit bufferingChanged(buffering);
}

void Player::reportCompleted(bool completed)
{
    if (store(_state.completed, completed))
        emit completedChanged(completed);
}

void Player::reportPosition(qint64 ms)
{
    if (store(_state.positionMs, ms))
        emit positionChanged(ms);
}

void Player::reportDuration(qint64 ms)
{
    if (store(_state.durationMs, ms))
        emit durationChanged(ms);
}

void Player::reportVolume(double volume)
{
    if (store(_state.volume, volume))
        emit volumeChanged(volume);
}

void Player::reportRate(double rate)
{
    if (store(_state.rate, rate))
        emit rateChanged(rate);
}
