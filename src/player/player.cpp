#include "player.h"

Player::Player(QObject *parent)
    : QObject(parent)
{
}

Player::~Player() = default;
