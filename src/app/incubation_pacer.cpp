/*
 * A zero-interval timer drives QML incubation one slice per timeout and stops when nothing is
 * left.
 */
#include "app/incubation_pacer.h"

IncubationPacer::IncubationPacer()
{
    _turn.setInterval(0);
    connect(&_turn, &QTimer::timeout, this, [this] {
        incubateFor(kSliceMs);
        if (incubatingObjectCount() == 0)
            _turn.stop();
    });
}

void IncubationPacer::incubatingObjectCountChanged(int count)
{
    if (count > 0 && !_turn.isActive())
        _turn.start();
    else if (count == 0)
        _turn.stop();
}

void IncubationPacer::finishAll()
{
    // One call may use up its 1000 ms with objects still unfinished.
    while (incubatingObjectCount() > 0)
        incubateFor(1000);
}
