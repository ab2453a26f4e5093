// The real client window against the demo service, under an X server in
// memory: every main screen is drawn, checked and saved as a test artefact.
#include "app/client.h"
#include "app/window_place.h"
#include "client_launcher.h"
#include "demo_service_process.h"
#include "player/mpv_library.h"
#include "screens/home/home_screen_state.h"
#include "screens/settings/settings_state.h"
#include "screens/settings/update_notice.h"
#include "services/sync/library_sync.h"
#include "services/sync/sync_service.h"
#include "services/catalogue/runtime_config_service.h"
#include "services/library/local_library.h"
#include "services/playback/playback_preferences.h"
#include "core/preferences_store.h"
#include "test_env.h"
#include "webdav_server.h"
#include "window_checks.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTcpServer>
#include <QJsonObject>
#include <QJsonDocument>
#include <QJsonArray>
#include <QQuickItem>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace window_checks;

// Runs the real client in this process against a local demo service and checks its windows through
// key presses, mouse clicks and properties of the QML items. One service is started before the
// first test and shared by the tests; some start a second one with other options. A test gives the
// client a temporary folder and a prepared preferences file, waits until the page has settled,
// then acts and saves pictures. Faults put on the shared service, a changed time scale and
// captured warnings outlive a single client, so a test that sets them has to undo them.
class ClientScreensTest : public QObject
{
    Q_OBJECT

    DemoServiceProcess _service;
    // Animations and late images settle longer here: these pictures are
    // compared colour by colour.
    static QImage save(QQuickWindow *window, const QString &name) { return client_launch::save(window, name, 600); }

    // Shared rows for the tests that run once per theme. Their _data slots call it because Qt Test
    // accepts columns and rows only while such a slot runs. The value is used twice by those
    // tests: handed to preparePreferences, and appended to picture names so that the two runs do
    // not overwrite each other's files.
    static void bothThemes()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    // May return null while the client is still starting, so the waits test the pointer before
    // anything behind it. Plain uses come only after such a wait has passed.
    static HomeScreenState *home(Client &client) { return client_launch::home(client); }

    // Typed into whatever has the keyboard, one key at a time.
    static void typeText(QQuickWindow *w, const QString &text)
    {
        // toLatin1() gives 0 for a character outside Latin-1, so the text has to stay within that
        // range. The callers type addresses, a user name, passwords and short search words.
        for (const QChar c : text)
            QTest::keyClick(w, c.toLatin1());
    }

    // The home screen with its grid, in a window that has the keyboard.
    std::unique_ptr<Client> openForKeyboard(const QTemporaryDir &data, QSize size = {1280, 800})
    {
        // The result is an empty pointer when the window does not show or does not become active,
        // so a caller checks it before using it. The theme is fixed to light here; a test that
        // needs the dark theme from the start builds its own Client.
        auto client = std::make_unique<Client>(preparePreferences(data, "light"), data.path(), _service.apiLists());
        if (!client->show())
            return {};
        // The size is set before the wait, so that the grid that is waited for is the one laid out
        // at this size. The keyboard is asked for last, and key presses sent to a window that is
        // not active would not reach the focused item.
        client->window()->resize(size);
        waitForGrid(*client);
        client->window()->requestActivate();
        if (!QTest::qWaitForWindowActive(client->window()))
            return {};
        return client;
    }

    // Gets the page to a state that can be compared and clicked: list loaded, banners chosen,
    // posters settled. A check that fails in here marks the test as failed but, unless Qt Test is
    // set to throw, returns from this helper only, so the caller's next lines still run.
    static void waitForGrid(Client &client)
    {
        // All three parts are needed. The state object may not exist yet, loading() is also false
        // after a failed start, and a video count above 0 shows that the load brought something.
        QTRY_VERIFY_WITH_TIMEOUT(home(client) && !home(client)->loading() && home(client)->list()->videoCount() > 0, 20'000);
        // The banners come with the advertisement pack, the posters from the
        // demo service's fast node, each in a moment.
        QTRY_VERIFY_WITH_TIMEOUT(!home(client)->bannerAds().isEmpty(), 20'000);
        // The list can be complete while its pictures are still on their way; a shot taken then
        // would show placeholders.
        QVERIFY(client_launch::postersSettled(client.window()));
        QTest::qWait(300); // the banners' pictures, read from disk
    }

private slots:
    // The window comes back with its size and place, maximised if it was,
    // and on a screen that is there when the one it was on is gone.
    void theWindowComesBackWhereItWas()
    {
        // Several clients run one after another over the same preferences file. The inner scopes
        // matter: each destroys its client before the next one is built, so what the next window
        // shows can come only from the file and not from a client still alive.
        QTemporaryDir data;
        const QString prefs = preparePreferences(data, "light");
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Differs from the 1280 by 800 of a first window in size, and is offset from the screen's
        // corner, so a window that merely opened at its defaults cannot pass for one that was
        // restored.
        const QRect kept(screen.x() + 120, screen.y() + 90, 900, 640);
        {
            // The first window fits the screen's available area, frame and all.
            Client client(prefs, data.path(), _service.apiLists());
            QVERIFY(client.show());
            QVERIFY(QTest::qWaitForWindowExposed(client.window()));
            // frameGeometry() includes the title bar and borders, geometry() does not. Checking
            // the latter would let a title bar hang over the top edge unnoticed.
            QVERIFY2(screen.contains(client.window()->frameGeometry()),
                     qPrintable(QStringLiteral("%1 %2").arg(QVariant(client.window()->frameGeometry()).toString(),
                                                            QVariant(screen).toString())));
            // Holds only on a screen that has room for 1280 by 800 plus the frame; on a smaller
            // one the first window is cut to fit, as the firstPlace cases further down show.
            QCOMPARE(client.window()->size(), QSize(1280, 800));
            client.window()->setGeometry(kept);
            // The window system applies a new geometry in its own time, so this waits. Leaving the
            // scope earlier could end the client before it has seen the place it is to keep.
            QTRY_COMPARE(client.window()->geometry(), kept);
        }
        {
            Client client(prefs, data.path(), _service.apiLists());
            QVERIFY(client.show());
            // Compared without waiting: the restored place has to be there as soon as show()
            // returns, not after a visible jump from the default place.
            QCOMPARE(client.window()->geometry(), kept);
            client.window()->showMaximized();
            QTRY_VERIFY(client.window()->windowStates() & Qt::WindowMaximized);
        }
        {
            Client client(prefs, data.path(), _service.apiLists());
            QVERIFY(client.show());
            QTRY_VERIFY(client.window()->visibility() == QWindow::Maximized);
            client.window()->showNormal();
            // The maximised session must not overwrite the normal geometry with the size of the
            // screen. Leaving the maximised state two clients later still leads back to the place
            // set by the first one.
            QTRY_COMPARE(client.window()->geometry(), kept);
        }
        // A second start's request: a minimised window comes back, in front.
        {
            Client client(prefs, data.path(), _service.apiLists());
            QVERIFY(client.show());
            // Puts the window in the normal state first, so that the minimised state tested next
            // starts from a known one whatever the previous client left in the file.
            client.window()->showNormal();
            client.window()->showMinimized();
            QTRY_VERIFY(client.window()->windowStates() & Qt::WindowMinimized);
            client.bringToFront();
            QTRY_VERIFY(!(client.window()->windowStates() & Qt::WindowMinimized));
            QVERIFY(client.window()->isVisible());
            // Not being minimised is not enough for a second start's request: the window also has
            // to receive the keyboard.
            QTRY_VERIFY(client.window()->isActive());
        }
        // A place on a screen that is gone.
        PreferencesStore(prefs).setString(prefkeys::windowGeometry, QStringLiteral("%1,40,900,640").arg(screen.right() + 3000));
        // The stored x lies 3000 pixels past the right edge: on a screen from 0 to 1919 it is
        // 4919. No part of a 900 wide window there would be seen.
        Client client(prefs, data.path(), _service.apiLists());
        QVERIFY(client.show());
        // Only some overlap is asked for, since the exact fallback place depends on the screen and
        // its frame; the exact numbers are checked on WindowPlace below.
        QVERIFY(screen.intersects(client.window()->geometry()));

        // What fits a screen, and what does not show on any.
        const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        // Fits the first screen whole, so it comes back untouched.
        QCOMPARE(WindowPlace::placed(QRect(100, 100, 800, 600), screens), QRect(100, 100, 800, 600));
        // 1600 by 1200 is larger than the 1280 by 1024 screen it lies on, so it is cut to that
        // screen's size; with no room left to move, it starts at the screen's corner, 1920,0.
        QCOMPARE(WindowPlace::placed(QRect(2000, 100, 1600, 1200), screens), QRect(1920, 0, 1280, 1024));
        // From x 1850 only 70 of the 800 pixels lie on the first screen, which is too little to
        // stay there. The window goes to the second screen and its left edge is pushed to 1920; y
        // and size stay.
        QCOMPARE(WindowPlace::placed(QRect(1850, 100, 800, 600), screens), QRect(1920, 100, 800, 600));
        // From x 1700, 220 pixels lie on the first screen and 580 on the second, yet the first one
        // keeps it: x becomes 1920 - 800 = 1120. So the larger share does not decide; a change of
        // the rule to "most overlap" would break this case.
        QCOMPARE(WindowPlace::placed(QRect(1700, 100, 800, 600), screens), QRect(1120, 100, 800, 600));
        // Starts beyond the second screen's right edge at 3200, so there is no place to give and
        // the caller has to choose one.
        QCOMPARE(WindowPlace::placed(QRect(5000, 100, 800, 600), screens), std::nullopt);
        // The lowest 100 pixels, from y 0 to 99, do reach into the first screen, but the top of
        // the window, where it would be dragged, is 500 above it. That counts as not showing.
        QCOMPARE(WindowPlace::placed(QRect(100, -500, 800, 600), screens), std::nullopt);

        // A first window with the desktop's frame around it, on screens of
        // 1280 by 800 (a title bar of 20), larger, smaller and to the right.
        QCOMPARE(WindowPlace::firstPlace(QRect(0, 0, 1280, 800), QMargins(0, 20, 0, 0)), QRect(0, 20, 1280, 780));
        // Inside the margins there are 1904 by 1000 pixels starting at 8,32. The full 1280 by 800
        // fits and is centred: x = 8 + (1904 - 1280) / 2 = 320, y = 32 + (1000 - 800) / 2 = 132.
        QCOMPARE(WindowPlace::firstPlace(QRect(0, 0, 1920, 1040), QMargins(8, 32, 8, 8)), QRect(320, 132, 1280, 800));
        // Here both directions are too small: 1024 - 16 = 1008 and 600 - 40 = 560, placed at the
        // inner corner 8,32.
        QCOMPARE(WindowPlace::firstPlace(QRect(0, 0, 1024, 600), QMargins(8, 32, 8, 8)), QRect(8, 32, 1008, 560));
        // The screen's own offset is kept. Width fits exactly, so x stays 1920; the spare height
        // is split, (1024 - 800) / 2 = 112.
        QCOMPARE(WindowPlace::firstPlace(QRect(1920, 0, 1280, 1024), QMargins()), QRect(1920, 112, 1280, 800));
    }
    // Qt Test runs this before the tests wherever it is declared, and skips them if it fails. The
    // service has to be up first because the clients are given its addresses, and prepareProcess()
    // has to come before the first Client is built.
    void initTestCase()
    {
        QString error;
        QVERIFY2(_service.start(&error), qPrintable(error));
        Client::prepareProcess();
        captureWarnings();
    }

    // Runs before each row of each test, so a line logged between two tests, for example while a
    // client was being destroyed, is not blamed on the next one.
    void init() { warnings().clear(); }
    // Turns a leftover warning into a failure, also for a test whose own checks passed. A test
    // that provokes a message on purpose has to take it out of warnings() before it returns. The
    // exchange empties the list before the check, so a failing check leaves nothing behind.
    void cleanup()
    {
        const QStringList seen = std::exchange(warnings(), {});
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    // A fresh start: the window has the keyboard without a click; libmpv,
    // with FFmpeg behind it, is not in the process while the client starts
    // (this runs first) and comes a moment after the first posters are on
    // screen, before any click.
    void aFreshStartTakesTheKeyboardAndMapsThePlayerLater()
    {
        // The process's own memory map names each library file mapped into it, which shows
        // libraries pulled in by others too. An unreadable map gives an empty array; the "not
        // mapped" checks would accept that, but the later check that libmpv is there would not.
        const auto mapped = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
        };
        QTemporaryDir data;
        Client client(preparePreferences(data, "light"), data.path(), _service.apiLists());
        QVERIFY(client.show());
        QTRY_VERIFY_WITH_TIMEOUT(home(client) && !home(client)->loading() && home(client)->list()->videoCount() > 0,
                                 20'000);
        // Read right after the list arrived and before any input, so a player that loads during
        // start-up is caught here.
        QVERIFY(!mpvlib::loaded());
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        // The window has the keyboard without being clicked.
        QVERIFY(QTest::qWaitForWindowActive(client.window()));
        // mpvlib::loaded() tells what the client's own loader did; the map also catches a library
        // linked directly or brought in as a dependency.
        QVERIFY(!mapped().contains("libmpv"));
        QVERIFY(!mapped().contains("libavcodec"));
        // No key or click is sent while this waits, so the loading has to start by itself.
        QTRY_VERIFY_WITH_TIMEOUT(mpvlib::loaded(), 10'000);
        QVERIFY(mapped().contains("libmpv"));
        // With no detail page in the window, opening a video cannot be what brought the player in.
        QVERIFY(client.window()->findChildren<QObject *>(QStringLiteral("detailScreen")).isEmpty());
    }

    // The row names double as picture names through currentDataTag(). The widths 1280 and 600 lie
    // on either side of 900, where the layout changes from the side rail to the bottom bar.
    void homeInBothThemesAndWidths_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QSize>("size");
        QTest::newRow("home-wide-light") << "light" << QSize(1280, 800);
        QTest::newRow("home-wide-dark") << "dark" << QSize(1280, 800);
        QTest::newRow("home-narrow-light") << "light" << QSize(600, 900);
        QTest::newRow("home-narrow-dark") << "dark" << QSize(600, 900);
    }
    // Besides saving the picture, checks that the window really took the size, that the page is
    // not blank, and that the theme reached the painted pixels.
    void homeInBothThemesAndWidths()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        QTemporaryDir data;
        Client client(preparePreferences(data, theme), data.path(), _service.apiLists());
        QVERIFY(client.show());
        client.window()->resize(size);
        waitForGrid(client);
        QCOMPARE(home(client)->selectedSourceId(), QStringLiteral("demo"));
        const QImage shot = save(client.window(), QTest::currentDataTag());
        // The picture is in device pixels, the window size in logical ones. At a scale of 2 a 600
        // by 900 window gives 1200 by 1800, which the division brings back.
        QCOMPARE(shot.size() / shot.devicePixelRatio(), size);
        // A page with only background, text and empty cards has few colours; posters and banners
        // bring many more.
        QVERIFY(distinctColours(shot) > 200);
        // Two pixels from the right edge at half height, that is 1278,400 in the wide layout at
        // scale 1: a spot in the page's margin, away from the posters.
        const QColor corner = shot.pixelColor(shot.width() - 2, shot.height() / 2);
        // One comparison covers both themes: the pixel has to be dark in the dark theme and must
        // not be dark in the light one.
        QCOMPARE(corner.lightness() < 128, theme == "dark");
    }

    void destinationsAndDialogs_data() { bothThemes(); }
    // One client is led through the destinations and the settings panels, so the order counts: the
    // favourites and history are filled from the category page, and the panels are opened while
    // the settings are the current page.
    void destinationsAndDialogs()
    {
        QFETCH(QString, theme);
        QTemporaryDir data;
        Client client(preparePreferences(data, theme), data.path(), _service.apiLists());
        QVERIFY(client.show());
        QQuickWindow *w = client.window();
        w->resize(1280, 800);
        waitForGrid(client);
        HomeScreenState *state = home(client);
        auto shot = [&](const QString &name) { return save(w, name + "-" + theme); };
        // Finds open panels by their "opened" property, so it needs no list of names. Objects
        // without that property give an invalid QVariant, which reads as false. The pause lets the
        // panels fade out, so that the next picture does not show the last one.
        auto closePanels = [&] {
            for (QObject *panel : w->findChildren<QObject *>()) {
                if (panel->property("opened").toBool())
                    QMetaObject::invokeMethod(panel, "close");
            }
            QTest::qWait(300);
        };
        // The page background of each theme, against which the dimmed pixel is measured below.
        const QColor page = QColor(theme == "dark" ? "#07111F" : "#FFFFFF");

        // The source selector is wide unless the bar itself is narrow.
        QQuickItem *selector = w->findChild<QQuickItem *>("sourceSelector");
        QVERIFY(selector);
        // The wide width. The check at 480 pixels near the end requires less than this, so the two
        // have to be changed together.
        QCOMPARE(selector->width(), 208.0);

        state->navigation()->selectWide(NavigationState::Categories);
        // The category page has far fewer pictures than the home page; 20 colours only show that
        // something was drawn.
        QVERIFY(distinctColours(shot("categories")) > 20);

        state->openCategory("电影");
        // More than one page is required because the page chip looked up below exists for choosing
        // between pages.
        QTRY_VERIFY(!state->loading() && state->list()->pageCount() > 1);
        QVERIFY(client_launch::postersSettled(w));
        QQuickItem *grid = w->findChild<QQuickItem *>("homeGrid");
        QMetaObject::invokeMethod(grid, "positionViewAtEnd");
        shot("category-page");
        // The current page is shown selected and in full colour, not greyed out.
        QQuickItem *current = nullptr;
        // More than one item may carry this name, and hidden ones count among them; the last
        // visible one is taken.
        for (QQuickItem *chip : itemsNamed(w->contentItem(), "page-1"))
            current = chip->isVisible() ? chip : current;
        QVERIFY(current);
        QVERIFY(current->property("selected").toBool());
        QCOMPARE(current->opacity(), 1.0);

        // Favourites and history with a few entries.
        const QList<VideoSummary> &videos = state->list()->videos();
        // Gives up to three videos a favourite and a history entry. The third argument grows from
        // 1,200,000 to 2,400,000 and 3,600,000 against a first argument of 3,600,000, so the rows
        // show different progress, the last at the very end.
        for (int i = 0; i < 3 && i < videos.size(); ++i) {
            client.app().library()->toggleFavorite(videos[i]);
            client.app().library()->saveHistory(3'600'000, 1, 1'200'000 * (i + 1), videos[i]);
        }
        state->navigation()->selectWide(NavigationState::Favorites);
        QVERIFY(client_launch::postersSettled(w));
        shot("favorites");
        state->navigation()->selectWide(NavigationState::History);
        QVERIFY(client_launch::postersSettled(w));
        shot("history");

        state->navigation()->selectWide(NavigationState::Settings);
        shot("settings");

        QObject *settings = w->findChild<QObject *>("settingsPane");
        QVERIFY(settings);
        // A function written in QML takes its arguments as QVariant, so Q_ARG has to name that
        // type; with QString the call by name would not find it.
        QMetaObject::invokeMethod(settings, "activate", Q_ARG(QVariant, "more"));
        const QImage nodes = shot("node-dialog");
        // The scrim darkens the page in both themes.
        const QColor dimmed = nodes.pixelColor(nodes.width() - 20, nodes.height() - 20);
        QVERIFY2(dimmed.lightness() < page.lightness(), qPrintable(dimmed.name()));
        closePanels();

        QMetaObject::invokeMethod(settings, "activate", Q_ARG(QVariant, "cache"));
        shot("cache-confirm");
        closePanels();
        QMetaObject::invokeMethod(settings, "activate", Q_ARG(QVariant, "pages"));
        shot("release-pages");
        closePanels();
        QMetaObject::invokeMethod(settings, "activate", Q_ARG(QVariant, "recovery"));
        shot("recovery");
        closePanels();

        // Below 900 pixels the same settings are reached by an index in the bottom bar: 3 is the
        // settings, 0 the home page. The window is made narrow first, so that the panel opens in
        // its narrow form.
        w->resize(600, 900);
        state->navigation()->selectNarrow(3);
        QMetaObject::invokeMethod(settings, "activate", Q_ARG(QVariant, "appearance"));
        shot("bottom-sheet");
        closePanels();

        w->resize(480, 900);
        state->navigation()->selectNarrow(0);
        // Compact: 176, or what the longest source name needs (镜像慢速片库).
        QTRY_VERIFY(selector->width() >= 176.0 && selector->width() < 208.0);
        shot("home-compact");
    }

    // Cleaning has to take the pictures out of the page's state, not only off the disk, or the
    // banners would go on pointing at files that are gone.
    void cacheCleaningDropsPicturesOnScreen()
    {
        QTemporaryDir data;
        Client client(preparePreferences(data, "light"), data.path(), _service.apiLists());
        QVERIFY(client.show());
        client.window()->resize(1280, 800);
        waitForGrid(client);
        HomeScreenState *state = home(client);
        // Banners must be there before the cleaning; otherwise the empty list checked afterwards
        // would prove nothing.
        QTRY_VERIFY(!state->bannerAds().isEmpty());
        state->settings()->clearNonCoreCache();
        QTRY_VERIFY(!state->settings()->busy());
        QCOMPARE(state->settings()->status(), QStringLiteral("缓存已清理"));
        // Checked without waiting: once the settings are no longer busy, the banners have to be
        // gone.
        QVERIFY(state->bannerAds().isEmpty());
        save(client.window(), "after-cache-cleaning");
        // The next pick, after a refresh, brings banners back.
        state->bootstrap();
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 20'000);
        // The banners are waited for apart from the list, since they come with the advertisement
        // pack and may arrive after loading has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!state->bannerAds().isEmpty(), 20'000);
    }

    // A change the disk refuses is said in the window's message bar; the
    // theme still applies for this run.
    void aRefusedSaveIsSaidInTheWindow()
    {
        QTemporaryDir data;
        const QString prefs = preparePreferences(data, "light");
        Client client(prefs, data.path(), _service.apiLists());
        QVERIFY(client.show());
        client.window()->resize(1280, 800);
        waitForGrid(client);
        // A folder that is not empty where the file goes.
        QVERIFY(QFile::remove(prefs));
        // A file cannot be renamed over or written in place of a folder, and this holds for root
        // too, whom read-only permissions would not stop. The client is already running with its
        // values loaded, so only the next save meets it.
        QVERIFY(QDir().mkpath(prefs + "/inside"));
        client.app().setThemeMode(StreamingApp::Dark);
        QQuickWindow *w = client.window();
        QQuickItem *message = nullptr;
        // The item is looked up again at each try, because it may not exist before the first
        // message. The assignment keeps the last result for the visibility test beside it.
        QTRY_VERIFY((message = w->findChild<QQuickItem *>("openerMessage")) && message->isVisible());
        QCOMPARE(w->findChild<QQuickItem *>("openerMessageText")->property("text").toString(),
                 QStringLiteral("设置未能保存"));
        // The failed save must not roll the choice back in memory.
        QCOMPARE(client.app().themeMode(), int(StreamingApp::Dark));
        save(w, "save-refused");
    }

    void waitingAndFailureStates_data() { bothThemes(); }
    void waitingAndFailureStates()
    {
        QFETCH(QString, theme);
        // Shortens the client's waits to a tenth, so that the failures below arrive within the
        // limits given here. It is set back to 1 at the end, since the tests after this one run in
        // the same process.
        shrinkTime(0.1);
        // First start with no service answering: a message and a retry, not a
        // blank page under an empty source pill.
        {
            QTemporaryDir data;
            // Nothing is expected to listen on this loopback port, so the first start fails
            // without touching the shared service.
            Client client(preparePreferences(data, theme), data.path(), {QStringLiteral("http://127.0.0.1:9/api_list/")});
            QVERIFY(client.show());
            client.window()->resize(1280, 800);
            QTRY_VERIFY_WITH_TIMEOUT(home(client) && !home(client)->loading() && !home(client)->error().isEmpty(), 20'000);
            QQuickItem *empty = client.window()->findChild<QQuickItem *>("homeEmpty");
            // Both the message area and the retry button have to show; the error text in the state
            // alone would leave the person with a blank page.
            QVERIFY(empty && empty->isVisible());
            QVERIFY(client.window()->findChild<QQuickItem *>("homeRetry")->isVisible());
            save(client.window(), "no-service-" + theme);
        }
        // The service comes up while the client shows that it cannot reach
        // it: "重试" (by mouse, then by keyboard) runs the start-up again.
        for (const bool byKeyboard : {false, true}) {
            QTemporaryDir data;
            // Put in place before the client is built, so that its very first request meets it.
            // Unlike the case above, the address answers here, but with something that cannot be
            // used.
            QVERIFY(_service.addFault("garbage:/api_list/"));
            Client client(preparePreferences(data, theme), data.path(), _service.apiLists());
            QVERIFY(client.show());
            QQuickWindow *w = client.window();
            w->resize(1280, 800);
            QTRY_VERIFY_WITH_TIMEOUT(home(client) && !home(client)->loading() && !home(client)->error().isEmpty(), 20'000);
            // Only cleared once the error is on screen. Cleared earlier, a retry of the client's
            // own could succeed and the button would never be needed.
            QVERIFY(_service.clearFaults());
            QQuickItem *retry = w->findChild<QQuickItem *>("homeRetry");
            QVERIFY(retry && retry->isVisible());
            if (byKeyboard) {
                w->requestActivate();
                QVERIFY(QTest::qWaitForWindowActive(w));
                // Tab is given as the reason for the focus, so the button behaves as if the
                // keyboard had reached it, ring included.
                retry->forceActiveFocus(Qt::TabFocusReason);
                QTest::keyClick(w, Qt::Key_Return);
            } else {
                QTest::mouseClick(w, Qt::LeftButton, {}, retry->mapToScene(retry->boundingRect().center()).toPoint());
            }
            QTRY_VERIFY_WITH_TIMEOUT(home(client)->list()->videoCount() > 0 && !home(client)->loading(), 20'000);
            QVERIFY(home(client)->error().isEmpty());
            // The source has to be chosen as on a normal start: the retry runs the whole start-up
            // and not just the last request.
            QCOMPARE(home(client)->selectedSourceId(), QStringLiteral("demo"));
        }
        // A refresh against nodes that do not answer shows the ring while it
        // waits, then the banner.
        QTemporaryDir data;
        Client client(preparePreferences(data, theme), data.path(), _service.apiLists());
        QVERIFY(client.show());
        client.window()->resize(1280, 800);
        waitForGrid(client);
        // Added after the first load, so there is content on the page when the nodes stop
        // answering. The address list still works; only the content requests hang.
        QVERIFY(_service.addFault("stall:/api/provide/"));
        home(client)->bootstrap();
        // The stalled request is what keeps loading() true long enough to be seen and drawn; with
        // nodes that answer, the ring could come and go between two looks.
        QTRY_VERIFY_WITH_TIMEOUT(home(client)->loading(), 2000);
        QQuickItem *ring = client.window()->findChild<QQuickItem *>("homeLoading");
        QVERIFY(ring && ring->isVisible() && ring->width() == 40);
        save(client.window(), "refresh-waiting-" + theme);
        QTRY_VERIFY_WITH_TIMEOUT(!home(client)->loading(), 20'000);
        QVERIFY(!home(client)->error().isEmpty());
        // With content on the page a failure is told by the banner above it, not by the full-page
        // message of a first start.
        QVERIFY(client.window()->findChild<QQuickItem *>("bannerRefresh")->isVisible());
        save(client.window(), "refresh-failed-" + theme);
        // The banner's "刷新", by mouse, runs the start-up again; it stays
        // enabled while that runs.
        QQuickItem *refresh = client.window()->findChild<QQuickItem *>("bannerRefresh");
        // The stall is still in force, which keeps this second run going while the button is
        // looked at. It is lifted only after the run has ended.
        QTest::mouseClick(client.window(), Qt::LeftButton, {}, refresh->mapToScene(refresh->boundingRect().center()).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(home(client)->loading(), 2'000);
        QVERIFY(refresh->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!home(client)->loading(), 20'000);
        QVERIFY(_service.clearFaults());
        shrinkTime(1);
    }

    // Uses a service of its own that speaks API version 2, so the client finds a mismatch and
    // shows the upgrade page in place of the home page. Both themes share that one service.
    void upgradeScreen()
    {
        DemoServiceProcess v2({"--api-version", "2"});
        QString error;
        QVERIFY2(v2.start(&error), qPrintable(error));
        QTemporaryDir data;
        for (const QString theme : {"light", "dark"}) {
            // What an earlier session kept of the service's configuration.
            const QString prefsPath = preparePreferences(data, theme);
            {
                // The inner scope closes this store before the client opens the same file, so that
                // two stores do not hold it at once. The support address and release pages have to
                // come from here, as the client gets no usable configuration from this service.
                PreferencesStore prefs(prefsPath);
                prefs.setString(prefkeys::runtimeSupport, "https://help.chengzhou.example/");
                prefs.setStringList(prefkeys::runtimePages, {"https://www.chengzhou.example/"});
            }
            Client client(prefsPath, data.path(), v2.apiLists());
            QVERIFY(client.show());
            client.window()->resize(1280, 800);
            QTRY_VERIFY_WITH_TIMEOUT(home(client) && home(client)->apiMismatch(), 20'000);
            QVERIFY(client.window()->findChild<QQuickItem *>("apiUpgradeScreen"));
            save(client.window(), "upgrade-screen-" + theme);
            // The busy button is checked in one theme only; the dark round ends with its picture.
            if (theme != "light")
                continue;
            // Checking again keeps this screen and turns its button busy.
            shrinkTime(0.5);
            // Aimed at the root path, where the other faults name a single one, so that whichever
            // request the new check begins with is held.
            QVERIFY(v2.addFault("stall:/"));
            home(client)->bootstrap();
            QTRY_VERIFY_WITH_TIMEOUT(home(client)->loading(), 2000);
            // While the check runs the upgrade page must stay; a switch back to an empty home page
            // would look as if the problem were solved.
            QVERIFY(client.window()->findChild<QQuickItem *>("apiUpgradeScreen"));
            QVERIFY(client.window()->findChild<QQuickItem *>("retryButton")->property("busy").toBool());
            save(client.window(), "upgrade-checking");
            // The stall goes before the wait, and the wait before the client is destroyed, so the
            // round ends with no request hanging.
            QVERIFY(v2.clearFaults());
            QTRY_VERIFY_WITH_TIMEOUT(!home(client)->loading(), 20'000);
            shrinkTime(1);
        }
        QCOMPARE(v2.terminate(), 0);
    }

    // A lowest version of 9.0 lies above the client's own 1.0.0, which makes the update required
    // and not merely offered.
    void requiredUpdateDialog()
    {
        DemoServiceProcess forced({"--min-version", "9.0", "--latest-version", "9.1"});
        QString error;
        QVERIFY2(forced.start(&error), qPrintable(error));
        QTemporaryDir data;
        Client client(preparePreferences(data, "light"), data.path(), forced.apiLists());
        QList<QUrl> opened;
        // Set before the window shows. It collects the addresses and returns true, "opened", so no
        // browser is started on the machine that runs the test.
        client.opener().setHandler([&](const QUrl &url) {
            opened << url;
            return true;
        });
        QVERIFY(client.show());
        client.window()->resize(1280, 800);
        QTRY_VERIFY_WITH_TIMEOUT(home(client) && home(client)->updateNotice()->requiredVisible(), 20'000);
        save(client.window(), "required-update");
        home(client)->updateNotice()->closeRequired();
        // Closing the notice is what opens the page, and it happens within the call, so no wait is
        // needed.
        QCOMPARE(opened.size(), 1); // the download page
        // Lets the start-up finish before its service is ended; requests cut off midway would be
        // logged as warnings and fail the clean-up check.
        QTRY_VERIFY_WITH_TIMEOUT(!home(client)->loading(), 20'000);
        QCOMPARE(forced.terminate(), 0);
    }

    void keyboardWalksTheHomeScreen_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1280, 800);
        QTest::newRow("narrow") << QSize(480, 800);
    }
    // Walks the Tab order once round, then tries the grid's own keys, then opens a card and comes
    // back in three ways. Each part starts from the focus the one before left, so steps cannot be
    // moved around freely.
    void keyboardWalksTheHomeScreen()
    {
        QFETCH(QSize, size);
        QTemporaryDir data;
        const std::unique_ptr<Client> opened = openForKeyboard(data, size);
        QVERIFY(opened);
        Client &client = *opened;
        QQuickWindow *w = client.window();
        QQuickItem *grid = w->findChild<QQuickItem *>("homeGrid");
        QVERIFY(grid);
        const int count = grid->property("count").toInt();
        // Enough cells for Down, PgDn and End to lead to different places.
        QVERIFY(count > 10);
        auto focusName = [&] { return w->activeFocusItem() ? w->activeFocusItem()->objectName() : QString(); };
        // A type written in QML has a class name with a generated ending, such as
        // TextField_QMLTYPE_12, so the names are compared by their beginning.
        auto focusType = [&] {
            return w->activeFocusItem() ? QString::fromLatin1(w->activeFocusItem()->metaObject()->className()) : QString();
        };
        // The ring is the focused item's own, or drawn by the frame around it
        // (the source selector's).
        auto ringShown = [&] {
            // The focused item's whole subtree is searched, but of its parent only the direct
            // children; a deeper search there could find the ring of a neighbour.
            QQuickItem *focused = w->activeFocusItem();
            if (!focused)
                return false;
            QQuickItem *ring = focused->findChild<QQuickItem *>("focusRing");
            if (!ring && focused->parentItem())
                ring = focused->parentItem()->findChild<QQuickItem *>("focusRing", Qt::FindDirectChildrenOnly);
            return ring && ring->isVisible();
        };

        // The parts in the order they are read: the search at the top, the
        // rail or the bottom bar, the source bar, then the content: the
        // banners, every cell of the grid in reading order, and back to the top.
        const auto part = [&] {
            // Names a stop by the part of the page it belongs to. The search button and the
            // banners are told by object name, the rest by type. Something unknown gives its type
            // name, so it turns up in the comparison below and fails it with a readable text.
            const QString type = focusType();
            if (type.startsWith("TextField") || focusName() == QLatin1String("searchButton"))
                return QStringLiteral("search");
            if (type.startsWith("NavButton"))
                return QStringLiteral("navigation");
            if (focusName().startsWith("banner-"))
                return QStringLiteral("content");
            if (type.startsWith("ComboBox") || type.startsWith("PillButton"))
                return QStringLiteral("source bar");
            return type;
        };
        QStringList parts;
        QTest::keyClick(w, Qt::Key_Tab);
        QVERIFY(focusType().startsWith("TextField"));
        // The limit of 20 ends the loop if Tab never reaches a banner; the comparison after it
        // then fails instead of the test hanging.
        for (int guard = 0; guard < 20; ++guard) {
            // Only a change of part is noted, so several stops in one part make one entry. A part
            // that is left and entered again would appear twice and fail the comparison.
            if (parts.isEmpty() || parts.last() != part())
                parts << part();
            if (focusName().startsWith("banner-"))
                break;
            // Text fields are exempt, since they show the keyboard by other means than the ring.
            QVERIFY2(ringShown() || focusType().startsWith("TextField"), qPrintable(focusType()));
            QTest::keyClick(w, Qt::Key_Tab);
        }
        QCOMPARE(parts, QStringList({"search", "navigation", "source bar", "content"}));
        QCOMPARE(focusName(), QStringLiteral("banner-0"));
        QVERIFY(ringShown());
        QTest::keyClick(w, Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("banner-1"));
        // Right after the second banner each Tab has to advance by exactly one cell. A skipped,
        // doubled or unreachable card would put currentIndex out of step with i.
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(w, Qt::Key_Tab);
            QCOMPARE(grid->property("currentIndex").toInt(), i);
            if (i == 1)
                save(w, size.width() < 900 ? "focus-card-narrow" : "focus-card");
            QVERIFY2(ringShown() || focusType().startsWith("AdPosterGridCard"), qPrintable(focusType()));
        }
        // One Tab past the last cell wraps round to the search box, which shows that nothing else
        // lies between the grid and the top.
        QTest::keyClick(w, Qt::Key_Tab);
        QVERIFY(focusType().startsWith("TextField"));
        // Shift+Tab comes back in at the last cell.
        QTest::keyClick(w, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(grid->property("currentIndex").toInt(), count - 1);
        QVERIFY(grid->hasActiveFocus());

        // Arrows, Home, End and PgDn move and scroll the grid.
        const int columns = grid->property("columnCount").toInt();
        QTest::keyClick(w, Qt::Key_Home);
        QCOMPARE(grid->property("currentIndex").toInt(), 0);
        QTest::keyClick(w, Qt::Key_Right);
        QCOMPARE(grid->property("currentIndex").toInt(), 1);
        QTest::keyClick(w, Qt::Key_Down);
        // Down keeps the column: from cell 1 with 5 columns it leads to cell 6, the second cell of
        // the next row.
        QCOMPARE(grid->property("currentIndex").toInt(), 1 + columns);
        QTest::keyClick(w, Qt::Key_PageDown);
        QVERIFY(grid->property("currentIndex").toInt() > 1 + columns);
        QTRY_VERIFY(grid->property("contentY").toDouble() > 0);
        QTest::keyClick(w, Qt::Key_End);
        QCOMPARE(grid->property("currentIndex").toInt(), count - 1);

        // Enter opens the card; Escape, Alt+Left and the mouse's back button
        // come back.
        QQuickItem *stack = w->findChild<QQuickItem *>("stack");
        QTest::keyClick(w, Qt::Key_Home);
        // The three ways back are kept as functions so that the same open, wait, go back and wait
        // sequence serves them all. The mouse's back button is sent as a press and a release in
        // the middle of the window, over the open page.
        const std::vector<std::function<void()>> backs = {
            [&] { QTest::keyClick(w, Qt::Key_Escape); },
            [&] { QTest::keyClick(w, Qt::Key_Left, Qt::AltModifier); },
            [&] {
                const QPoint middle(w->width() / 2, w->height() / 2);
                QTest::mousePress(w, Qt::BackButton, {}, middle);
                QTest::mouseRelease(w, Qt::BackButton, {}, middle);
            },
        };
        for (const auto &back : backs) {
            // Each round gives the grid the keyboard itself and does not rely on where the
            // previous way back left it.
            grid->forceActiveFocus();
            QTest::keyClick(w, Qt::Key_Return);
            QTRY_COMPARE(stack->property("depth").toInt(), 2);
            // The page change is animated. Going back before it has ended would test an
            // interrupted transition, and starting the next round too early would do the same.
            QTRY_VERIFY(!stack->property("busy").toBool());
            back();
            QTRY_COMPARE(stack->property("depth").toInt(), 1);
            QTRY_VERIFY(!stack->property("busy").toBool());
        }
    }

    // "节点" opens the node sheet on the node in use; the arrows move, Enter
    // picks, and the button has the keyboard again.
    void theNodeSheetByMouseAndKeyboard()
    {
        QTemporaryDir data;
        const std::unique_ptr<Client> opened = openForKeyboard(data);
        QVERIFY(opened);
        QQuickWindow *w = opened->window();
        SettingsState *settings = home(*opened)->settings();
        // At least two entries, so that there is a neighbour to move to.
        QTRY_VERIFY(settings->nodeEntries().size() >= 2);
        QQuickItem *button = w->findChild<QQuickItem *>("nodeButton");
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(w, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
        QObject *dialog = nullptr;
        QTRY_VERIFY((dialog = w->findChild<QObject *>("nodeDialog")) && dialog->property("opened").toBool());
        const int before = settings->currentNodeEntry();
        QCOMPARE(w->activeFocusItem()->objectName(), QStringLiteral("node-%1").arg(before));
        // The next row, or the one before if the current row is the last. With three entries, 0
        // leads to 1 and 2 leads to 1; an entry of -1, shown as row "node--1", leads to 0.
        const int target = before + 1 < settings->nodeEntries().size() ? before + 1 : before - 1;
        QTest::keyClick(w, target > before ? Qt::Key_Down : Qt::Key_Up);
        // The focus moves at once, but nothing is chosen yet; the choice is made by Return below.
        QCOMPARE(w->activeFocusItem()->objectName(), QStringLiteral("node-%1").arg(target));
        save(w, "node-sheet-keyboard");
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(settings->currentNodeEntry(), target);
        // Waits, because the button gets the keyboard back only as the sheet closes.
        QTRY_COMPARE(w->activeFocusItem(), button);
    }

    // Below 900 px the bar has no "历史": the library page that "收藏" opens
    // has the favourites and the history as two tabs, by mouse and by
    // keyboard, with "收藏" lit in the bar for both.
    void theHistoryIsReachableInTheNarrowLayout()
    {
        // Starts in the wide layout and is then made narrow, so it also covers a window whose
        // layout changes while it is open.
        QTemporaryDir data;
        const std::unique_ptr<Client> opened = openForKeyboard(data);
        QVERIFY(opened);
        QQuickWindow *w = opened->window();
        w->resize(480, 800);
        QQuickItem *bar = w->findChild<QQuickItem *>("navigationBar");
        QTRY_VERIFY(bar && bar->isVisible() && bar->height() > 0);
        NavigationState *nav = home(*opened)->navigation();
        // Index 2 in the bottom bar is the favourites. The bar has one entry for two destinations,
        // which is why narrowBarIndex() is checked apart from destination() below.
        nav->selectNarrow(2);
        QCOMPARE(nav->destination(), NavigationState::Favorites);
        // Items for the wide and the narrow layout can share a name, and one of them may exist
        // without being shown. Null means that none is on screen, which the last check of this
        // test relies on.
        const auto shown = [&](const QString &name) -> QQuickItem * {
            for (QQuickItem *item : itemsNamed(w->contentItem(), name)) {
                if (item->isVisible() && item->width() > 0)
                    return item;
            }
            return nullptr;
        };
        QQuickItem *historyTab = nullptr;
        QTRY_VERIFY((historyTab = shown("historyTab")));
        QTest::mouseClick(w, Qt::LeftButton, {}, historyTab->mapToScene(historyTab->boundingRect().center()).toPoint());
        QTRY_COMPARE(nav->destination(), NavigationState::History);
        // The destination has changed, yet the bar still points at the favourites; without this no
        // entry of the bar would be lit on the history page.
        QCOMPARE(nav->narrowBarIndex(), 2);
        QQuickItem *favoritesTab = nullptr;
        QTRY_VERIFY((favoritesTab = shown("favoritesTab")) && shown("historyTab")->property("selected").toBool());
        save(w, "history-narrow");
        favoritesTab->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Space);
        QTRY_COMPARE(nav->destination(), NavigationState::Favorites);
        QCOMPARE(nav->narrowBarIndex(), 2);
        // Wide, the rail has both: no tabs.
        w->resize(1280, 800);
        QTRY_VERIFY(!shown("favoritesTab"));
    }

    // In the narrow layout the tiles run below the fold: each one Tab
    // reaches is scrolled fully into view.
    void aFocusedTileBelowTheFoldComesIntoView()
    {
        QTemporaryDir data;
        const std::unique_ptr<Client> opened = openForKeyboard(data);
        QVERIFY(opened);
        QQuickWindow *w = opened->window();
        w->resize(480, 640);
        QQuickItem *bar = w->findChild<QQuickItem *>("navigationBar");
        QTRY_VERIFY(bar && bar->isVisible() && bar->height() > 0);
        HomeScreenState *state = home(*opened);
        state->navigation()->selectNarrow(3);
        QTRY_VERIFY(!itemsNamed(w->contentItem(), "tile-appearance").isEmpty()
                    && itemsNamed(w->contentItem(), "tile-appearance").first()->isVisible());
        // The top edge of the bottom bar in window coordinates. A tile that reaches below it is
        // covered, even though it lies inside the window.
        const qreal floor = bar->mapToScene(QPointF(0, 0)).y();
        QStringList below;
        // A fixed number of presses, as the focus also stops at things that are no tiles; those
        // are passed over.
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(w, Qt::Key_Tab);
            QQuickItem *item = w->activeFocusItem();
            if (!item || !item->objectName().startsWith("tile-"))
                continue;
            const QString name = item->objectName();
            // The list may scroll in an animation, so this waits until the tile's bottom edge is
            // above the bar and its top edge is not cut off. Half a pixel is allowed for rounding.
            QTRY_VERIFY2(item->mapToScene(QPointF(0, item->height())).y() <= floor + 0.5
                             && item->mapToScene(QPointF(0, 0)).y() >= 0,
                         qPrintable(name));
            if (!below.contains(name))
                below << name;
        }
        // The list holds the tiles reached, each once, whether or not they had to be scrolled to.
        // The minimum keeps the loop from passing because Tab found hardly any.
        QVERIFY(below.size() >= 6);
        save(w, "settings-narrow-focus-scrolled");
    }

    void keyboardReachesEverySettingsTile()
    {
        QTemporaryDir data;
        const std::unique_ptr<Client> opened = openForKeyboard(data);
        QVERIFY(opened);
        QQuickWindow *w = opened->window();
        HomeScreenState *state = home(*opened);
        state->navigation()->selectWide(NavigationState::Settings);
        QTest::qWait(300);
        // Taken from the settings' own list, in its order and without the disabled tiles, which
        // Tab has to skip. A new tile is therefore covered without a change here.
        QStringList expected;
        for (const QVariant &tile : state->settings()->tiles()) {
            const QString key = tile.toMap().value("key").toString();
            if (state->settings()->tileEnabled().value(key).toBool())
                expected << "tile-" + key;
        }
        QStringList reached;
        for (int i = 0; i < 40 && reached.size() < expected.size(); ++i) {
            QTest::keyClick(w, Qt::Key_Tab);
            const QString name = w->activeFocusItem() ? w->activeFocusItem()->objectName() : QString();
            if (name.startsWith("tile-") && !reached.contains(name))
                reached << name;
        }
        // Compares the order too, so Tab has to follow the order in which the tiles are listed.
        QCOMPARE(reached, expected);
        // Enter opens what the tile stands for.
        while (w->activeFocusItem()->objectName() != "tile-appearance")
            QTest::keyClick(w, Qt::Key_Tab, Qt::ShiftModifier);
        // Looks for the panel by title among all objects, as the title is what a person reads. A
        // closed panel keeps its title, so "opened" has to be true as well.
        auto panelOpen = [&](const QString &title) {
            for (QObject *object : w->findChildren<QObject *>()) {
                if (object->property("title").toString() == title && object->property("opened").toBool())
                    return true;
            }
            return false;
        };
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(panelOpen("外观设置"));
        // Escape closes the panel, not more.
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!panelOpen("外观设置"));
        // The same Escape must not also leave the settings page.
        QCOMPARE(state->navigation()->destination(), NavigationState::Settings);

        // After the tiles, the switch; Space turns it off and on again.
        for (int i = 0; i < 20 && w->activeFocusItem()->objectName() != "autoPlayNextRow"; ++i)
            QTest::keyClick(w, Qt::Key_Tab);
        QCOMPARE(w->activeFocusItem()->objectName(), QStringLiteral("autoPlayNextRow"));
        QVERIFY(state->settings()->autoPlayNext());
        QTest::keyClick(w, Qt::Key_Space);
        QVERIFY(!state->settings()->autoPlayNext());
        // Read from the store and not from the settings object, to show that the key press was
        // saved and did not only change the screen.
        QCOMPARE(opened->app().preferences()->getBool("streaming.playback.auto_next.v1"), std::optional<bool>(false));
        QVERIFY(!w->findChild<QQuickItem *>("autoPlayNextSwitch")->property("checked").toBool());
        save(w, "settings-auto-next-off");
        QTest::keyClick(w, Qt::Key_Space);
        QVERIFY(state->settings()->autoPlayNext());

        // "技术支持" with no browser to take it, by keyboard then by mouse: a
        // message says so, and the address is on the clipboard.
        QList<QUrl> asked;
        // Returning false plays a computer on which nothing takes the link; the addresses are
        // still collected.
        opened->opener().setHandler([&](const QUrl &url) {
            asked << url;
            return false;
        });
        QQuickItem *message = nullptr;
        const auto messageShown = [&] {
            message = w->findChild<QQuickItem *>("openerMessage");
            return message && message->isVisible();
        };
        while (w->activeFocusItem()->objectName() != "tile-support")
            QTest::keyClick(w, Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(messageShown());
        // The comparison with the whole list also shows that one key press asks only once.
        QCOMPARE(asked, QList<QUrl>{QUrl("http://support.chengzhou.example/help")});
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://support.chengzhou.example/help"));
        QVERIFY(w->findChild<QQuickItem *>("openerMessageText")->property("text").toString().endsWith(
            "http://support.chengzhou.example/help"));
        save(w, "settings-no-browser");
        // Emptied so that the second check on the clipboard can be met only by the mouse click
        // that follows.
        QGuiApplication::clipboard()->clear();
        QQuickItem *support = w->activeFocusItem();
        QTest::mouseClick(w, Qt::LeftButton, {}, support->mapToScene(support->boundingRect().center()).toPoint());
        QTRY_COMPARE(asked.size(), 2);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://support.chengzhou.example/help"));

        // "关于应用" → "打开日志文件夹" by keyboard: the log's folder opens
        // in the file manager, made first.
        opened->opener().setHandler([&](const QUrl &url) {
            asked << url;
            return true;
        });
        for (int i = 0; i < 30 && w->activeFocusItem()->objectName() != "tile-about"; ++i)
            QTest::keyClick(w, Qt::Key_Tab);
        QCOMPARE(w->activeFocusItem()->objectName(), QStringLiteral("tile-about"));
        QTest::keyClick(w, Qt::Key_Return);
        // Opening the panel puts the keyboard on this row by itself; no Tab is pressed in between.
        QTRY_COMPARE(w->activeFocusItem()->objectName(), QStringLiteral("openLogFolder"));
        save(w, "settings-about-log-folder");
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_COMPARE(asked.size(), 3);
        QCOMPARE(asked.last(), QUrl::fromLocalFile(QDir(data.path()).filePath("logs")));
        // A file manager given a folder that does not exist would show an error, so the folder has
        // to be there by the time it is asked for.
        QVERIFY(QFileInfo(QDir(data.path()).filePath("logs")).isDir());
        // And by mouse.
        QQuickItem *logRow = w->activeFocusItem();
        QTest::mouseClick(w, Qt::LeftButton, {}, logRow->mapToScene(logRow->boundingRect().center()).toPoint());
        QTRY_COMPARE(asked.size(), 4);
        QCOMPARE(asked.last(), asked.at(2));
        QTest::keyClick(w, Qt::Key_Escape);
    }

    // "同步" by keyboard and by mouse against a real WebDAV server: the
    // address warns while it is plain http to the internet, Enter in the
    // password saves and syncs, "立即同步" syncs again, the switch turns it
    // off and on, and a refused password says so in the panel.
    void syncTileSavesAndSyncsTheLibrary()
    {
        // Goes through the panel in the order a person would: address, user, password, sync,
        // switch, then a wrong password. The server keeps its files in a temporary folder, so what
        // the client uploads can be looked for on disk.
        QTemporaryDir served;
        WebDavServer server(served.path(), "alice", "secret");
        QVERIFY(server.start());
        QTemporaryDir data;
        const std::unique_ptr<Client> opened = openForKeyboard(data);
        QVERIFY(opened);
        QQuickWindow *w = opened->window();
        HomeScreenState *state = home(*opened);
        SyncService *sync = opened->app().sync();
        QVERIFY(!sync->enabled());
        QCOMPARE(sync->status(), QStringLiteral("还没有设置同步服务器"));
        // Gives the first sync something to send.
        opened->app().library()->toggleFavorite(home(*opened)->list()->videos().first());

        state->navigation()->selectWide(NavigationState::Settings);
        for (int i = 0; i < 40 && (!w->activeFocusItem() || w->activeFocusItem()->objectName() != "tile-sync"); ++i)
            QTest::keyClick(w, Qt::Key_Tab);
        QCOMPARE(w->activeFocusItem()->objectName(), QStringLiteral("tile-sync"));
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_COMPARE(w->activeFocusItem()->objectName(), QStringLiteral("syncAddress"));


        typeText(w, "http://dav.example.com/dav/");
        QQuickItem *warning = w->findChild<QQuickItem *>("syncAddressWarning");
        QTRY_VERIFY(warning->isVisible());
        QVERIFY(warning->property("text").toString().contains("明文"));
        save(w, "sync-http-warning");
        // Emptied through the property, so that the next address is not typed behind the first
        // one.
        w->activeFocusItem()->setProperty("text", QString());
        typeText(w, server.url().toString());
        QTRY_VERIFY(!warning->isVisible());
        QTest::keyClick(w, Qt::Key_Tab);
        QCOMPARE(w->activeFocusItem()->objectName(), QStringLiteral("syncUser"));
        typeText(w, "alice");
        QTest::keyClick(w, Qt::Key_Tab);
        QCOMPARE(w->activeFocusItem()->objectName(), QStringLiteral("syncPassword"));
        typeText(w, "secret");
        // Created before the key press, so that a round that ends quickly is not missed.
        QSignalSpy finished(sync, &SyncService::finished);
        QTest::keyClick(w, Qt::Key_Return);
        // Both are needed: the signal shows that a round has ended, busy() that no further one is
        // under way.
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && !sync->busy(), 20'000);
        QVERIFY2(finished.last().first().toBool(), qPrintable(sync->status()));
        QVERIFY(sync->enabled());
        QCOMPARE(opened->app().preferences()->getString("streaming.sync.address.v1"), server.url().toString());
        // Only the fixed beginning is compared, as the time of day follows it.
        QVERIFY(sync->status().startsWith("上次同步：今天 "));
        QVERIFY(QFileInfo::exists(server.filePath(LibrarySync::documentName("demo"))));
        // Reads the file itself, not the store, to show that the password went into none of its
        // keys.
        QFile prefsFile(opened->app().preferences()->filePath());
        QVERIFY(prefsFile.open(QIODevice::ReadOnly) && !prefsFile.readAll().contains("secret"));
        // The empty field calls the password saved only when the credential
        // store kept it (this test's computer may have none).
        QTRY_COMPARE(w->findChild<QQuickItem *>("syncPassword")->property("placeholderText").toString(), sync->passwordHint());
        // Ties two statements together for either kind of computer: the "saved" hint goes with an
        // empty notice, and any other hint has to come with a notice. Only a mix of the two fails.
        QCOMPARE(sync->passwordHint() == QStringLiteral("密码已保存，不改请留空"), sync->notice().isEmpty());
        save(w, "sync-synced-light");
        opened->app().setThemeMode(StreamingApp::Dark);
        save(w, "sync-synced-dark");
        w->resize(480, 800);
        save(w, "sync-synced-narrow");
        w->resize(1280, 800);
        opened->app().setThemeMode(StreamingApp::Light);

        // Requires the control to be visible and enabled before clicking its centre, as a click on
        // a disabled button would do nothing and show up only later as a wait that runs out.
        const auto click = [w](const char *name) {
            QQuickItem *item = w->findChild<QQuickItem *>(name);
            QVERIFY2(item && item->isVisible() && item->isEnabled(), name);
            QTest::mouseClick(w, Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
        };
        // Later checks count from here: "立即同步" by mouse adds one, by keyboard another, and saving
        // a third. Comparing for equality also catches one press that starts two rounds.
        const int rounds = sync->completedRounds();
        click("syncNow");
        QTRY_VERIFY_WITH_TIMEOUT(sync->completedRounds() == rounds + 1 && !sync->busy(), 20'000);
        // And by keyboard: Enter on "立即同步", then on "保存".
        QQuickItem *syncNow = w->findChild<QQuickItem *>("syncNow");
        syncNow->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(sync->completedRounds() == rounds + 2 && !sync->busy(), 20'000);
        QQuickItem *saveButton = w->findChild<QQuickItem *>("syncSave");
        saveButton->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(sync->completedRounds() == rounds + 3 && !sync->busy(), 20'000);
        QVERIFY(!sync->failing());

        click("syncEnabled");
        QTRY_VERIFY(!sync->enabled());
        QCOMPARE(opened->app().preferences()->getBool("streaming.sync.enabled.v1"), std::optional<bool>(false));
        // With syncing switched off, "立即同步" must not be usable either.
        QVERIFY(!w->findChild<QQuickItem *>("syncNow")->isEnabled());
        QQuickItem *row = w->findChild<QQuickItem *>("syncEnabled");
        row->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(sync->enabled());
        // Switching on may start a round of its own; it has to be over before the password
        // changes, or its result could be taken for that of the wrong password.
        QTRY_VERIFY_WITH_TIMEOUT(!sync->busy(), 20'000);

        // A wrong password, saved by mouse: the panel says what is wrong.
        QQuickItem *password = w->findChild<QQuickItem *>("syncPassword");
        password->forceActiveFocus(Qt::TabFocusReason);
        // The field is empty after a save, so this types the whole new password and does not add
        // to the old one.
        typeText(w, "wrong");
        // Drops the earlier results, so that the wait below can be ended only by the refused
        // round.
        finished.clear();
        click("syncSave");
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && !sync->busy(), 20'000);
        QVERIFY(sync->failing());
        QTRY_VERIFY(w->findChild<QQuickItem *>("syncStatus")->isVisible());
        QVERIFY(sync->status().contains("用户名或密码"));
        save(w, "sync-refused");
        // The refusal is written to the log, as it should be; nothing else is.
        QVERIFY(warnings().removeIf([](const QString &line) { return line.contains("failed: HTTP 401"); }) == 1);
        QTest::keyClick(w, Qt::Key_Escape);
        QObject *panel = w->findChild<QObject *>("syncPanel");
        QTRY_VERIFY(panel && !panel->property("opened").toBool());
    }

    // Clearing by mouse must neither take the keyboard from the box nor narrow it, so that a
    // person can go on typing the next word. The counterpart without the keyboard is the next
    // test.
    void clearButtonKeepsTheSearchBox()
    {
        QTemporaryDir data;
        const std::unique_ptr<Client> opened = openForKeyboard(data);
        QVERIFY(opened);
        Client &client = *opened;
        QQuickWindow *w = client.window();
        QTest::keyClick(w, Qt::Key_Tab);
        QQuickItem *box = w->activeFocusItem();
        QVERIFY(box && QByteArray(box->metaObject()->className()).startsWith("TextField"));
        for (const char c : {'a', 'b', 'c'})
            QTest::keyClick(w, c);
        QCOMPARE(box->property("text").toString(), QStringLiteral("abc"));
        QTest::qWait(300); // the box widens
        QQuickItem *clear = w->findChild<QQuickItem *>("clearSearchButton");
        QVERIFY(clear && clear->isVisible());
        // Worked out only after the box has stopped widening; earlier, the button would still be
        // moving and the click could miss it.
        const QPointF centre = clear->mapToScene(QPointF(clear->width() / 2, clear->height() / 2));
        QTest::mouseClick(w, Qt::LeftButton, {}, centre.toPoint());
        QCOMPARE(box->property("text").toString(), QString());
        QCOMPARE(w->activeFocusItem(), box);
        QVERIFY(home(client)->searchExpanded());
        // Typing again, without a click in between, is the real proof that the box kept the
        // keyboard.
        for (const char c : {'d', 'e'})
            QTest::keyClick(w, c);
        QCOMPARE(box->property("text").toString(), QStringLiteral("de"));
    }

    // The clear button of a box that does not have the keyboard narrows it
    // and leaves the keyboard where it is: pressed by mouse once the box has
    // lost the keyboard, and by keyboard from the button itself (the
    // keyboard then moves on to the search button).
    void clearButtonNarrowsABoxWithoutTheKeyboard_data()
    {
        QTest::addColumn<bool>("byMouse");
        QTest::newRow("mouse") << true;
        QTest::newRow("keyboard") << false;
    }
    // Both rows start with a box that holds text but has lost the keyboard to the clear button,
    // and both have to end with an empty, narrow box and the keyboard on the search button.
    void clearButtonNarrowsABoxWithoutTheKeyboard()
    {
        QFETCH(bool, byMouse);
        QTemporaryDir data;
        const std::unique_ptr<Client> opened = openForKeyboard(data);
        QVERIFY(opened);
        Client &client = *opened;
        QQuickWindow *w = client.window();
        QTest::keyClick(w, Qt::Key_Tab);
        QQuickItem *box = w->activeFocusItem();
        QVERIFY(box && QByteArray(box->metaObject()->className()).startsWith("TextField"));
        typeText(w, QStringLiteral("abc"));
        QVERIFY(home(client)->searchExpanded());
        QQuickItem *clear = w->findChild<QQuickItem *>("clearSearchButton");
        QQuickItem *searchButton = w->findChild<QQuickItem *>("searchButton");
        QVERIFY(clear && searchButton);
        // The keyboard leaves the box: a box with text stays wide.
        QTest::keyClick(w, Qt::Key_Tab);
        // The clear button comes right after the box in the Tab order while there is text to
        // clear.
        QCOMPARE(w->activeFocusItem(), clear);
        QVERIFY(home(client)->searchExpanded());
        QQuickItem *before = nullptr;
        if (byMouse) {
            QTest::keyClick(w, Qt::Key_Tab);
            before = w->activeFocusItem();
            QCOMPARE(before, searchButton);
            QTest::qWait(300); // the box has its width
            QTest::mouseClick(w, Qt::LeftButton, {}, clear->mapToScene(clear->boundingRect().center()).toPoint());
        } else {
            QTest::keyClick(w, Qt::Key_Space);
        }
        QCOMPARE(box->property("text").toString(), QString());
        QCOMPARE(home(client)->searchText(), QString());
        QVERIFY(!home(client)->searchExpanded());
        QVERIFY(!box->hasActiveFocus());
        // One check for two courses: with the mouse the keyboard was already here and must not
        // move; from the clear button it has to move here, because that button goes away with the
        // text.
        QCOMPARE(w->activeFocusItem(), searchButton);
        save(w, QStringLiteral("search-box-cleared-%1").arg(QTest::currentDataTag()));
    }

    // "清空" in 收藏 and 历史 asks first: "取消" keeps every entry, "清空"
    // removes them; by mouse and by keyboard (which starts on "取消").
    void clearingTheLibraryAsksFirst_data()
    {
        // Two rows instead of all eight combinations; between them each page, each way of input
        // and each theme is used once.
        QTest::addColumn<bool>("history");
        QTest::addColumn<bool>("byMouse");
        QTest::addColumn<QString>("theme");
        QTest::newRow("history-mouse-light") << true << true << "light";
        QTest::newRow("favorites-keyboard-dark") << false << false << "dark";
    }
    void clearingTheLibraryAsksFirst()
    {
        QFETCH(bool, history);
        QFETCH(bool, byMouse);
        QFETCH(QString, theme);
        QTemporaryDir data;
        // Built by hand because openForKeyboard() always starts in the light theme.
        Client client(preparePreferences(data, theme), data.path(), _service.apiLists());
        QVERIFY(client.show());
        QQuickWindow *w = client.window();
        w->resize(1280, 800);
        waitForGrid(client);
        w->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(w));
        LocalLibrary *library = client.app().library();
        // mid() makes a copy, so the entries do not depend on the page's own list while the
        // library is being changed.
        const QList<VideoSummary> videos = home(client)->list()->videos().mid(0, 3);
        for (const VideoSummary &video : videos) {
            library->toggleFavorite(video);
            library->saveHistory(3'600'000, 1, 1'200'000, video);
        }
        const QString source = home(client)->selectedSourceId();
        // Counts in the library itself, for the source in use, so the checks do not depend on what
        // the page happens to draw.
        const auto entries = [&] {
            return history ? library->history(source).size() : library->favorites(source).size();
        };
        QCOMPARE(entries(), 3);
        home(client)->navigation()->selectWide(history ? NavigationState::History : NavigationState::Favorites);
        QQuickItem *clear = nullptr;
        QTRY_VERIFY((clear = shownItem(w, QStringLiteral("clearLibrary"))) && clear->isEnabled());
        QObject *confirm = nullptr;
        // The favourites and the history each have a panel with this object name; the title tells
        // which one belongs to the page under test.
        for (QObject *panel : w->findChildren<QObject *>(QStringLiteral("clearLibraryConfirm")))
            confirm = panel->property("title").toString().contains(history ? "历史" : "收藏") ? panel : confirm;
        QVERIFY(confirm);
        // Presses a button in the way of the current row. By keyboard it allows a single Tab, so
        // the button has to be focused already or come next; a longer way fails the comparison.
        const auto press = [&](const QString &name, Qt::Key key) {
            QQuickItem *button = shownItem(w, name);
            QVERIFY2(button, qPrintable(name));
            if (byMouse) {
                QTest::mouseClick(w, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
            } else {
                if (w->activeFocusItem() != button)
                    QTest::keyClick(w, Qt::Key_Tab);
                QCOMPARE(w->activeFocusItem(), button);
                QTest::keyClick(w, key);
            }
        };
        const auto openConfirm = [&] {
            if (!byMouse)
                clear->forceActiveFocus(Qt::TabFocusReason);
            press(QStringLiteral("clearLibrary"), Qt::Key_Return);
            // Waits for "opened" and not just "visible", so that the panel is ready for input
            // before the next key goes out.
            QTRY_VERIFY(confirm->property("opened").toBool());
            if (!byMouse)
                QCOMPARE(w->activeFocusItem()->objectName(), QStringLiteral("clearLibraryCancel"));
        };
        openConfirm();
        // Opening the question must not have removed anything yet.
        QCOMPARE(entries(), 3);
        save(w, QStringLiteral("clear-library-%1").arg(QTest::currentDataTag()));
        press(QStringLiteral("clearLibraryCancel"), Qt::Key_Space);
        QTRY_VERIFY(!confirm->property("visible").toBool());
        QCOMPARE(entries(), 3);

        openConfirm();
        // By keyboard this is one Tab on from "取消", where the question puts the focus. A stray
        // Return right after opening therefore cancels.
        press(QStringLiteral("clearLibraryConfirmButton"), Qt::Key_Return);
        QTRY_VERIFY(!confirm->property("visible").toBool());
        QCOMPARE(entries(), 0);
        // The page has to follow the library: no row may stay on screen for an entry that is gone.
        QTRY_VERIFY(!shownItem(w, QStringLiteral("libraryRow")));
    }

    // At 480 px every source's name fits the drop-down whole, in the box and
    // in its list, opened by mouse and by keyboard.
    void sourceNamesFitANarrowWindow_data()
    {
        QTest::addColumn<bool>("byMouse");
        QTest::newRow("mouse") << true;
        QTest::newRow("keyboard") << false;
    }
    // Measures the text in the label's own font instead of trusting a fixed width, then opens the
    // list and asks each entry whether it was cut.
    void sourceNamesFitANarrowWindow()
    {
        QFETCH(bool, byMouse);
        QTemporaryDir data;
        const std::unique_ptr<Client> opened = openForKeyboard(data, QSize(480, 780));
        QVERIFY(opened);
        QQuickWindow *w = opened->window();
        QQuickItem *selector = shownItem(w, QStringLiteral("sourceSelector"));
        QQuickItem *name = shownItem(w, QStringLiteral("sourceName"));
        QVERIFY(selector && name);
        // A selector wide enough for its names is no help if it runs out of the window on the
        // right.
        QVERIFY(selector->mapToScene(QPointF(selector->width(), 0)).x() <= w->width());
        const QFontMetricsF metrics(name->property("font").value<QFont>());
        QStringList names;
        qreal widest = 0;
        for (const QVariant &s : home(*opened)->sources()) {
            names << s.toMap().value("name").toString();
            widest = std::max(widest, metrics.horizontalAdvance(names.last()));
        }
        // Makes sure that the long name this test exists for is among the measured ones; with
        // short names only, the width check would pass too easily.
        QVERIFY(names.contains(QStringLiteral("镜像慢速片库")));
        // The padding on both sides is not available to the text, so it is taken off before
        // comparing with the widest name.
        const qreal room = name->width() - name->property("leftPadding").toReal() - name->property("rightPadding").toReal();
        QVERIFY2(room >= widest, qPrintable(QStringLiteral("%1 < %2").arg(room).arg(widest)));

        QQuickItem *box = nullptr;
        // The drop-down inside the selector is found by its type, by the beginning of the class
        // name.
        for (QQuickItem *child : selector->childItems())
            box = QByteArray(child->metaObject()->className()).startsWith("ComboBox") ? child : box;
        QVERIFY(box);
        if (byMouse) {
            QTest::mouseClick(w, Qt::LeftButton, {}, selector->mapToScene(selector->boundingRect().center()).toPoint());
        } else {
            box->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(w, Qt::Key_Space);
        }
        QObject *popup = box->property("popup").value<QObject *>();
        QTRY_VERIFY(popup->property("opened").toBool());
        QList<QQuickItem *> texts;
        // The entries are created as the list opens, so this waits until there are at least as
        // many texts as sources; otherwise the loop below could run over none at all.
        QTRY_VERIFY((texts = itemsNamed(w->contentItem(), QStringLiteral("menuItemText"))).size() >= names.size());
        for (QQuickItem *text : texts)
            QVERIFY2(!text->property("truncated").toBool(), qPrintable(text->property("text").toString()));
        save(w, QStringLiteral("source-menu-narrow-%1").arg(QTest::currentDataTag()));
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!popup->property("visible").toBool());
    }

    // The home banners are on screen, whole and above the cards, the first
    // time the home page shows: on a fresh start, and after "重试" once the
    // service is back.
    static bool bannersShown(QQuickWindow *w)
    {
        // A helper although it stands among the slots: Qt Test runs only slots without parameters
        // that return nothing. It gives false while an item is missing, so it can be polled.
        QQuickItem *grid = shownItem(w, QStringLiteral("homeGrid"));
        QQuickItem *banner = shownItem(w, QStringLiteral("banner-0"));
        if (!grid || !banner || banner->height() < 20)
            return false;
        // Measured in the grid's coordinates, where 0 is its visible top edge. A banner scrolled
        // up or pushed below the fold fails, with one pixel allowed at the top for rounding.
        const QRectF inGrid = banner->mapRectToItem(grid, banner->boundingRect());
        return inGrid.top() >= -1 && inGrid.bottom() <= grid->height();
    }
    void bannersShowOnTheFirstHomeView()
    {
        QTemporaryDir data;
        Client client(preparePreferences(data, "light"), data.path(), _service.apiLists());
        QVERIFY(client.show());
        client.window()->resize(1280, 800);
        waitForGrid(client);
        QTRY_VERIFY_WITH_TIMEOUT(bannersShown(client.window()), 5000);
        save(client.window(), "home-banners-first-view");
    }

    // "继续观看" that comes once the grid is on screen is shown whole at the
    // top of the page; once emptied (the history cleared, or its only episode
    // finished) it leaves no band above the banners, in both widths.
    void theContinueRowTakesItsHeightAndNoMore_data()
    {
        QTest::addColumn<bool>("finish");
        QTest::addColumn<QSize>("size");
        QTest::newRow("cleared-wide") << false << QSize(1280, 800);
        QTest::newRow("finished-narrow") << true << QSize(480, 780);
    }
    // Checks the banners' distance from the top of the grid's header three times: 0 without the
    // row, the row's height with it, and 0 again once it is gone.
    void theContinueRowTakesItsHeightAndNoMore()
    {
        QFETCH(bool, finish);
        QFETCH(QSize, size);
        QTemporaryDir data;
        Client client(preparePreferences(data, "light"), data.path(), _service.apiLists());
        QVERIFY(client.show());
        client.window()->resize(size);
        waitForGrid(client);
        QQuickWindow *w = client.window();
        QQuickItem *grid = shownItem(w, QStringLiteral("homeGrid"));
        QVERIFY(grid);
        QQuickItem *header = grid->property("headerItem").value<QQuickItem *>();
        // The position is taken within the header, so scrolling the grid does not change it.
        // Without a banner the result is -1, which matches neither 0 nor the height of a row.
        const auto bannersTop = [&] {
            QQuickItem *banner = shownItem(w, QStringLiteral("banner-0"));
            return banner ? banner->mapToItem(header, QPointF(0, 0)).y() : -1.0;
        };
        QTRY_COMPARE(bannersTop(), 0.0);

        const VideoSummary video = home(client)->list()->videos().first();
        PreferencesStore &prefs = *client.app().preferences();
        // The progress is written before the history entry, since it is the library's change that
        // makes the row read again; the other way round it would find no progress yet. 60,000 of
        // 600,000 is a tenth, an episode begun and not finished.
        PlaybackPreferences::setProgress(prefs, video.source, video.id, 0, 60'000, 600'000);
        client.app().library()->saveHistory(600'000, 0, 60'000, video);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = shownItem(w, QStringLiteral("continueRow"))) && row->height() > 100);
        // Seen whole: its heading is below the top of the grid, not under the source bar.
        QTRY_VERIFY(row->mapToItem(grid, QPointF(0, 0)).y() >= -0.5);
        // Equal to the row's height, so there is neither an overlap nor an extra gap between the
        // two.
        QTRY_COMPARE(bannersTop(), row->height());
        save(w, QStringLiteral("continue-row-%1").arg(QTest::currentDataTag()));
        QVERIFY(row->mapToItem(grid, QPointF(0, 0)).y() >= -0.5);

        // Two ways to empty the row: 599,000 of 600,000 counts as finished, while clearing removes
        // the entry and leaves the progress alone.
        if (finish)
            PlaybackPreferences::setProgress(prefs, video.source, video.id, 0, 599'000, 600'000);
        else
            client.app().library()->clearHistory(video.source);
        // The row reads again on the library's changes: the finish is told with a history write.
        if (finish)
            client.app().library()->saveHistory(600'000, 0, 599'000, video);
        QTRY_VERIFY(!shownItem(w, QStringLiteral("continueRow")));
        QTRY_COMPARE(bannersTop(), 0.0);
        QQuickItem *banner = shownItem(w, QStringLiteral("banner-0"));
        // The page must not stay scrolled by the height of the row that has gone, which would hide
        // the top of the banners.
        QVERIFY(banner->mapToItem(grid, QPointF(0, 0)).y() >= -0.5);
        save(w, QStringLiteral("continue-row-gone-%1").arg(QTest::currentDataTag()));
    }

private:
    // The settings' tiles and panels, as a person reaches them.
    static bool focusTile(QQuickWindow *w, const QString &name)
    {
        // Presses nothing if the tile already has the keyboard. It gives up after 40 presses or
        // when nothing has the focus, and says so through its result, which the callers check.
        for (int i = 0; i < 40 && w->activeFocusItem() && w->activeFocusItem()->objectName() != name; ++i)
            QTest::keyClick(w, Qt::Key_Tab);
        return w->activeFocusItem() && w->activeFocusItem()->objectName() == name;
    }
    static void clickOn(QQuickWindow *w, QQuickItem *item)
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
    }
    static QObject *openPanel(QQuickWindow *w, const char *name)
    {
        // Null also for a panel that exists but is still opening, so a wait on the result ends
        // only when the panel can take input.
        QObject *panel = w->findChild<QObject *>(name);
        return panel && panel->property("opened").toBool() ? panel : nullptr;
    }
    // Closed and faded out.
    static bool panelGone(QQuickWindow *w, const char *name)
    {
        // A panel stays visible while it fades, so "opened" turning false is too early. A panel
        // that was never created gives false as well.
        QObject *panel = w->findChild<QObject *>(name);
        return panel && !panel->property("visible").toBool();
    }
    static QQuickItem *shownIn(QQuickWindow *w, const char *name)
    {
        // Items of the same name may exist in other layouts or in closed panels; only one that is
        // visible and has a width can be clicked.
        for (QQuickItem *item : itemsNamed(w->contentItem(), name)) {
            if (item->isVisible() && item->width() > 0)
                return item;
        }
        return nullptr;
    }
    // Seen whole inside the window.
    static bool inView(QQuickWindow *w, QQuickItem *item)
    {
        // Compares all four edges with the window; visible in QML terms is not enough, as an item
        // scrolled or pushed out of the window still counts as visible.
        const QRectF r = item->mapRectToScene(item->boundingRect());
        return r.top() >= 0 && r.bottom() <= w->height() && r.left() >= 0 && r.right() <= w->width();
    }

private slots:
    // At 480 px the node choice and the cache question are dialogs, whole:
    // every node row and "关闭" are reached by keyboard and by mouse, and the
    // cache text keeps its last sentence on one line. The appearance sheet
    // opens with its chosen row marked as having the keyboard.
    void settingsDialogsInANarrowWindow()
    {
        QTemporaryDir data;
        const std::unique_ptr<Client> opened = openForKeyboard(data, QSize(480, 780));
        QVERIFY(opened);
        QQuickWindow *w = opened->window();
        HomeScreenState *state = home(*opened);
        SettingsState *settings = state->settings();
        // Exactly three, because the loops below walk rows 0 to 2 and expect the next Tab to lead
        // to "关闭".
        QTRY_VERIFY(settings->nodeEntries().size() == 3);
        state->navigation()->selectNarrow(3);
        QTRY_VERIFY(shownItem(w, "tile-more"));
        // "更多" by keyboard: a dialog, each row seen as the arrows reach it,
        // then "关闭".
        QVERIFY(focusTile(w, "tile-more"));
        QTest::keyClick(w, Qt::Key_Return);
        QObject *nodes = nullptr;
        QTRY_VERIFY((nodes = openPanel(w, "nodeDialog")));
        QVERIFY(nodes->property("asDialog").toBool());
        // Row -1 stands before the three nodes and is the one in use in a new profile. Three
        // presses of Down therefore lead to rows 0, 1 and 2.
        QCOMPARE(w->activeFocusItem()->objectName(), QStringLiteral("node--1"));
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(w, Qt::Key_Down);
            QCOMPARE(w->activeFocusItem()->objectName(), QStringLiteral("node-%1").arg(i));
            QTRY_VERIFY2(inView(w, w->activeFocusItem()), qPrintable(w->activeFocusItem()->objectName()));
        }
        save(w, "node-dialog-narrow");
        QQuickItem *close = shownIn(w, "panelClose");
        QVERIFY(close && inView(w, close));
        QTest::keyClick(w, Qt::Key_Tab);
        QCOMPARE(w->activeFocusItem(), close);
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(!nodes->property("visible").toBool());
        // Moving through the rows and closing must not choose a node; only Return on a row does
        // that.
        QCOMPARE(settings->currentNodeEntry(), -1);
        QTRY_COMPARE(w->activeFocusItem()->objectName(), QStringLiteral("tile-more"));
        // And by mouse.
        clickOn(w, w->activeFocusItem());
        QTRY_VERIFY(openPanel(w, "nodeDialog"));
        QTRY_VERIFY((close = shownIn(w, "panelClose")));
        clickOn(w, close);
        QTRY_VERIFY(!nodes->property("visible").toBool());
        QCOMPARE(settings->currentNodeEntry(), -1);
        // A window too short for the whole list: it scrolls, and each row
        // the arrows reach and "关闭" are seen.
        w->resize(480, 340);
        // The rows are looked at only after the window has its new height, or they would be
        // measured in the old, taller one.
        QTRY_COMPARE(w->height(), 340);
        QVERIFY(focusTile(w, "tile-more"));
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(openPanel(w, "nodeDialog"));
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(w, Qt::Key_Down);
            QTRY_VERIFY2(inView(w, w->activeFocusItem()), qPrintable(w->activeFocusItem()->objectName()));
        }
        QCOMPARE(w->activeFocusItem()->objectName(), QStringLiteral("node-2"));
        // The button has to stay in view while the rows scroll; if it scrolled with them, it could
        // be out of reach in a short window.
        QVERIFY((close = shownIn(w, "panelClose")) && inView(w, close));
        save(w, "node-dialog-short");
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!nodes->property("visible").toBool());
        w->resize(480, 780);
        QTRY_COMPARE(w->height(), 780);

        // "清理缓存": a dialog; "取消" by keyboard and by mouse cleans nothing.
        const QString status = settings->status();
        // The status text is remembered above, and compared after both ways of cancelling, because
        // a cleaning would change it.
        QVERIFY(focusTile(w, "tile-cache"));
        QTest::keyClick(w, Qt::Key_Return);
        QObject *cache = nullptr;
        QTRY_VERIFY((cache = openPanel(w, "cacheConfirm")));
        QVERIFY(cache->property("asDialog").toBool());
        QQuickItem *text = shownIn(w, "cacheConfirmText");
        QVERIFY(text);
        // The two sentences, the blank line between them, nothing more.
        QCOMPARE(text->property("lineCount").toInt(), 3);
        save(w, "cache-confirm-narrow");
        QQuickItem *cancel = shownIn(w, "cacheCancelButton");
        QVERIFY(cancel && inView(w, cancel));
        // Allows a few presses, as the test does not fix where in the dialog the keyboard starts.
        for (int i = 0; i < 3 && w->activeFocusItem() != cancel; ++i)
            QTest::keyClick(w, Qt::Key_Tab);
        QCOMPARE(w->activeFocusItem(), cancel);
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(!cache->property("visible").toBool());
        clickOn(w, shownIn(w, "tile-cache"));
        QTRY_VERIFY(openPanel(w, "cacheConfirm"));
        QTRY_VERIFY((cancel = shownIn(w, "cacheCancelButton")));
        clickOn(w, cancel);
        QTRY_VERIFY(!cache->property("visible").toBool());
        QCOMPARE(settings->status(), status);
        QVERIFY(!settings->busy());

        // "外观设置": a sheet here, its chosen row has the keyboard and shows it.
        QVERIFY(focusTile(w, "tile-appearance"));
        QTest::keyClick(w, Qt::Key_Return);
        QObject *appearance = nullptr;
        QTRY_VERIFY((appearance = openPanel(w, "appearancePanel")));
        // At the same width the other two are dialogs, so the form depends on the panel and not
        // only on the window.
        QVERIFY(!appearance->property("asDialog").toBool());
        QQuickItem *row = w->activeFocusItem();
        QCOMPARE(row->property("text").toString(), QStringLiteral("浅色模式"));
        QQuickItem *ring = row->findChild<QQuickItem *>("focusRing");
        QTRY_VERIFY(ring && ring->isVisible());
        save(w, "appearance-sheet-narrow");
        // The rows run system, dark, light from the top: one step up from the light row, where the
        // focus starts, is the dark one.
        QTest::keyClick(w, Qt::Key_Up);
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_COMPARE(opened->app().themeMode(), int(StreamingApp::Dark));
        QTRY_VERIFY(!appearance->property("visible").toBool());
        // Opened by mouse, the same.
        clickOn(w, shownIn(w, "tile-appearance"));
        QTRY_VERIFY(openPanel(w, "appearancePanel"));
        row = w->activeFocusItem();
        QCOMPARE(row->property("text").toString(), QStringLiteral("深色模式"));
        QTRY_VERIFY((ring = row->findChild<QQuickItem *>("focusRing")) && ring->isVisible());
        save(w, "appearance-sheet-narrow-dark");
        // The first child of the rows' parent is the top row, the one that follows the system.
        clickOn(w, row->parentItem()->childItems().value(0));
        QTRY_COMPARE(opened->app().themeMode(), int(StreamingApp::System));
        QTRY_VERIFY(!appearance->property("visible").toBool());
    }

    // At 1280 the tiles take the whole width. "发布页" names each page's
    // address. "恢复服务": an empty field says so and sends nothing; a code
    // that does not work says so and stays; the text goes when the panel
    // closes; the button stays busy while an import runs, also after the
    // panel was closed and opened again; a code that works closes the panel
    // and the window says "恢复成功". By keyboard and by mouse.
    void settingsPanelsSayWhatTheyDo()
    {
        // An API list that takes the connection and never answers holds an
        // import for as long as it stays.
        QTcpServer silent;
        // Listens on a port picked by the system, so it cannot clash with another program. Nothing
        // here ever reads from or writes to a connection.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // Builds a recovery code in the form the client reads: compact JSON with version, type and
        // address list, in URL-safe Base64 behind "STR1:". The addresses decide whether an import
        // hangs or works.
        const auto codeFor = [](const QStringList &lists) {
            const QByteArray payload =
                QJsonDocument(QJsonObject{{"v", 1}, {"type", "streaming_apilist"}, {"api_list", QJsonArray::fromStringList(lists)}})
                    .toJson(QJsonDocument::Compact);
            return QStringLiteral("STR1:") + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding));
        };
        QTemporaryDir data;
        const std::unique_ptr<Client> opened = openForKeyboard(data);
        QVERIFY(opened);
        QQuickWindow *w = opened->window();
        QStringList asked;
        opened->opener().setHandler([&](const QUrl &url) {
            asked << url.toString();
            return true;
        });
        HomeScreenState *state = home(*opened);
        SettingsState *settings = state->settings();
        state->navigation()->selectWide(NavigationState::Settings);
        QTRY_VERIFY(shownIn(w, "tile-more"));
        qreal right = 0;
        for (QQuickItem *tile : itemsNamed(w->contentItem(), "tile-more") + itemsNamed(w->contentItem(), "tile-update")
                                    + itemsNamed(w->contentItem(), "tile-about") + itemsNamed(w->contentItem(), "tile-sync"))
            right = std::max(right, tile->mapToScene(QPointF(tile->width(), 0)).x());
        // Takes the rightmost edge of four tiles, as it depends on the number of columns which one
        // ends a row. At 1280 it has to reach 1259 or more, so only a margin is left.
        QVERIFY2(right >= w->width() - 21, qPrintable(QString::number(right)));
        save(w, "settings-wide");

        // The release pages, each with its address.
        QTRY_VERIFY(settings->releasePages().size() >= 2);
        QVERIFY(focusTile(w, "tile-pages"));
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(openPanel(w, "pagesPanel"));
        QQuickItem *row = w->activeFocusItem();
        // The row shows the address itself, so a person sees where it leads before opening it.
        QCOMPARE(row->property("subtitle").toString(), settings->releasePages().at(0));
        save(w, "release-pages-addresses");
        QTest::keyClick(w, Qt::Key_Down);
        QCOMPARE(w->activeFocusItem()->property("subtitle").toString(), settings->releasePages().at(1));
        QTest::keyClick(w, Qt::Key_Return);
        // The whole list is compared: one press of Return opens the second page once and nothing
        // else.
        QTRY_COMPARE(asked, QStringList{settings->releasePages().at(1)});
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(panelGone(w, "pagesPanel"));

        // Counts the imports that ended: 1 after the code that is no code, 2 after the one that
        // was held, 3 after the one that works. The empty and the blank field must add none.
        QSignalSpy finished(settings, &SettingsState::recoveryFinished);
        QVERIFY(focusTile(w, "tile-recovery"));
        QTest::keyClick(w, Qt::Key_Return);
        QObject *panel = nullptr;
        QTRY_VERIFY((panel = openPanel(w, "recoveryPanel")));
        QQuickItem *field = shownIn(w, "recoveryCode");
        QQuickItem *button = shownIn(w, "recoveryButton");
        QQuickItem *message = w->findChild<QQuickItem *>("recoveryMessage");
        QVERIFY(field && button && message);
        // Empty, by keyboard, then blank, by mouse: nothing is sent.
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Return);
        QVERIFY(message->isVisible());
        QCOMPARE(message->property("text").toString(), QStringLiteral("请先粘贴恢复码"));
        field->setProperty("text", " \n ");
        // The message of the first try is wiped, so that finding it again shows that the click,
        // too, was answered.
        panel->setProperty("message", QString());
        clickOn(w, button);
        QCOMPARE(message->property("text").toString(), QStringLiteral("请先粘贴恢复码"));
        QVERIFY(!settings->recovering());
        QCOMPARE(finished.size(), 0);
        save(w, "recovery-empty");
        // A code that does not work.
        field->setProperty("text", "STR1:nonsense");
        clickOn(w, button);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(message->property("text").toString(), QStringLiteral("恢复失败，请检查恢复码"));
        // The code stays in the field after a failure, so it can be corrected instead of pasted
        // again.
        QCOMPARE(field->property("text").toString(), QStringLiteral("STR1:nonsense"));
        // Closed and opened again: the text is gone.
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(panelGone(w, "recoveryPanel"));
        // A recovery code is not left in the field for whoever opens the panel next.
        QCOMPARE(field->property("text").toString(), QString());
        clickOn(w, shownIn(w, "tile-recovery"));
        QTRY_VERIFY(openPanel(w, "recoveryPanel"));
        QVERIFY(!message->isVisible());
        // An import held by the silent list: busy, also once opened again.
        field->setProperty("text", codeFor({QStringLiteral("http://127.0.0.1:%1/api_list/").arg(silent.serverPort())}));
        clickOn(w, button);
        // The silent list keeps the import in this state, so there is time to close the panel and
        // open it again while it runs.
        QTRY_VERIFY(settings->recovering());
        QVERIFY(button->property("busy").toBool() && !button->isEnabled());
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(panelGone(w, "recoveryPanel"));
        QTRY_COMPARE(w->activeFocusItem()->objectName(), QStringLiteral("tile-recovery"));
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(openPanel(w, "recoveryPanel"));
        QVERIFY(settings->recovering());
        // The state of the button comes from the import and not from the panel; otherwise opening
        // the panel again would allow a second import beside the first.
        QVERIFY(button->property("busy").toBool() && !button->isEnabled());
        save(w, "recovery-busy");
        silent.close(); // the connection it held goes with it
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20'000);
        QVERIFY(!settings->recovering());
        QTRY_VERIFY(button->isEnabled() && !button->property("busy").toBool());
        // A code that works, by keyboard: the panel closes, the window says so.
        field->setProperty("text", codeFor(_service.apiLists()));
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 20'000);
        QVERIFY(finished.last().first().toBool());
        // Nothing is pressed to close the panel: success does that, where the failed code above
        // left it open.
        QTRY_VERIFY(!panel->property("visible").toBool());
        QQuickItem *said = w->findChild<QQuickItem *>("openerMessageText");
        QTRY_COMPARE(said->property("text").toString(), QStringLiteral("恢复成功"));
        QVERIFY(said->isVisible());
        save(w, "recovery-done");
        QCOMPARE(field->property("text").toString(), QString());
        // The import makes the client load again; its requests should end before the client is
        // destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 20'000);
    }

    // After a version check that failed, "关于应用" and the line under the
    // tiles still name the program's version; by keyboard and by mouse.
    void theVersionIsShownAfterAFailedCheck()
    {
        // Spoils only the configuration answer, which the version check needs. The other requests
        // work, so the home page loads as usual and the failure touches the version check alone.
        QVERIFY(_service.addFault("garbage:/api/provide/?ac=config"));
        QTemporaryDir data;
        Client client(preparePreferences(data, "light"), data.path(), _service.apiLists());
        QVERIFY(client.show());
        QQuickWindow *w = client.window();
        w->resize(1280, 800);
        QTRY_VERIFY(home(client));
        // Needs the notice object, so it comes after the wait for the home state, and stands
        // before the wait for the list so that an early signal is counted.
        QSignalSpy checked(home(client)->updateNotice(), &UpdateNotice::checked);
        QTRY_VERIFY_WITH_TIMEOUT(!home(client)->loading() && home(client)->list()->videoCount() > 0, 20'000);
        w->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20'000);
        // Makes sure that the check did fail; had it succeeded, the version shown below would
        // prove nothing.
        QCOMPARE(checked.first().first().toBool(), false);
        HomeScreenState *state = home(client);
        // A failed version check alone must not be shown as a fault of the service.
        QCOMPARE(state->settings()->status(), QStringLiteral("服务正常"));
        state->navigation()->selectWide(NavigationState::Settings);
        QQuickItem *label = nullptr;
        QTRY_VERIFY((label = shownIn(w, "settingsVersionLabel")));
        QCOMPARE(label->property("text").toString(), QStringLiteral("澄舟 1.0.0"));
        QVERIFY(focusTile(w, "tile-about"));
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(openPanel(w, "aboutPanel"));
        QQuickItem *heading = shownIn(w, "aboutHeading");
        QVERIFY(heading);
        QCOMPARE(heading->property("text").toString(), QStringLiteral("澄舟 1.0.0"));
        save(w, "about-after-failed-check");
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(panelGone(w, "aboutPanel"));
        clickOn(w, shownIn(w, "tile-about"));
        QTRY_VERIFY(openPanel(w, "aboutPanel"));
        QCOMPARE(shownIn(w, "aboutHeading")->property("text").toString(), QStringLiteral("澄舟 1.0.0"));
        // The service is shared, so the fault is lifted here for whatever runs next.
        QVERIFY(_service.clearFaults());
        // The garbage the nodes sent is the test's doing.
        warnings().clear();
    }

    // Runs once after the last test. The service is asked to stop and has to end with code 0, so a
    // crash of it during the tests is noticed too.
    void cleanupTestCase() { QCOMPARE(_service.terminate(), 0); }
};

// The application object is created first, as windows, screens and the clipboard need it, and
// destroyed last, after the test object. The return value is Qt Test's count of failures, so 0
// means that the run passed.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ClientScreensTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_client_screens.moc"
