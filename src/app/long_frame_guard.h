#pragma once

#include <QObject>
#include <chrono>
#include <mutex>

class QQuickWindow;

// Keeps the window's event loop answering while its render thread draws a
// long frame.
//
// With a render thread, an update asked for while a frame is still being drawn
// makes the event loop wait inside the scene graph's sync until that frame is
// done. A software rasteriser compiles each new pipeline it meets during the
// frame, so the first frames of a page seen for the first time take hundreds
// of milliseconds: input, timers and network replies would wait as long. The
// guard holds such an update back and asks for it again as soon as the frame
// ends; the picture comes no later than it would have, and nothing else waits
// for it.
//
// Where frames are drawn on the event loop's own thread, a frame has always
// ended before the next update arrives, and the guard holds nothing back.
class LongFrameGuard : public QObject
{
    Q_OBJECT

public:
    explicit LongFrameGuard(QQuickWindow *window);

    // A frame longer than this is taken for a frame that will not end (a
    // swap chain lost half-way): updates then go through as they would
    // without the guard.
    static constexpr std::chrono::milliseconds kLongestHeldFrame{2000};

    // Updates held back so far, for tests.
    int held() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Clock = std::chrono::steady_clock;
    // Render thread.
    void frameBegins();
    void frameSyncs();
    void frameEnds();

    // The guard is the window's child: the window, whose end stops the
    // render thread, outlives every call from there.
    QQuickWindow *const _window;
    mutable std::mutex _mutex;
    bool _drawing = false;
    bool _updateHeld = false;
    bool _frameSynced = false;
    Clock::time_point _drawingSince;
    int _held = 0;
};
