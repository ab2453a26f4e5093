// Scrolling a grid of 1,000 videos: cells are built lazily, posters decoded at
// cell size, and memory stays bounded. Run under an X server with the demo
// service on PORT. Usage: bench_grid_scroll PORT
#include "widgets/video_grid_model.h"
#include "widgets/poster_image_provider.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

// Follows Qt's naming for a QML module's type registration function. It is declared here so that
// main can call it itself, before the component that imports Chengzhou is compiled.
void qml_register_types_Chengzhou();

// Takes the number from the VmRSS line of Linux's process status: "VmRSS: 123456 kB" loses its
// six-character label, is trimmed and split at spaces, and gives 123456. An unreadable file yields
// no such line and so -1, which the division by 1024 in the report turns into 0 MiB.
static long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    qml_register_types_Chengzhou();
    QTemporaryDir cache;
    QList<VideoSummary> videos;
    for (int i = 0; i < 1000; ++i) {
        VideoSummary v;
        // Ids and poster addresses repeat after 360 videos, so video 360 has id 1000 again, like
        // video 0. The 1,000 cells therefore share 360 distinct posters, while their names stay
        // unique.
        v.id = QString::number(1000 + (i % 360));
        v.name = QStringLiteral("第 %1 部").arg(i);
        v.type = QStringLiteral("电影");
        v.image = QStringLiteral("http://127.0.0.1:%1/poster/demo/%2.jpg").arg(argv[1]).arg(1000 + (i % 360));
        videos << v;
    }
    VideoGridModel model;
    model.setContent(videos, {});

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The engine takes ownership of the provider. The cache directory and the model are declared
    // before the view, so both outlive the engine that uses them.
    view.engine()->addImageProvider(QStringLiteral("poster"), new PosterImageProvider(cache.path()));
    int created = 0;
    // Must be set before the component is created, because the grid's model binding looks this
    // name up in the root context.
    view.rootContext()->setContextProperty(QStringLiteral("gridModel"), &model);
    view.setInitialProperties({});
    view.setSource(QUrl(QStringLiteral("data:text/plain,")));
    QQmlComponent component(view.engine());
    // Cells 300 wide make four columns, so 1,000 videos fill 250 rows of 248.75 pixels. Each
    // delegate counts itself in when completed and out when destroyed; mostAlive keeps the peak.
    component.setData(R"(
import QtQuick
import Chengzhou
GridView {
    property int built: 0
    property int alive: 0
    property int mostAlive: 0
    width: 1200; height: 800
    cacheBuffer: 900
    cellWidth: 300; cellHeight: 300 * 9 / 16 + 68 + 12
    model: gridModel
    delegate: Item {
        id: cell
        required property string name
        required property string image
        width: 288; height: 288 * 9 / 16 + 68
        VideoCard { anchors.fill: parent; name: cell.name; image: cell.image; videoType: "电影" }
        Component.onCompleted: { GridView.view.built++; GridView.view.alive++; GridView.view.mostAlive = Math.max(GridView.view.mostAlive, GridView.view.alive) }
        Component.onDestruction: GridView.view.alive--
    }
})", QUrl());
    auto *grid = qobject_cast<QQuickItem *>(component.create(view.rootContext()));
    if (!grid) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // Puts the grid into the window's scene; without a visual parent it would not be drawn.
    grid->setParentItem(view.contentItem());
    view.resize(1200, 800);
    view.show();
    // Keeps the event loop running while the first posters load, so the starting figures include
    // them.
    QTest::qWait(3000);
    const int firstScreen = PosterImageProvider::memoryCacheCount();
    const long startKiB = residentKiB();
    QElapsedTimer timer;
    timer.start();
    // The largest contentY that still fills the viewport: 62,187.5 - 800 = 61,387.5, which the
    // loop covers in 307 steps, the last at 61,200.
    const double end = grid->property("contentHeight").toDouble() - 800;
    for (double y = 0; y <= end; y += 200) {
        grid->setProperty("contentY", y);
        // Handles events between steps, about one frame at 60 Hz, so that cells are built and
        // released during the scroll.
        QTest::qWait(16);
    }
    // Lets outstanding poster work settle before the final figures; the printed milliseconds
    // include this wait.
    QTest::qWait(1500);
    std::printf("1,000 videos: at most %d cells alive at once (%d built over the whole scroll, %lld ms); "
                "%d posters decoded for the first screen, %d kept in memory at the end; "
                "resident memory %ld MiB at the top, %ld MiB at the end\n",
                grid->property("mostAlive").toInt(), grid->property("built").toInt(),
                static_cast<long long>(timer.elapsed()), firstScreen, PosterImageProvider::memoryCacheCount(),
                startKiB / 1024, residentKiB() / 1024);
    return 0;
}
