#pragma once

#include "player/player.h"

#include <QObject>
#include <functional>
#include <memory>

// Hands each detail screen a player of its own. The application's pool makes
// libmpv players; tests give a factory of scripted ones. A screen owns the
// player it takes and releases it when it closes.
class PlayerPool : public QObject
{
    Q_OBJECT

public:
    using Factory = std::function<std::unique_ptr<Player>()>;

    // Without a factory the pool makes MpvPlayers with libmpv's defaults.
    explicit PlayerPool(Factory factory = {}, QObject *parent = nullptr);
    ~PlayerPool() override;

    // The spare made ahead of time when there is one, else a new player.
    std::unique_ptr<Player> take();
    // Makes the spare now, so that the next take() finds a started core.
    // A detail page about to be built calls it first: the core then starts
    // on its worker while the page is being made.
    Q_INVOKABLE void warmUp();
    // From now on a spare is made this long after each player taken from the
    // pool is gone, when the application is idle between two openings. None
    // is made before the first take(): a client that only browses never
    // starts a core, and none while a taken player plays.
    void keepSpare(int delayMs);

private:
    void scheduleWarmUp();

    Factory _factory;
    std::unique_ptr<Player> _spare;
    int _spareDelayMs = -1;
};
