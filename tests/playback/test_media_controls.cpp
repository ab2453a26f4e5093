// The desktop's media controls: an MPRIS2 player on a real (private) session
// bus, driven from outside by gdbus as a desktop panel would, on a session
// with a scripted player.
#include "fake_player.h"
#include "fake_preparer.h"
#include "playback/media_controls.h"
#include "playback/playback_session.h"
#include "services/library/local_library.h"
#include "services/playback/playback_log.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>

namespace {

// Puts the media controls on the session bus for a playback session with a fake player, then acts
// as an outside program towards them. Property reads must follow the state the test feeds into the
// fake, and method calls must turn up in what the fake has recorded. Both go through gdbus(),
// which keeps this process's event loop turning until the command ends. The steps build on each
// other: the controls are attached before the first read, and a duration is reported before the
// seeks.
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The process id keeps two running instances apart on one bus; process 4711 gets a name ending in
// instance4711.
QString service()
{
    return QStringLiteral("org.mpris.MediaPlayer2.chengzhou.instance%1").arg(QCoreApplication::applicationPid());
}

// gdbus, as another program on the bus; the event loop runs meanwhile, so
// that this process answers it.
QString gdbus(const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("gdbus"), arguments);
    QElapsedTimer clock;
    clock.start();
    // waitForFinished() would block the very thread that has to answer the call. After ten seconds
    // the loop gives up, and whatever was printed so far is returned.
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 10'000)
        QTest::qWait(5);
    if (exitCode)
        *exitCode = process.exitCode();
    // gdbus writes its errors to the other stream, so a failed call gives an empty string and
    // fails the comparison.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Whether this process's player has its name on the bus.
bool onTheBus()
{
    // The question goes to the bus itself, so it has an answer even while the player's name is not
    // there.
    return gdbus({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                  "--method", "org.freedesktop.DBus.ListNames"})
        .contains(service());
}

QString call(const QString &method, const QStringList &args = {})
{
    return gdbus(QStringList{"call", "--session", "--dest", service(), "--object-path", kPath, "--method",
                             kPlayer + "." + method} + args);
}

// The answer is GVariant text, a tuple of one holding a variant, so a string property reads
// (<'Stopped'>,) and has to be compared in that form.
QString prop(const QString &name)
{
    return gdbus({"call", "--session", "--dest", service(), "--object-path", kPath, "--method",
                  "org.freedesktop.DBus.Properties.Get", kPlayer, name});
}

} // namespace

class MediaControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { shrinkTime(0.05); }

    void aDesktopPanelDrivesThePlayer()
    {
        TempPrefs prefs;
        LocalLibrary library(*prefs);
        auto fake = std::make_unique<FakePlayer>();
        // The session takes ownership of the fake below; this pointer only watches it and turns
        // null if the player is destroyed.
        QPointer<FakePlayer> player = fake.get();
        PlaybackSession session(std::move(fake), std::make_unique<FakePreparer>(std::make_shared<FakePreparer::Record>()),
                                *prefs, library);
        PlaybackLog::setSink([](const QString &) {});
        VideoSummary video;
        video.id = "v1";
        video.source = "s1";
        video.name = "测试视频";
        video.image = "http://127.0.0.1:9/poster.jpg";
        session.setEpisodes(video, {Episode{"第1集", "http://127.0.0.1:9/a.m3u8"}, Episode{"第2集", "http://127.0.0.1:9/b.m3u8"}});

        // Held by pointer so that the test can end the controls while the session they refer to is
        // still alive.
        auto controls = std::make_unique<MediaControls>(session);
        desktop_media_controls::attach(controls.get());
        // The name is asked for without waiting: it comes a moment later.
        QTRY_VERIFY(onTheBus());
        QCOMPARE(prop("PlaybackStatus"), QStringLiteral("(<'Stopped'>,)"));
        // Identity belongs to the root interface and not to the Player one, so prop() cannot read
        // it.
        QCOMPARE(gdbus({"call", "--session", "--dest", service(), "--object-path", kPath, "--method",
                        "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2", "Identity"}),
                 QStringLiteral("(<'澄舟'>,)"));

        session.open(0);
        QTRY_VERIFY(!player->opened.isEmpty());
        player->reportDuration(600'000);
        QVERIFY(session.mediaReady());
        player->setState({.playing = true, .positionMs = 30'000, .durationMs = 600'000});
        QCOMPARE(prop("PlaybackStatus"), QStringLiteral("(<'Playing'>,)"));
        const QString metadata = prop("Metadata");
        QVERIFY2(metadata.contains("'xesam:title': <'测试视频 · 第1集'>"), qPrintable(metadata));
        // MPRIS counts in microseconds and the player in milliseconds: 600'000 becomes 600000000,
        // and the position of 30'000 becomes 30000000.
        QVERIFY2(metadata.contains("'mpris:length': <int64 600000000>"), qPrintable(metadata));
        QVERIFY2(metadata.contains("'mpris:artUrl': <'http://127.0.0.1:9/poster.jpg'>"), qPrintable(metadata));
        QVERIFY2(metadata.contains("'/org/chengzhou/episode/0'"), qPrintable(metadata));
        QCOMPARE(prop("Position"), QStringLiteral("(<int64 30000000>,)"));
        QCOMPARE(prop("CanGoNext"), QStringLiteral("(<true>,)"));

        // The methods, as a media key or the panel's buttons send them.
        const int pauses = player->pauseCalls;
        call("Pause");
        // Compared with the count taken before, since opening the episode may already have made
        // calls of its own.
        QCOMPARE(player->pauseCalls, pauses + 1);
        player->setState({.playing = false, .positionMs = 30'000, .durationMs = 600'000});
        QCOMPARE(prop("PlaybackStatus"), QStringLiteral("(<'Paused'>,)"));
        const int plays = player->playCalls;
        call("PlayPause");
        QCOMPARE(player->playCalls, plays + 1);
        call("Play");
        QCOMPARE(player->playCalls, plays + 2);
        call("Seek", {"10000000"});
        // Seek is relative: 10 seconds on from the reported 30'000 gives 40'000. SetPosition below
        // is absolute.
        QCOMPARE(player->seeks.last(), 40'000);
        call("SetPosition", {"/org/chengzhou/episode/0", "120000000"});
        QCOMPARE(player->seeks.last(), 120'000);
        // For another track, or past the end, nothing.
        const qsizetype seeks = player->seeks.size();
        call("SetPosition", {"/org/chengzhou/episode/1", "5000000"});
        call("SetPosition", {"/org/chengzhou/episode/0", "900000000"});
        // The first call names episode 1 while 0 is playing, the second asks for 900 seconds of
        // 600. gdbus returns only after the reply, so no wait is needed.
        QCOMPARE(player->seeks.size(), seeks);
        gdbus({"call", "--session", "--dest", service(), "--object-path", kPath, "--method",
               "org.freedesktop.DBus.Properties.Set", kPlayer, "Volume", "<0.5>"});
        // MPRIS volume runs from 0 to 1 and the player's to 100, so 0.5 arrives as 50.
        QCOMPARE(player->volumes.last(), 50.0);
        QCOMPARE(prop("Volume"), QStringLiteral("(<0.5>,)"));
        // A number that is none changes nothing.
        const qsizetype volumes = player->volumes.size();
        // Comparisons with NaN are false, so a plain range check can let it through.
        for (const char *odd : {"<nan>", "<inf>", "<-inf>"})
            gdbus({"call", "--session", "--dest", service(), "--object-path", kPath, "--method",
                   "org.freedesktop.DBus.Properties.Set", kPlayer, "Volume", odd});
        QCOMPARE(player->volumes.size(), volumes);
        QCOMPARE(prop("Volume"), QStringLiteral("(<0.5>,)"));

        call("Next");
        QTRY_COMPARE(session.episodeIndex(), 1);
        QTRY_COMPARE(player->opened.size(), 2);
        player->reportDuration(300'000);
        QVERIFY2(prop("Metadata").contains("'测试视频 · 第2集'"), qPrintable(prop("Metadata")));
        // Episode index 1 is the last of two, so there is no next one.
        QCOMPARE(prop("CanGoNext"), QStringLiteral("(<false>,)"));

        // The screen closes: the player leaves the bus.
        controls.reset();
        QTRY_VERIFY(!onTheBus());
        PlaybackLog::setSink({});
    }
};

QTEST_GUILESS_MAIN(MediaControlsTest)
#include "test_media_controls.moc"
