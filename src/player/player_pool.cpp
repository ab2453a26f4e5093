#include "player/player_pool.h"

#include "player/mpv_player.h"

#include <QTimer>

PlayerPool::PlayerPool(Factory factory, QObject *parent)
    : QObject(parent)
    , _factory(std::move(factory))
{
    if (!_factory)
        _factory = [] { return std::make_unique<MpvPlayer>(); };
}

PlayerPool::~PlayerPool() = default;

std::unique_ptr<Player> PlayerPool::take()
{
    std::unique_ptr<Player> player = _spare ? std::move(_spare) : _factory();
    // The next spare is made once this player is gone: while it plays, a
    // second started core would only hold memory.
    if (player)
        connect(player.get(), &QObject::destroyed, this, &PlayerPool::scheduleWarmUp);
    return player;
}

void PlayerPool::keepSpare(int delayMs)
{
    _spareDelayMs = delayMs;
}

void PlayerPool::scheduleWarmUp()
{
    if (_spareDelayMs >= 0 && !_spare)
        QTimer::singleShot(_spareDelayMs, this, &PlayerPool::warmUp);
}

void PlayerPool::warmUp()
{
    if (!_spare)
        _spare = _factory();
}
