// ScreenAwake against a screen saver on a private session bus (the test runs
// under dbus-run-session), driven by a scripted player.
#include "fake_player.h"
#include "player/screen_awake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>
#include <memory>

// Answers the calls a desktop's screen saver gets, and remembers the
// inhibitions still in force.
class ScreenSaverService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QList<uint> active;
    QStringList applications;

public slots:
    uint Inhibit(const QString &application, const QString &)
    {
        applications << application;
        active << ++_next;
        return _next;
    }
    void UnInhibit(uint cookie) { active.removeOne(cookie); }

private:
    uint _next = 40;
};

class ScreenAwakeTest : public QObject
{
    Q_OBJECT

    ScreenSaverService _saver;
    QDBusConnection _service{QString()};

private slots:
    void initTestCase()
    {
        // Only a bus of its own: a desktop's real screen saver must not be
        // replaced by this one.
        if (qEnvironmentVariableIsEmpty("PRIVATE_SESSION_BUS") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no private session bus (dbus-run-session is not installed)");
        _service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("screensaver"));
        QVERIFY(_service.isConnected());
        QVERIFY(_service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &_saver,
                                        QDBusConnection::ExportAllSlots));
    }

    void init()
    {
        QVERIFY(_service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        _saver.active.clear();
        _saver.applications.clear();
    }

    // Steps: "+" playing, "-" not playing, "w" wait for the screen saver to
    // catch up, "d" destroy the guard; then the inhibitions left in force.
    void followsThePlayer_data()
    {
        QTest::addColumn<bool>("playingAtStart");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("left");
        QTest::newRow("plays") << false << "+" << 1;
        QTest::newRow("plays then pauses") << false << "+w-" << 0;
        QTest::newRow("already playing") << true << "" << 1;
        QTest::newRow("flaps before the answer, ends paused") << false << "+-+-" << 0;
        QTest::newRow("flaps before the answer, ends playing") << false << "+-+" << 1;
        QTest::newRow("pauses and plays again") << false << "+w-w+" << 1;
        QTest::newRow("destroyed while playing") << false << "+wd" << 0;
        QTest::newRow("destroyed before the answer") << false << "+d" << 0;
    }

    void followsThePlayer()
    {
        QFETCH(bool, playingAtStart);
        QFETCH(QString, steps);
        QFETCH(int, left);
        FakePlayer player;
        player.reportPlaying(playingAtStart);
        auto awake = std::make_unique<ScreenAwake>(player);
        bool playing = playingAtStart;
        for (const QChar step : steps) {
            if (step == '+' || step == '-') {
                playing = step == '+';
                player.reportPlaying(playing);
                QCOMPARE(awake->held(), playing);
            } else if (step == 'w') {
                QTRY_COMPARE(_saver.active.size(), playing ? 1 : 0);
            } else if (step == 'd') {
                awake.reset();
            }
        }
        QTRY_COMPARE(_saver.active.size(), left);
        QTest::qWait(200); // nothing late changes it
        QCOMPARE(_saver.active.size(), left);
        if (!_saver.applications.isEmpty())
            QCOMPARE(_saver.applications.first(), QStringLiteral("澄舟"));
    }

    void doesNothingWithoutAScreenSaver()
    {
        QVERIFY(_service.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver")));
        FakePlayer player;
        ScreenAwake awake(player);
        player.reportPlaying(true);
        QVERIFY(awake.held());
        QTest::qWait(200);
        player.reportPlaying(false);
        QVERIFY(!awake.held());
        QVERIFY(_saver.applications.isEmpty());
    }
};

QTEST_GUILESS_MAIN(ScreenAwakeTest)
#include "test_screen_awake.moc"
