/*
 * Logs each command and reports only what a player settles by itself: open() and stop() reset the
 * snapshot, accepted volumes and rates are echoed. After play(), pause() and seek() the test must
 * report what follows.
 */
#include "fake_player.h"

#include <algorithm>

FakePlayer::FakePlayer(QObject *parent)
    : Player(parent)
{
}

void FakePlayer::open(const QString &address)
{
    opened << address;
    // As the real player: a new item starts from nothing.
    reportCompleted(false);
    reportPosition(0);
    reportDuration(0);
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
    // As the real player: nothing is left loaded.
    reportPlaying(false);
    reportBuffering(false);
    reportCompleted(false);
    reportPosition(0);
    reportDuration(0);
}

void FakePlayer::seek(qint64 positionMs)
{
    seeks << positionMs;
}

bool FakePlayer::setVolume(double volume0to100)
{
    // Logged as asked, even when refused: 130 is recorded as 130 but reported as 100.
    volumes << volume0to100;
    if (refuseVolume)
        return false;
    reportVolume(std::clamp(volume0to100, 0.0, 100.0));
    return true;
}

void FakePlayer::setRate(double rate)
{
    rates << rate;
    // Zero and negative rates are recorded but not reported.
    if (rate > 0)
        reportRate(rate);
}

void FakePlayer::reportError(const QString &text)
{
    emit errorOccurred(text);
}
