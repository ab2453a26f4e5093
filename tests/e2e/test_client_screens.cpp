// The real client window against the demo service, under an X server in
// memory: every main screen is drawn, checked and saved as a test artefact.
#include "app/client.h"
#include "demo_service_process.h"
#include "screens/home/home_screen_state.h"
#include "test_env.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <functional>
#include <utility>
#include <vector>

namespace {

// A normal session prints no warning: every Qt or QML warning of the client
// fails the test that caused it.
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The X server in memory runs without a session: not the client's doing.
    if (type != QtDebugMsg && type != QtInfoMsg && !message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        g_warnings << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QString preparePreferences(const QTemporaryDir &dir, const QString &theme)
{
    const QString path = dir.filePath("preferences.json");
    PreferencesStore prefs(path);
    prefs.setString("streaming.theme.mode", theme);
    return path;
}

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

class ClientScreensTest : public QObject
{
    Q_OBJECT

    DemoServiceProcess _service;
    QString _artefacts = QStringLiteral(ARTEFACTS_DIR);

    QImage save(QQuickWindow *window, const QString &name)
    {
        QTest::qWait(600); // animations and late images settle
        const QImage shot = window->grabWindow();
        QDir().mkpath(_artefacts);
        shot.save(QDir(_artefacts).filePath(name + ".png"));
        return shot;
    }

    static HomeScreenState *home(Client &client) { return client.window()->findChild<HomeScreenState *>(); }

    static void waitForGrid(Client &client)
    {
        QTRY_VERIFY_WITH_TIMEOUT(home(client) && !home(client)->loading() && home(client)->list()->videoCount() > 0, 20'000);
        // Posters come from the demo service's fast node in a moment.
        QTest::qWait(2500);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(_service.start(&error), qPrintable(error));
        Client::prepareProcess();
        g_previousHandler = qInstallMessageHandler(recordWarnings);
    }

    void init() { g_warnings.clear(); }
    void cleanup()
    {
        const QStringList seen = std::exchange(g_warnings, {});
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }

    void homeInBothThemesAndWidths_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QSize>("size");
        QTest::newRow("home-wide-light") << "light" << QSize(1280, 800);
        QTest::newRow("home-wide-dark") << "dark" << QSize(1280, 800);
        QTest::newRow("home-narrow-light") << "light" << QSize(600, 900);
        QTest::newRow("home-narrow-dark") << "dark" << QSize(600, 900);
    }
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
        QCOMPARE(shot.size() / shot.devicePixelRatio(), size);
        QVERIFY(distinctColours(shot) > 200);
        const QColor corner = shot.pixelColor(shot.width() - 2, shot.height() / 2);
        QCOMPARE(corner.lightness() < 128, theme == "dark");
    }

    void destinationsAndDialogs()
    {
        QTemporaryDir data;
        Client client(preparePreferences(data, "light"), data.path(), _service.apiLists());
        QVERIFY(client.show());
        client.window()->resize(1280, 800);
        waitForGrid(client);
        HomeScreenState *state = home(client);

        state->navigation()->selectWide(NavigationState::Categories);
        QVERIFY(distinctColours(save(client.window(), "categories")) > 20);

        state->openCategory("电影");
        QTRY_VERIFY(!state->loading() && state->list()->pageCount() > 1);
        QTest::qWait(2000);
        save(client.window(), "category-page");

        state->navigation()->selectWide(NavigationState::Settings);
        save(client.window(), "settings");

        QObject *settings = client.window()->findChild<QObject *>("settingsPane");
        QVERIFY(settings);
        QMetaObject::invokeMethod(settings, "activate", Q_ARG(QVariant, "more"));
        save(client.window(), "node-dialog");
        for (QObject *dialog : client.window()->findChildren<QObject *>("nodeDialog"))
            QMetaObject::invokeMethod(dialog, "close");

        client.window()->resize(600, 900);
        state->navigation()->selectNarrow(3);
        QMetaObject::invokeMethod(settings, "activate", Q_ARG(QVariant, "appearance"));
        save(client.window(), "bottom-sheet");
    }

    void upgradeScreen()
    {
        DemoServiceProcess v2({"--api-version", "2"});
        QString error;
        QVERIFY2(v2.start(&error), qPrintable(error));
        QTemporaryDir data;
        Client client(preparePreferences(data, "light"), data.path(), v2.apiLists());
        QVERIFY(client.show());
        client.window()->resize(1280, 800);
        QTRY_VERIFY_WITH_TIMEOUT(home(client) && home(client)->apiMismatch(), 20'000);
        QVERIFY(client.window()->findChild<QQuickItem *>("apiUpgradeScreen"));
        save(client.window(), "upgrade-screen");
        QCOMPARE(v2.terminate(), 0);
    }

    void requiredUpdateDialog()
    {
        DemoServiceProcess forced({"--min-version", "9.0", "--latest-version", "9.1"});
        QString error;
        QVERIFY2(forced.start(&error), qPrintable(error));
        QTemporaryDir data;
        Client client(preparePreferences(data, "light"), data.path(), forced.apiLists());
        QList<QUrl> opened;
        client.opener().setHandler([&](const QUrl &url) { opened << url; });
        QVERIFY(client.show());
        client.window()->resize(1280, 800);
        QTRY_VERIFY_WITH_TIMEOUT(home(client) && home(client)->updateNotice()->requiredVisible(), 20'000);
        save(client.window(), "required-update");
        home(client)->updateNotice()->closeRequired();
        QCOMPARE(opened.size(), 1); // the download page
        QTRY_VERIFY_WITH_TIMEOUT(!home(client)->loading(), 20'000);
        QCOMPARE(forced.terminate(), 0);
    }

    void keyboardWalksTheHomeScreen()
    {
        QTemporaryDir data;
        Client client(preparePreferences(data, "light"), data.path(), _service.apiLists());
        QVERIFY(client.show());
        QQuickWindow *w = client.window();
        w->resize(1280, 800);
        waitForGrid(client);
        w->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QQuickItem *grid = w->findChild<QQuickItem *>("homeGrid");
        QVERIFY(grid);
        const int count = grid->property("count").toInt();
        QVERIFY(count > 10);
        auto focusName = [&] { return w->activeFocusItem() ? w->activeFocusItem()->objectName() : QString(); };
        auto focusType = [&] {
            return w->activeFocusItem() ? QString::fromLatin1(w->activeFocusItem()->metaObject()->className()) : QString();
        };
        auto ringShown = [&] {
            QQuickItem *ring = w->activeFocusItem() ? w->activeFocusItem()->findChild<QQuickItem *>("focusRing") : nullptr;
            return ring && ring->isVisible();
        };

        // From the box through the rail and the source bar to the banners,
        // then every cell of the grid in reading order, then back to the top.
        QTest::keyClick(w, Qt::Key_Tab);
        QVERIFY(focusType().startsWith("TextField"));
        int guard = 0;
        while (!focusName().startsWith("banner-") && ++guard < 20)
            QTest::keyClick(w, Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("banner-0"));
        QVERIFY(ringShown());
        QTest::keyClick(w, Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("banner-1"));
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(w, Qt::Key_Tab);
            QCOMPARE(grid->property("currentIndex").toInt(), i);
            QVERIFY2(ringShown() || focusType().startsWith("AdPosterGridCard"), qPrintable(focusType()));
        }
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
            grid->forceActiveFocus();
            QTest::keyClick(w, Qt::Key_Return);
            QTRY_COMPARE(stack->property("depth").toInt(), 2);
            QTRY_VERIFY(!stack->property("busy").toBool());
            back();
            QTRY_COMPARE(stack->property("depth").toInt(), 1);
            QTRY_VERIFY(!stack->property("busy").toBool());
        }
    }

    void clearButtonKeepsTheSearchBox()
    {
        QTemporaryDir data;
        Client client(preparePreferences(data, "light"), data.path(), _service.apiLists());
        QVERIFY(client.show());
        QQuickWindow *w = client.window();
        w->resize(1280, 800);
        waitForGrid(client);
        w->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_Tab);
        QQuickItem *box = w->activeFocusItem();
        QVERIFY(box && QByteArray(box->metaObject()->className()).startsWith("TextField"));
        for (const char c : {'a', 'b', 'c'})
            QTest::keyClick(w, c);
        QCOMPARE(box->property("text").toString(), QStringLiteral("abc"));
        QTest::qWait(300); // the box widens
        QQuickItem *clear = w->findChild<QQuickItem *>("clearSearchButton");
        QVERIFY(clear && clear->isVisible());
        const QPointF centre = clear->mapToScene(QPointF(clear->width() / 2, clear->height() / 2));
        QTest::mouseClick(w, Qt::LeftButton, {}, centre.toPoint());
        QCOMPARE(box->property("text").toString(), QString());
        QCOMPARE(w->activeFocusItem(), box);
        QVERIFY(home(client)->searchExpanded());
        for (const char c : {'d', 'e'})
            QTest::keyClick(w, c);
        QCOMPARE(box->property("text").toString(), QStringLiteral("de"));
    }

    void cleanupTestCase() { QCOMPARE(_service.terminate(), 0); }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ClientScreensTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_client_screens.moc"
