/*
 * Starts loading the player library on signs of interest in a poster; the load function can be
 * called many times, so it must tolerate repeats.
 */
#include "widgets/player_library.h"

#include "core/timing.h"
#include "player/mpv_library.h"

#include <QTimer>

PlayerLibrary::PlayerLibrary(QObject *parent)
    : PlayerLibrary(mpvlib::preload, parent)
{
}

PlayerLibrary::PlayerLibrary(std::function<void()> load, QObject *parent)
    : QObject(parent)
    , _load(std::move(load))
{
}

void PlayerLibrary::pointerAt(QPointF globalPosition)
{
    // The first position is only remembered; a load needs a later, different one.
    if (_last && *_last != globalPosition)
        _load();
    _last = globalPosition;
}

void PlayerLibrary::posterFocused()
{
    _load();
}

void PlayerLibrary::postersShown()
{
    // Only the first call sets the timer, for the object's whole life.
    if (std::exchange(_scheduled, true))
        return;
    QTimer::singleShot(timing::scaled(timing::playerLibraryIdleDelay), this, [this] { _load(); });
}
