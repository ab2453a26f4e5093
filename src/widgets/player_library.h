#pragma once

#include <QObject>
#include <qqmlintegration.h>

// Lets a view say that a playback may be near (the pointer moving over a
// poster): libmpv then loads on a worker thread instead of on the first
// click, which would otherwise wait for all of it on the user-interface
// thread. Nothing loads while the client only starts and idles.
class PlayerLibrary : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void prepare();
};
