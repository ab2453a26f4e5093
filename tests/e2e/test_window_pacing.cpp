// The window's event loop while its render thread draws, on a real window
// drawn by Mesa under an X server in memory (the threaded render loop):
// a change made during a long frame is held, not waited for, and reaches the
// screen once that frame is over; frames the render thread draws by itself,
// back to back, never keep a change from being synced.
#include "app/long_frame_guard.h"
#include "stall_meter.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>
#include <atomic>

namespace {

// A rectangle whose colour the test changes, and a spinner turned by an
// animator, whose frames the render thread draws without the event loop.
const char *const kScene = R"(
import QtQuick
Window {
    width: 320; height: 240; visible: true
    property bool spinning: false
    Rectangle { objectName: "swatch"; width: 100; height: 100; color: "red" }
    Rectangle {
        x: 160; width: 80; height: 80; color: "blue"
        RotationAnimator on rotation { from: 0; to: 360; duration: 500; loops: Animation.Infinite; running: spinning }
    }
}
)";

class Scene
{
public:
    Scene()
    {
        _engine.loadData(kScene);
        window = qobject_cast<QQuickWindow *>(_engine.rootObjects().value(0));
        if (!window)
            return;
        guard = new LongFrameGuard(window);
        swatch = window->findChild<QQuickItem *>("swatch");
        QObject::connect(
            window, &QQuickWindow::beforeFrameBegin, window, [this] { ++frames; }, Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::afterSynchronizing, window,
            [this] {
                syncedFrame = frames.load();
                ++syncs;
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::afterFrameEnd, window, [this] { endedFrame = frames.load(); },
            Qt::DirectConnection);
        // The next frame takes as long as a software rasteriser's first frame
        // of a page.
        QObject::connect(
            window, &QQuickWindow::beforeRendering, window,
            [this] {
                if (const int ms = longFrameMs.exchange(0); ms > 0) {
                    inLongFrame = true;
                    QThread::msleep(ms);
                    inLongFrame = false;
                }
            },
            Qt::DirectConnection);
    }

    // Whether the colour set now reaches a sync within the time given.
    bool synced(const char *color, int timeoutMs)
    {
        swatch->setProperty("color", QColor(color));
        const int before = syncs;
        return QTest::qWaitFor([&] { return syncs > before; }, timeoutMs);
    }
    // Whether the frame that took the last sync has been drawn to its end: on
    // a loaded machine the render thread may still be on its way to drawing
    // it when the loop learns of the sync.
    bool drawn(int timeoutMs)
    {
        return QTest::qWaitFor([&] { return endedFrame.load() >= syncedFrame.load(); }, timeoutMs);
    }

    QQuickWindow *window = nullptr;
    LongFrameGuard *guard = nullptr;
    QQuickItem *swatch = nullptr;
    std::atomic<int> syncs{0};
    std::atomic<int> frames{0};
    std::atomic<int> syncedFrame{0};
    std::atomic<int> endedFrame{0};
    std::atomic<int> longFrameMs{0};
    std::atomic<bool> inLongFrame{false};

private:
    QQmlApplicationEngine _engine;
};

} // namespace

class WindowPacingTest : public QObject
{
    Q_OBJECT

private slots:
    void aChangeDuringALongFrameIsHeldNotWaitedFor()
    {
        Scene scene;
        QVERIFY(scene.window);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window));
        QVERIFY(scene.synced("green", 5000));
        // The long frame must be the one that takes the next change, not the
        // rest of this one: a change made then would find the swatch still
        // waiting for its sync and ask for no update of its own.
        QVERIFY(scene.drawn(5000));

        scene.longFrameMs = 600;
        scene.swatch->setProperty("color", QColor("yellow"));
        QVERIFY(QTest::qWaitFor([&] { return scene.inLongFrame.load(); }, 5000));
        // Asked for while the frame is drawn: without the guard the loop
        // would wait in the sync for the rest of the frame.
        StallMeter meter;
        const int before = scene.syncs;
        const int heldBefore = scene.guard->held();
        scene.swatch->setProperty("color", QColor("purple"));
        QVERIFY(QTest::qWaitFor([&] { return !scene.inLongFrame.load(); }, 5000));
        QVERIFY2(meter.longestMs() < 300, qPrintable(QString::number(meter.longestMs())));
        QVERIFY(scene.guard->held() > heldBefore);
        // The change held back is synced once the frame is over.
        QVERIFY(QTest::qWaitFor([&] { return scene.syncs > before; }, 5000));
    }

    void framesDrawnBackToBackNeverStarveASync()
    {
        Scene scene;
        QVERIFY(scene.window);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window));
        scene.window->setProperty("spinning", true);
        const QList<const char *> colors{"green", "yellow", "purple", "orange", "black",
                                         "white", "gray",   "cyan",   "magenta", "brown"};
        for (const char *color : colors)
            QVERIFY2(scene.synced(color, 2000), color);
    }
};

QTEST_MAIN(WindowPacingTest)
#include "test_window_pacing.moc"
