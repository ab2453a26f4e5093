// The floor the client's start is compared with, for bench_start to time
// from outside: a bare Qt Quick window of the client's size that shows one
// remote image. Prints "first-frame" when the frame with the image is
// swapped, and with --idle-ms "idle" that long after. Runs until killed.
// Usage: bench_min_window URL [--idle-ms N]
#include "frame_probe.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    const int idleAt = args.indexOf(QStringLiteral("--idle-ms"));
    const int idleMs = idleAt > 0 && idleAt + 1 < args.size() ? args[idleAt + 1].toInt() : -1;
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nImage { width: 300; height: 420; asynchronous: true; source: \""
                          + args[1].toUtf8() + "\" }",
                      QUrl());
    auto *image = qobject_cast<QQuickItem *>(component.create());
    if (!image)
        return 1;
    image->setParentItem(view.contentItem());
    view.resize(1280, 800);
    bench::FrameProbe probe(&view, [image] { return image->property("status").toInt() == 1; }, "first-frame");
    view.show();
    if (idleMs >= 0) {
        probe.afterReport(idleMs, [] {
            std::puts("idle");
            std::fflush(stdout);
        });
    }
    return app.exec();
}
