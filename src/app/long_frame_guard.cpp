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
    // The update asked again after a held one goes through, even into the
    // next frame: frames the render thread draws by itself (animators) may
    // follow each other without a gap, and the scene must still be synced.
    if (std::exchange(_passNext, false) || !_drawing || Clock::now() - _drawingSince > kLongestHeldFrame)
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
    _drawingSince = Clock::now();
}

void LongFrameGuard::frameEnds()
{
    bool ask = false;
    {
        const std::lock_guard lock(_mutex);
        _drawing = false;
        ask = std::exchange(_updateHeld, false);
        _passNext = _passNext || ask;
    }
    if (ask)
        QMetaObject::invokeMethod(_window, &QWindow::requestUpdate, Qt::QueuedConnection);
}
