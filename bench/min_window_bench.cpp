// The floor to compare the client's start with: a Qt Quick window that shows
// one remote image. Usage: bench_min_window URL
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QQuickView view;
    view.setSource(QUrl(QStringLiteral("data:text/plain,")));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({});
    QByteArray qml = "import QtQuick\nImage { width: 300; height: 420; asynchronous: true; source: \"" + QByteArray(argv[1]) + "\" }";
    QQmlComponent component(view.engine());
    component.setData(qml, QUrl());
    auto *image = qobject_cast<QQuickItem *>(component.create());
    if (!image)
        return 1;
    image->setParentItem(view.contentItem());
    view.resize(300, 420);
    view.show();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (image->property("status").toInt() == 1) { // Image.Ready
            std::printf("image shown after %lld ms\n", static_cast<long long>(clock.elapsed()));
            QCoreApplication::quit();
        }
    });
    poll.start();
    QTimer::singleShot(30'000, [] { QCoreApplication::exit(3); });
    return app.exec();
}
