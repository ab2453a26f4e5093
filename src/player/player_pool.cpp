#include "player/player_pool.h"

#include "player/mpv_player.h"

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
    if (_spare)
        return std::move(_spare);
    return _factory();
}

void PlayerPool::warmUp()
{
    if (!_spare)
        _spare = _factory();
}
