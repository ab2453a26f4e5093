#pragma once

#include <QQmlIncubationController>
#include <QTimer>

// Builds asynchronously created QML objects (a page pushed while it is being
// built) in slices of a few milliseconds, one slice per turn of the event
// loop. The window's own controller builds only a third of a frame after each
// frame while anything animates; when a software rasteriser takes hundreds
// of milliseconds for a frame, a page then takes seconds to build. Here the
// slices follow each other as fast as the loop turns, and input, timers and
// replies still get their turn in between.
class IncubationPacer : public QObject, public QQmlIncubationController
{
public:
    static constexpr int kSliceMs = 12;

    IncubationPacer();

    // Builds whatever is still being built, at once: before the objects it
    // would go to are destroyed.
    void finishAll();

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    QTimer _turn;
};
