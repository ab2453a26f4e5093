#pragma once

#include <QObject>
#include <QPointF>
#include <functional>
#include <optional>
#include <qqmlintegration.h>

// Lets a view say that a playback may be near: the pointer moving over a
// poster, keyboard focus on one, or a page of posters shown for a moment.
// libmpv then loads on a worker thread instead of on the first click, which
// would otherwise wait for all of it. Nothing loads while the client starts:
// the start-up's own work comes first.
class PlayerLibrary : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit PlayerLibrary(QObject *parent = nullptr);
    // What loading is; the player's library unless a test says otherwise.
    explicit PlayerLibrary(std::function<void()> load, QObject *parent = nullptr);

    // Where the pointer is over a poster, in screen coordinates. Qt Quick
    // also reports a pointer at rest when posters appear or scroll under it;
    // only a pointer that has moved since counts.
    Q_INVOKABLE void pointerAt(QPointF globalPosition);
    Q_INVOKABLE void posterFocused();
    // The first page of posters is on screen: loads a moment later.
    Q_INVOKABLE void postersShown();

private:
    std::function<void()> _load;
    std::optional<QPointF> _last;
    bool _scheduled = false;
};
