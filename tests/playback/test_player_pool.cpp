// Players handed to detail screens: the pool's spare made between openings,
// and libmpv loaded once a pointer moves over a poster.
#include "fake_player.h"
#include "player/mpv_library.h"
#include "player/player_pool.h"
#include "test_env.h"
#include "widgets/player_library.h"

class PlayerPoolTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Quick reports a pointer at rest again when posters move under it:
    // only one that has moved starts loading libmpv.
    void onlyAMovingPointerLoadsThePlayerLibrary()
    {
        PlayerLibrary library;
        library.pointerAt(QPointF(10, 10));
        library.pointerAt(QPointF(10, 10));
        QTest::qWait(50);
        QVERIFY(!mpvlib::loaded());
        library.pointerAt(QPointF(12, 10));
        QTRY_VERIFY_WITH_TIMEOUT(mpvlib::loaded(), 20'000);
    }

    // Keyboard focus on a poster loads at once; a page of posters shown
    // loads a moment later, once for the whole run.
    void focusAndShownPostersLoadThePlayerLibrary()
    {
        shrinkTime(0.02);
        int loads = 0;
        PlayerLibrary library([&] { ++loads; });
        library.postersShown();
        library.postersShown();
        QCOMPARE(loads, 0);
        QTRY_COMPARE_WITH_TIMEOUT(loads, 1, 2000);
        library.postersShown();
        QTest::qWait(timing::scaled(timing::playerLibraryIdleDelay) * 3);
        QCOMPARE(loads, 1);
        library.posterFocused();
        QCOMPARE(loads, 2);
        shrinkTime(1);
    }

    // No started player waits before the first opening, nor while a taken
    // one plays; the spare is made once it is gone and serves the next.
    void thePoolMakesItsSpareBetweenOpenings()
    {
        int made = 0;
        PlayerPool pool([&made] {
            ++made;
            return std::make_unique<FakePlayer>();
        });
        pool.keepSpare(0);
        QTest::qWait(20);
        QCOMPARE(made, 0);
        std::unique_ptr<Player> first = pool.take();
        QTest::qWait(20);
        QCOMPARE(made, 1);
        first.reset();
        QTRY_COMPARE(made, 2);
        {
            const std::unique_ptr<Player> second = pool.take();
            QVERIFY(second);
            QCOMPARE(made, 2); // the spare, not a new one
        }
        QTRY_COMPARE(made, 3);
    }
};

QTEST_MAIN(PlayerPoolTest)
#include "test_player_pool.moc"
