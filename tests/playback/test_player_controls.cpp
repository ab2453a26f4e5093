// The player controls' arithmetic, keys and timers, over a scripted player.
#include "core/clock_text.h"
#include "fake_player.h"
#include "services/playback/playback_preferences.h"
#include "test_env.h"
#include "playback/player_controls_state.h"

#include <QSignalSpy>

namespace {

// Drives the player controls with keys, drags and toggles and checks three things: the calls a
// fake player recorded, the volume that was stored and what the controls show. Each test builds
// its own Controls, so no seek, volume or timer carries over from one test to the next. Input goes
// in through the state object or its seek and volume parts, and the player's reports are made by
// hand through the fake. Times are in milliseconds. The player's volume runs from 0 to 100, while
// the controls and the preferences use 0 to 1.
struct Controls
{
    FakePlayer player;
    TempPrefs prefs;
    // Declared last so that it is destroyed first: it is given pointers to the player and the
    // preferences above.
    PlayerControlsState state;

    // The defaults are a film of one hour, playing at ten minutes with full volume. The expected
    // numbers in several tests are worked out from these.
    explicit Controls(qint64 durationMs = 3'600'000, qint64 positionMs = 600'000, double volume = 100)
    {
        // Set before the player is attached, so the controls meet a player that already has a
        // place, a length and a volume.
        player.setState({.playing = true, .positionMs = positionMs, .durationMs = durationMs, .volume = volume});
        state.setPreferences(&*prefs);
        state.setPlayer(&player);
    }
    SeekPreview &seek() { return *state.seekPreview(); }
    VolumeControl &volume() { return *state.volumeControl(); }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after.
class PlayerControlsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and every data row. The hide delays are scaled down, so the waits
    // below can be short.
    void init() { shrinkTime(0.02); }

    // A row gives a key and the state it is pressed in, then whether it is handled and all that
    // may follow. Empty lists and zero counts matter as much as the rest: they check that a key
    // has no side effect.
    void keyTable_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QList<qint64>>("seeks");
        QTest::addColumn<int>("pauses");
        QTest::addColumn<QVariantList>("fullscreenRequests");
        QTest::addColumn<QList<double>>("volumes");
        // The fixture's player is playing, so the space bar counts as one pause.
        QTest::newRow("space") << int(Qt::Key_Space) << false << false << true << QList<qint64>{} << 1 << QVariantList{} << QList<double>{};
        QTest::newRow("f") << int(Qt::Key_F) << false << false << true << QList<qint64>{} << 0 << QVariantList{true} << QList<double>{};
        // The request carries the state wanted, not the present one: false asks to leave
        // fullscreen.
        QTest::newRow("f in fullscreen") << int(Qt::Key_F) << false << true << true << QList<qint64>{} << 0 << QVariantList{false} << QList<double>{};
        QTest::newRow("f11") << int(Qt::Key_F11) << false << false << true << QList<qint64>{} << 0 << QVariantList{true} << QList<double>{};
        QTest::newRow("f11 in fullscreen") << int(Qt::Key_F11) << false << true << true << QList<qint64>{} << 0 << QVariantList{false} << QList<double>{};
        QTest::newRow("m") << int(Qt::Key_M) << false << false << true << QList<qint64>{} << 0 << QVariantList{} << QList<double>{0.0};
        // Auto-repeat is refused for mute, which a held key would otherwise flip back and forth.
        QTest::newRow("held m") << int(Qt::Key_M) << true << false << false << QList<qint64>{} << 0 << QVariantList{} << QList<double>{};
        QTest::newRow("escape windowed") << int(Qt::Key_Escape) << false << false << false << QList<qint64>{} << 0 << QVariantList{} << QList<double>{};
        QTest::newRow("escape fullscreen") << int(Qt::Key_Escape) << false << true << true << QList<qint64>{} << 0 << QVariantList{false} << QList<double>{};
        // The arrows move ten seconds from the fixture's place: 600'000 becomes 590'000 or
        // 610'000.
        QTest::newRow("left") << int(Qt::Key_Left) << false << false << true << QList<qint64>{590'000} << 0 << QVariantList{} << QList<double>{};
        QTest::newRow("right") << int(Qt::Key_Right) << false << false << true << QList<qint64>{610'000} << 0 << QVariantList{} << QList<double>{};
        QTest::newRow("held right") << int(Qt::Key_Right) << true << false << false << QList<qint64>{} << 0 << QVariantList{} << QList<double>{};
        QTest::newRow("other") << int(Qt::Key_A) << false << false << false << QList<qint64>{} << 0 << QVariantList{} << QList<double>{};
    }
    void keyTable()
    {
        QFETCH(int, key);
        QFETCH(bool, repeat);
        QFETCH(bool, fullscreen);
        QFETCH(bool, handled);
        QFETCH(QList<qint64>, seeks);
        QFETCH(int, pauses);
        QFETCH(QVariantList, fullscreenRequests);
        QFETCH(QList<double>, volumes);
        Controls c;
        // Set before the spies exist, so what they count comes from the key alone.
        c.state.setFullscreen(fullscreen);
        QSignalSpy requests(&c.state, &PlayerControlsState::fullscreenRequested);
        QSignalSpy pausing(&c.state, &PlayerControlsState::userPausing);
        QCOMPARE(c.state.handleKey(key, repeat), handled);
        QCOMPARE(c.player.seeks, seeks);
        QCOMPARE(c.player.pauseCalls, pauses);
        QCOMPARE(pausing.count(), pauses);
        QVariantList asked;
        // The spy keeps one argument list for each signal. Its first argument is the state asked
        // for.
        for (const auto &r : requests)
            asked << r.first();
        QCOMPARE(asked, fullscreenRequests);
        QCOMPARE(c.player.volumes, volumes);
    }

    // Ten seconds on from 55'000 would be 65'000, which is held to the length, 60'000. Ten seconds
    // back from 5'000 would be -5'000, which is held to 0.
    void seeksStayInsideTheMedia()
    {
        Controls c(60'000, 55'000);
        c.state.handleKey(Qt::Key_Right, false);
        c.player.setState({.positionMs = 5'000, .durationMs = 60'000});
        c.state.handleKey(Qt::Key_Left, false);
        QCOMPARE(c.player.seeks, QList<qint64>({60'000, 0}));

        // Nothing to seek in before the duration is known.
        Controls none(0, 0);
        // The arrows still count as handled here, though no seek reaches the player.
        QVERIFY(none.state.handleKey(Qt::Key_Left, false));
        QVERIFY(none.state.handleKey(Qt::Key_Right, false));
        QVERIFY(none.player.seeks.isEmpty());
        // The slider keeps a range of 0 to 1 with no duration, so its maximum does not meet its
        // minimum.
        QCOMPARE(none.seek().sliderMaximum(), 1.0);
        QCOMPARE(none.seek().sliderValue(), 0.0);
        QCOMPARE(none.seek().timeText(), QStringLiteral("0:00 / 0:00"));
        none.player.reportBuffering(true);
        QVERIFY(none.state.spinnerVisible());
        // No end of buffering is reported here: the duration becoming known takes the spinner
        // away.
        none.player.reportDuration(1000);
        QVERIFY(!none.state.spinnerVisible());
    }

    void volumeStepsAndMuteMemory()
    {
        // A step is 0.05, so 0.98 would become 1.03 and is held to 1.0. The player is given the
        // same volume as 100.
        Controls c(3'600'000, 0, 98);
        c.state.handleKey(Qt::Key_Up, false);
        QCOMPARE(c.volume().volume(), 1.0);
        QCOMPARE(c.volume().indicatorText(), QStringLiteral("100%"));
        QVERIFY(c.volume().indicatorVisible());
        QCOMPARE(c.player.volumes.last(), 100.0);
        QCOMPARE(*PlaybackPreferences::desktopVolume(*c.prefs), 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(!c.volume().indicatorVisible(), 2000);

        // Less than one step above silence, so the key lands on 0 exactly. The volume remembered
        // for unmuting stays 0.03, the last one that could be heard.
        c.volume().setVolume(0.03);
        c.state.handleKey(Qt::Key_Down, false);
        QCOMPARE(c.volume().volume(), 0.0);
        QCOMPARE(c.volume().icon(), QStringLiteral("volume_off"));
        QCOMPARE(c.volume().muteTooltip(), QStringLiteral("取消静音"));
        QCOMPARE(c.volume().lastAudibleVolume(), 0.03);
        c.volume().toggleMute();
        QCOMPARE(c.volume().volume(), 0.03);
        QCOMPARE(c.volume().icon(), QStringLiteral("volume_down"));
        QCOMPARE(c.volume().muteTooltip(), QStringLiteral("静音"));
        c.volume().toggleMute();
        QCOMPARE(c.volume().volume(), 0.0);

        // Barely above zero counts as muted, and unmuting then gives full volume.
        c.volume().setVolume(0.0005);
        QCOMPARE(c.volume().icon(), QStringLiteral("volume_off"));
        // The 0.03 heard earlier does not come back here.
        c.volume().toggleMute();
        QCOMPARE(c.volume().volume(), 1.0);
        QCOMPARE(c.volume().icon(), QStringLiteral("volume_up"));
    }

    void aRefusedVolumeIsNotRemembered()
    {
        Controls c(3'600'000, 0, 50);
        // Stores a known value first, so that the refused step has something it could wrongly
        // overwrite.
        c.volume().setVolume(0.5);
        QCOMPARE(*PlaybackPreferences::desktopVolume(*c.prefs), 0.5);
        c.player.refuseVolume = true;
        c.state.handleKey(Qt::Key_Up, false);
        // The slider and the indicator follow the person; the stored volume
        // stays what the player last took.
        QCOMPARE(c.volume().volume(), 0.55);
        QVERIFY(c.volume().indicatorVisible());
        QCOMPARE(*PlaybackPreferences::desktopVolume(*c.prefs), 0.5);
        c.player.refuseVolume = false;
        c.volume().setVolume(0.7);
        QCOMPARE(*PlaybackPreferences::desktopVolume(*c.prefs), 0.7);
    }

    // A drag across the whole width is worth 720'000 of this hour. Moving 400 of 800 is half of
    // that, 360'000, so the preview goes from 600'000 to 960'000, shown as 16:00.
    void dragSeeksByAFifthOfTheDurationPerWidth()
    {
        Controls c(3'600'000, 600'000);
        c.seek().dragStart(100);
        QVERIFY(!c.state.hideTimerRunning()); // up while the finger is down
        QCOMPARE(c.seek().previewPosition(), qint64(600'000));
        c.seek().dragUpdate(100 + 400, 800);
        QCOMPARE(c.seek().previewPosition(), qint64(600'000 + 360'000));
        QCOMPARE(c.seek().timeText(), QStringLiteral("16:00 / 1:00:00"));
        // Position reports wait while dragging.
        c.player.reportPosition(700'000);
        QCOMPARE(c.seek().shownPositionMs(), 960'000);
        // Far past either edge the preview stops at 0 or at the duration.
        c.seek().dragUpdate(-10'000, 800);
        QCOMPARE(c.seek().previewPosition(), qint64(0));
        c.seek().dragUpdate(100'000, 800);
        QCOMPARE(c.seek().previewPosition(), qint64(3'600'000));
        // The shift is measured from where the drag began, not from the last update. Back at 100
        // the preview is 600'000 again, whatever was cut off at the edges.
        c.seek().dragUpdate(100, 800);
        c.seek().dragEnd();
        // One seek for the whole drag: the updates moved the preview alone.
        QCOMPARE(c.player.seeks, QList<qint64>{600'000});
        // Checks that there is no preview at all, which differs from the preview at 0 seen above.
        QVERIFY(!c.seek().previewPosition());
        // The 700'000 reported during the drag does not replace the place sought.
        QCOMPARE(c.seek().positionMs(), 600'000);
        QVERIFY(c.state.hideTimerRunning());
        // The place sought shows until the player reports from it.
        c.player.reportPosition(601'000);
        QCOMPARE(c.seek().timeText(), QStringLiteral("10:01 / 1:00:00"));

        // No drag without a duration.
        Controls none(0, 0);
        none.seek().dragStart(10);
        none.seek().dragUpdate(500, 800);
        none.seek().dragEnd();
        QVERIFY(none.player.seeks.isEmpty());
    }

    void sliderPreviewsThenSeeks()
    {
        Controls c;
        c.seek().sliderPressed();
        QVERIFY(!c.state.hideTimerRunning());
        // The slider gives fractions, and 1'234.6 is rounded to 1'235 both for the preview and for
        // the seek on release.
        c.seek().sliderMoved(1'234.6);
        QCOMPARE(c.seek().shownPositionMs(), 1'235);
        QCOMPARE(c.seek().sliderValue(), 1'235.0);
        c.seek().sliderReleased(1'234.6);
        QCOMPARE(c.player.seeks, QList<qint64>{1'235});
        QVERIFY(!c.seek().previewing());
        QVERIFY(c.state.hideTimerRunning());
    }

    // Padding concerns the minutes of times under an hour; from an hour on both forms agree, as
    // 3'723 s gives 1:02:03. Fractions of a second are dropped, so 59'999 stays at 0:59, and
    // negative times show as zero.
    void timeFormat_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("padded"); // the skip menu's
        QTest::newRow("zero") << qint64(0) << "0:00" << "00:00";
        QTest::newRow("65 s") << qint64(65'000) << "1:05" << "01:05";
        QTest::newRow("3599 s") << qint64(3'599'000) << "59:59" << "59:59";
        QTest::newRow("3723 s") << qint64(3'723'000) << "1:02:03" << "1:02:03";
        QTest::newRow("fraction") << qint64(59'999) << "0:59" << "00:59";
        QTest::newRow("negative") << qint64(-5'000) << "0:00" << "00:00";
    }
    void timeFormat()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QFETCH(QString, padded);
        QCOMPARE(clock_text::of(ms), text);
        QCOMPARE(clock_text::padded(ms), padded);
    }

    void ratesAndCompactVolume()
    {
        Controls c;
        QCOMPARE(c.state.rateText(), QStringLiteral("1.0x"));
        QCOMPARE(c.state.rateLabels(), QStringList({"0.5x", "0.75x", "1.0x", "1.25x", "1.5x", "2.0x"}));
        // Rates are chosen by their index in the labels, counted from 0, so 3 is 1.25x.
        c.state.chooseRate(3);
        QCOMPARE(c.player.rates, QList<double>{1.25});
        QCOMPARE(c.state.rateText(), QStringLiteral("1.25x"));
        // The limit itself, 640, is already wide enough for the full control.
        QVERIFY(VolumeControl::compact(639));
        QVERIFY(!VolumeControl::compact(640));
    }

    void controlsHideOnlyWhilePlaying()
    {
        Controls c;
        // The fixture starts out playing, so it is paused before begin for the bar to have no
        // reason to hide.
        c.player.reportPlaying(false);
        c.state.begin();
        // Twice the hide delay, so a countdown wrongly started would have run out by now.
        QTest::qWait(timing::scaled(timing::controlsHideDelay) * 2);
        QVERIFY(c.state.controlsVisible());

        c.player.reportPlaying(true);
        QTRY_VERIFY_WITH_TIMEOUT(!c.state.controlsVisible(), 2000);
        // Showing the bar during playback also starts a new countdown, which the next wait relies
        // on.
        c.state.showControls();
        QVERIFY(c.state.controlsVisible());
        // Pausing brings them back and keeps them.
        QTRY_VERIFY_WITH_TIMEOUT(!c.state.controlsVisible(), 2000);
        c.player.reportPlaying(false);
        QVERIFY(c.state.controlsVisible());
        QVERIFY(!c.state.hideTimerRunning());
    }

    // The keyboard on the bar and a drag on the slider each keep the bar;
    // letting go of one does not let the other's bar hide.
    void theBarStaysWhileAnythingHoldsIt()
    {
        Controls c;
        c.player.reportPlaying(true);
        c.state.begin();
        QTRY_VERIFY_WITH_TIMEOUT(!c.state.controlsVisible(), 2000);
        // The bar has hidden by now, so this checks that the hold brings it back as well as
        // keeping it.
        c.state.setKeptShown(true);
        QVERIFY(c.state.controlsVisible());
        QVERIFY(!c.state.hideTimerRunning());
        c.seek().sliderPressed();
        // The slider is let go while the keyboard still holds the bar, so no countdown may start.
        c.seek().sliderReleased(500);
        QVERIFY(!c.state.hideTimerRunning());
        c.state.showControls();
        QVERIFY(!c.state.hideTimerRunning());
        // Now the other way round: the keyboard lets go first, and the countdown waits for the
        // slider, the last hold.
        c.seek().sliderPressed();
        c.state.setKeptShown(false);
        QVERIFY(!c.state.hideTimerRunning());
        c.seek().sliderReleased(600);
        QVERIFY(c.state.hideTimerRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!c.state.controlsVisible(), 2000);
    }

    void togglePlayTellsTheScreenFirst()
    {
        Controls c;
        QStringList order;
        // Each entry notes how many calls the player had at the moment of the signal. A 0 shows
        // that the signal came before the call.
        QObject::connect(&c.state, &PlayerControlsState::userPausing, [&] { order << QString("pausing:%1").arg(c.player.pauseCalls); });
        QObject::connect(&c.state, &PlayerControlsState::userPlaying, [&] { order << QString("playing:%1").arg(c.player.playCalls); });
        c.state.togglePlay();
        // Puts the player in the paused state directly, so the second toggle has to play.
        c.player.setState({.playing = false, .durationMs = 1000});
        c.state.togglePlay();
        QCOMPARE(order, QStringList({"pausing:0", "playing:0"}));
        QCOMPARE(c.player.pauseCalls, 1);
        QCOMPARE(c.player.playCalls, 1);
    }
};

// Supplies the program's main. The moc output is included after it because the test class, with
// its Q_OBJECT, is defined in a source file and not in a header.
QTEST_MAIN(PlayerControlsTest)
#include "test_player_controls.moc"
