#pragma once

#include <QObject>
#include <QPointF>
#include <optional>
#include <qqmlintegration.h>

// Lets a view say that a playback may be near: the pointer moving over a
// poster. libmpv then loads on a worker thread instead of on the first click,
// which would otherwise wait for all of it on the user-interface thread.
// Nothing loads while the client only starts and idles.
class PlayerLibrary : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit PlayerLibrary(QObject *parent = nullptr);

    // Where the pointer is over a poster, in screen coordinates. Qt Quick
    // also reports a pointer at rest when posters appear or scroll under it;
    // only a pointer that has moved since counts.
    Q_INVOKABLE void pointerAt(QPointF globalPosition);

private:
    std::optional<QPointF> _last;
};
