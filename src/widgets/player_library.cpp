#include "widgets/player_library.h"

#include "player/mpv_library.h"

PlayerLibrary::PlayerLibrary(QObject *parent)
    : QObject(parent)
{
}

void PlayerLibrary::pointerAt(QPointF globalPosition)
{
    if (_last && *_last != globalPosition)
        mpvlib::preload();
    _last = globalPosition;
}
