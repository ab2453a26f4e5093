#pragma once

#include "player/player.h"

#include <QList>
#include <QStringList>

// A Player that plays nothing: it records what it is asked and reports what
// the test tells it to, through the same signals and snapshot as MpvPlayer.
class FakePlayer : public Player
{
    Q_OBJECT

public:
    explicit FakePlayer(QObject *parent = nullptr);

    void open(const QString &address) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 positionMs) override;
    void setVolume(double volume0to100) override;
    void setRate(double rate) override;
    State state() const override { return _state; }

    // What was asked, in order.
    QStringList opened;
    QList<qint64> seeks;
    QList<double> volumes;
    QList<double> rates;
    int playCalls = 0;
    int pauseCalls = 0;
    int stopCalls = 0;

    // What the "media" does. Each updates the snapshot, then emits when the
    // value changed (errors always emit).
    void reportDuration(qint64 ms);
    void reportPosition(qint64 ms);
    void reportPlaying(bool playing);
    void reportBuffering(bool buffering);
    void reportCompleted(bool completed);
    void reportVolume(double volume);
    void reportRate(double rate);
    void reportError(const QString &text);
    // Replaces the whole snapshot without emitting anything.
    void setState(const State &state) { _state = state; }

private:
    State _state;
};
