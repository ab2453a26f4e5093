#include "fake_player.h"

#include <algorithm>
#include <utility>

FakePlayer::FakePlayer(QObject *parent)
    : Player(parent)
{
}

void FakePlayer::open(const QString &address)
{
    opened << address;
}

void FakePlayer::play()
{
    ++playCalls;
}

void FakePlayer::pause()
{
    ++pauseCalls;
}

void FakePlayer::stop()
{
    ++stopCalls;
}

void FakePlayer::seek(qint64 positionMs)
{
    seeks << positionMs;
}

void FakePlayer::setVolume(double volume0to100)
{
    volumes << volume0to100;
    reportVolume(std::clamp(volume0to100, 0.0, 100.0));
}

void FakePlayer::setRate(double rate)
{
    rates << rate;
    if (rate > 0)
        reportRate(rate);
}

void FakePlayer::reportDuration(qint64 ms)
{
    if (std::exchange(_state.durationMs, ms) != ms)
        emit durationChanged(ms);
}

void FakePlayer::reportPosition(qint64 ms)
{
    if (std::exchange(_state.positionMs, ms) != ms)
        emit positionChanged(ms);
}

void FakePlayer::reportPlaying(bool playing)
{
    if (std::exchange(_state.playing, playing) != playing)
        emit playingChanged(playing);
}

void FakePlayer::reportBuffering(bool buffering)
{
    if (std::exchange(_state.buffering, buffering) != buffering)
        emit bufferingChanged(buffering);
}

void FakePlayer::reportCompleted(bool completed)
{
    if (std::exchange(_state.completed, completed) != completed)
        emit completedChanged(completed);
}

void FakePlayer::reportVolume(double volume)
{
    if (std::exchange(_state.volume, volume) != volume)
        emit volumeChanged(volume);
}

void FakePlayer::reportRate(double rate)
{
    if (std::exchange(_state.rate, rate) != rate)
        emit rateChanged(rate);
}

void FakePlayer::reportError(const QString &text)
{
    emit errorOccurred(text);
}
