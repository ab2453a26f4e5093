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
    bool setVolume(double volume0to100) override;
    void setRate(double rate) override;

    // What was asked, in order.
    QStringList opened;
    QList<qint64> seeks;
    QList<double> volumes;
    QList<double> rates;
    int playCalls = 0;
    int pauseCalls = 0;
    int stopCalls = 0;
    // The player turns volumes down, as one without a core does.
    bool refuseVolume = false;

    // A player that is still mapping its library, until the test ends it.
    bool mappingLibrary = false;
    bool loadingLibrary() const override { return mappingLibrary; }
    void finishMappingLibrary()
    {
        mappingLibrary = false;
        emit libraryLoaded();
    }

    // What the "media" does. Each updates the snapshot, then emits when the
    // value changed (errors always emit).
    using Player::reportBuffering;
    using Player::reportCompleted;
    using Player::reportDuration;
    using Player::reportPlaying;
    using Player::reportPosition;
    using Player::reportRate;
    using Player::reportVolume;
    void reportError(const QString &text);
    // Replaces the whole snapshot without emitting anything.
    void setState(const State &state) { replaceState(state); }
};
