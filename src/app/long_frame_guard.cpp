#include "app/long_frame_guard.h"

#include <QEvent>
#include <QQuickWindow>
#include <utility>

LongFrameGuard::LongFrameGuard(QQuickWindow *window)
    : QObject(window)
    , _window(window)
{
    // Direct: these come on the render thread, while the frame is drawn.
    connect(window, &QQuickWindow::beforeFrameBegin, this, &LongFrameGuard::frameBegins, Qt::DirectConnection);
    connect(window, &QQuickWindow::afterFrameEnd, this, &LongFrameGuard::frameEnds, Qt::DirectConnection);
    connect(window, &QQuickWindow::beforeSynchronizing, this, &LongFrameGuard::frameSyncs, Qt::DirectConnection);
    window->installEventFilter(this);
}

int LongFrameGuard::held() const
{
    const std::lock_guard lock(_mutex);
    return _held;
}

bool LongFrameGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _window || event->type() != QEvent::UpdateRequest)
        return false;
    const std::lock_guard lock(_mutex);
    // Only a frame that took the scene's changes is held for: it is the one
    // that may meet new pipelines. Frames the render thread draws by itself
    // (animators) redraw what it has, and may follow each other without a
    // gap: holding for them could keep the scene from ever being synced.
    if (!_drawing || !_frameSynced || Clock::now() - _drawingSince > kLongestHeldFrame)
        return false;
    // Asked again when the frame ends.
    _updateHeld = true;
    ++_held;
    return true;
}

void LongFrameGuard::frameBegins()
{
    const std::lock_guard lock(_mutex);
    _drawing = true;
    _frameSynced = false;
    _drawingSince = Clock::now();
}

void LongFrameGuard::frameSyncs()
{
    const std::lock_guard lock(_mutex);
    _frameSynced = true;
}

void LongFrameGuard::frameEnds()
{
    bool ask = false;
    {
        const std::lock_guard lock(_mutex);
        _drawing = false;
        ask = std::exchange(_updateHeld, false);
    }
    if (ask)
        QMetaObject::invokeMethod(_window, &QWindow::requestUpdate, Qt::QueuedConnection);
}
