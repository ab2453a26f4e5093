// VideoView drawing a playing MpvPlayer in a real OpenGL window (Xvfb with
// Mesa), as the detail screen will show it.
#include "demo_service_process.h"
#include "player/mpv_player.h"
#include "player/video_view.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Picture
{
    int colours = 0;
    double nonBlack = 0; // share of pixels that are not black
};

Picture analyse(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    qint64 lit = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            colours.insert(c & 0xffffff);
            lit += qRed(c) + qGreen(c) + qBlue(c) > 48;
        }
    }
    return {int(colours.size()), double(lit) / double(area.width() * area.height())};
}

// The scene: a coloured page with the video item inset, so the item's own
// black bars can be told from the page.
const char *const kScene =
    "import QtQuick\n"
    "import Chengzhou.PlayerTest\n"
    "Rectangle {\n"
    "    width: 640; height: 480; color: '#336699'\n"
    "    VideoView { objectName: 'video'; x: 20; y: 20; width: 600; height: 440; player: testPlayer }\n"
    "}\n";

} // namespace

class VideoViewTest : public QObject
{
    Q_OBJECT

    DemoServiceProcess _service;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(_service.start(&error), qPrintable(error));
        MpvPlayer::useCNumericLocale();
        VideoView::useOpenGl();
        qmlRegisterType<VideoView>("Chengzhou.PlayerTest", 1, 0, "VideoView");
    }

    void drawsTheClipLetterboxedOnBlack()
    {
        auto player = std::make_unique<MpvPlayer>();
        // Opened before the window exists: loading has to wait for the view.
        player->open(_service.mediaOrigin() + "/media/ep1/index.m3u8");

        QTemporaryDir dir;
        QFile qml(dir.filePath(QStringLiteral("Scene.qml")));
        QVERIFY(qml.open(QIODevice::WriteOnly));
        qml.write(kScene);
        qml.close();

        QQuickView view;
        view.engine()->rootContext()->setContextProperty(QStringLiteral("testPlayer"), player.get());
        view.setSource(QUrl::fromLocalFile(qml.fileName()));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
        auto *video = view.rootObject()->findChild<VideoView *>(QStringLiteral("video"));
        QVERIFY(video);
        QCOMPARE(video->player(), player.get());

        QTRY_VERIFY_WITH_TIMEOUT(player->state().positionMs > 2'000, 30'000);
        const QImage first = view.grabWindow();
        QTest::qWait(1'500);
        const QImage later = view.grabWindow();
        QDir().mkpath(QStringLiteral(ARTEFACTS_DIR));
        QVERIFY(first.save(QStringLiteral(ARTEFACTS_DIR "/video_view.png")));

        const qreal dpr = first.devicePixelRatio();
        auto px = [dpr](int x, int y, int w, int h) { return QRect(QPoint(x, y) * dpr, QSize(w, h) * dpr); };
        // 640x360 fitted into 600x440: a 600x338 picture with 51-pixel bars.
        const QRect picture = px(20, 20 + 55, 600, 330);
        const QRect topBar = px(20, 20, 600, 45);
        const QRect bottomBar = px(20, 20 + 440 - 45, 600, 45);
        const QRect page = px(0, 0, 640, 15);

        const Picture shown = analyse(first, picture);
        QVERIFY2(shown.colours > 200 && shown.nonBlack > 0.5,
                 qPrintable(QStringLiteral("%1 colours, %2 lit").arg(shown.colours).arg(shown.nonBlack)));
        for (const QRect &bar : {topBar, bottomBar}) {
            const Picture black = analyse(first, bar);
            QVERIFY2(black.nonBlack < 0.01, qPrintable(QString::number(black.nonBlack)));
        }
        QCOMPARE(first.pixelColor(page.center()), QColor(QStringLiteral("#336699")));
        // The picture moves (the clip shows a running clock).
        QVERIFY(first.copy(picture) != later.copy(picture));

        // The player goes first: the view lets go of the core and turns black.
        player.reset();
        QTRY_VERIFY_WITH_TIMEOUT(analyse(view.grabWindow(), picture).nonBlack < 0.01, 10'000);
    }
};

QTEST_MAIN(VideoViewTest)
#include "test_video_view.moc"
