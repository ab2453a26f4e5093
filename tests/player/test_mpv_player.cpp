// MpvPlayer against real media from the demo service, without a window or a
// sound device (vo=null, ao=null): state, events and the failure texts that
// the error mapper reads.
#include "app/error_output.h"
#include "demo_service_process.h"
#include "player/mpv_library.h"
#include "player/mpv_player.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <clocale>
#include <memory>

namespace {

MpvPlayer::Options headless()
{
    return {{QStringLiteral("vo"), QStringLiteral("null")}, {QStringLiteral("ao"), QStringLiteral("null")}};
}

quint16 refusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when probe goes
}

QByteArray fetch(const QString &url)
{
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    done.wait(10'000);
    return reply->readAll();
}

// Every term must occur (case-insensitive); "a|b" means either.
bool containsAll(const QString &text, const QStringList &terms)
{
    for (const QString &term : terms) {
        const QStringList alternatives = term.split('|');
        if (std::none_of(alternatives.begin(), alternatives.end(),
                         [&](const QString &a) { return text.contains(a, Qt::CaseInsensitive); }))
            return false;
    }
    return true;
}

} // namespace

class MpvPlayerTest : public QObject
{
    Q_OBJECT

    DemoServiceProcess _service;

    QString clip() const { return _service.mediaOrigin() + "/media/ep1/index.m3u8"; }

private slots:
    // Runs first, before any player exists.
    void theLibraryLoadsOnAWorkerWhenAsked()
    {
        QVERIFY(!mpvlib::loaded());
        mpvlib::preload();
        mpvlib::preload();
        // A player made meanwhile says that the library is still being
        // mapped, until the mapping in progress is done.
        MpvPlayer player(nullptr, headless());
        QSignalSpy loaded(&player, &Player::libraryLoaded);
        QSignalSpy started(&player, &MpvPlayer::coreStarted);
        QVERIFY(player.loadingLibrary());
        QTRY_VERIFY_WITH_TIMEOUT(mpvlib::loaded(), 20'000);
        QVERIFY(mpvlib::api());
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 20'000);
        QVERIFY(!player.loadingLibrary());
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 20'000);
        // Once mapped, a new player has nothing to wait for.
        MpvPlayer later(nullptr, headless());
        QVERIFY(!later.loadingLibrary());
    }

    void initTestCase()
    {
        QString error;
        QVERIFY2(_service.start(&error), qPrintable(error));
        MpvPlayer::useCNumericLocale();
    }

    // The application object takes the locale from the environment; on a
    // Chinese desktop libmpv then refuses to start until LC_NUMERIC is "C".
    void startsUnderAChineseLocaleAfterTheHelper()
    {
        const QByteArray savedAll = qgetenv("LC_ALL");
        const QByteArray savedPath = qgetenv("LOCPATH");
        QTemporaryDir locales;
        QString name = QStringLiteral("zh_CN.UTF-8");
        // Compiled into a temporary directory, so nothing is installed.
        const int built = QProcess::execute(QStringLiteral("localedef"),
                                            {"-i", "zh_CN", "-f", "UTF-8", locales.filePath(name)});
        if (built != 0)
            name = QStringLiteral("C.UTF-8");
        qputenv("LOCPATH", locales.path().toUtf8());
        qputenv("LC_ALL", name.toUtf8());
        std::setlocale(LC_ALL, ""); // what QCoreApplication does at start

        QCOMPARE(QString::fromLatin1(std::setlocale(LC_NUMERIC, nullptr)), name);
        if (built == 0) {
            mpv_handle *refused = mpvlib::api()->mpv_create();
            QVERIFY2(!refused, "libmpv accepted a non-C numeric locale");
        } else {
            qInfo("localedef unavailable: checking the helper under C.UTF-8 only");
        }

        MpvPlayer::useCNumericLocale();
        QCOMPARE(QString::fromLatin1(std::setlocale(LC_NUMERIC, nullptr)), QStringLiteral("C"));
        // Text stays in the user's locale; only numbers are C.
        QCOMPARE(QString::fromLatin1(std::setlocale(LC_CTYPE, nullptr)), name);
        {
            MpvPlayer player(nullptr, headless());
            QTRY_VERIFY_WITH_TIMEOUT(player.coreReady(), 20'000);
            QVERIFY(player.handle());
        }

        qputenv("LC_ALL", savedAll);
        if (savedPath.isNull())
            qunsetenv("LOCPATH");
        else
            qputenv("LOCPATH", savedPath);
        std::setlocale(LC_ALL, "");
        MpvPlayer::useCNumericLocale();
    }

    // A player is made at once; its core starts on a worker. What it is
    // told meanwhile waits for the core: the open, the volume, the rate.
    void thePlayerIsMadeAtOnceAndWaitsForItsCore()
    {
        MpvPlayer player(nullptr, headless());
        // The core is handed over through the event loop, never inside the
        // constructor.
        QVERIFY(!player.coreReady());
        QVERIFY(!player.handle());
        QSignalSpy started(&player, &MpvPlayer::coreStarted);
        QVERIFY(player.setVolume(30));
        player.setRate(1.25);
        player.open(clip());
        QVERIFY(player.state().buffering);
        QTRY_VERIFY_WITH_TIMEOUT(player.state().durationMs > 0, 20'000);
        QCOMPARE(started.count(), 1);
        QVERIFY(player.handle());
        QTRY_COMPARE(player.state().volume, 30.0);
        QTRY_COMPARE(player.state().rate, 1.25);
        QTRY_VERIFY(player.state().playing);
        // The subtitle style is the core's own: it took every option.
        QVERIFY2(player.rejectedOptions().isEmpty(), qPrintable(player.rejectedOptions().join(", ")));
    }

    // Gone before its core came: nothing of it is touched, the core goes.
    void aPlayerGoneBeforeItsCoreIsClean()
    {
        for (int i = 0; i < 3; ++i) {
            auto player = std::make_unique<MpvPlayer>(nullptr, headless());
            player->open(clip());
        }
        QTest::qWait(500);
        MpvPlayer survivor(nullptr, headless());
        survivor.open(clip());
        QTRY_VERIFY_WITH_TIMEOUT(survivor.state().durationMs > 0, 20'000);
    }

    void playsPausesSeeksAndCompletes()
    {
        MpvPlayer player(nullptr, headless());
        QSignalSpy playing(&player, &Player::playingChanged);
        QSignalSpy duration(&player, &Player::durationChanged);
        QSignalSpy completed(&player, &Player::completedChanged);
        QSignalSpy volume(&player, &Player::volumeChanged);
        QSignalSpy rate(&player, &Player::rateChanged);
        QSignalSpy errors(&player, &Player::errorOccurred);
        int offThread = 0;
        connect(&player, &Player::positionChanged, this, [&] { offThread += QThread::currentThread() != thread(); },
                Qt::DirectConnection);

        player.open(clip());
        QVERIFY(player.state().buffering); // the spinner shows from the start
        QTRY_VERIFY_WITH_TIMEOUT(player.state().durationMs > 0, 20'000);
        const qint64 length = player.state().durationMs;
        QVERIFY2(qAbs(length - 12'000) < 500, qPrintable(QString::number(length)));
        QCOMPARE(duration.last().at(0).toLongLong(), length);
        QTRY_VERIFY(player.state().playing);
        QTRY_VERIFY_WITH_TIMEOUT(player.state().positionMs > 1'000, 10'000);
        QVERIFY(!player.state().buffering);
        QCOMPARE(playing.last().at(0).toBool(), true);
        // What QML bindings read.
        QCOMPARE(player.property("duration").toLongLong(), player.state().durationMs);
        QCOMPARE(player.property("playing").toBool(), true);

        player.pause();
        QTRY_VERIFY(!player.state().playing);
        QCOMPARE(playing.last().at(0).toBool(), false);
        QTest::qWait(200); // a frame's time already on its way may still land
        const qint64 pausedAt = player.state().positionMs;
        QTest::qWait(500);
        QCOMPARE(player.state().positionMs, pausedAt);

        // Through the invokables, as the controls call them.
        QVERIFY(QMetaObject::invokeMethod(&player, "setVolume", Q_ARG(double, 40)));
        QTRY_COMPARE(player.state().volume, 40.0);
        QCOMPARE(volume.last().at(0).toDouble(), 40.0);
        player.setVolume(250);
        QTRY_COMPARE(player.state().volume, 100.0);
        QVERIFY(QMetaObject::invokeMethod(&player, "setRate", Q_ARG(double, 1.5)));
        QTRY_COMPARE(player.state().rate, 1.5);
        QCOMPARE(rate.last().at(0).toDouble(), 1.5);

        // A seek shows its target at once, so a second step starts from it.
        player.seek(6'000);
        QCOMPARE(player.state().positionMs, 6'000);
        QTest::qWait(500);
        QVERIFY2(qAbs(player.state().positionMs - 6'000) < 500, qPrintable(QString::number(player.state().positionMs)));
        QVERIFY(!player.state().playing);

        player.play();
        QTRY_VERIFY(player.state().playing);
        QTRY_VERIFY_WITH_TIMEOUT(player.state().positionMs > 7'000, 5'000);

        player.seek(length - 700);
        QTRY_VERIFY_WITH_TIMEOUT(player.state().completed, 10'000);
        QCOMPARE(completed.last().at(0).toBool(), true);
        QVERIFY(!player.state().playing);
        QVERIFY(!player.state().buffering);

        // Play after the end starts the episode over.
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.state().playing, 20'000);
        QVERIFY(!player.state().completed);
        QVERIFY(player.state().positionMs < 3'000);
        // The length of the reopened episode arrives on its own, after playing.
        QTRY_VERIFY(qAbs(player.state().durationMs - length) < 500);

        player.stop();
        QVERIFY(!player.state().playing);
        QCOMPARE(player.state().durationMs, 0);
        QTest::qWait(300);
        QVERIFY(!player.state().playing);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(offThread, 0);
    }

    // Without a sound device the picture plays alone, and its end is the end
    // of the episode, not a failure.
    void aMissingSoundDeviceDoesNotSpoilTheEnd()
    {
        QTemporaryDir dir;
        MpvPlayer player(nullptr, {{QStringLiteral("vo"), QStringLiteral("null")},
                                   {QStringLiteral("ao"), QStringLiteral("pcm")},
                                   {QStringLiteral("ao-pcm-file"), dir.filePath("missing/sound.wav")}});
        QSignalSpy errors(&player, &Player::errorOccurred);
        player.open(clip());
        QTRY_VERIFY_WITH_TIMEOUT(player.state().durationMs > 0, 20'000);
        player.seek(player.state().durationMs - 700);
        QTRY_VERIFY_WITH_TIMEOUT(player.state().completed, 10'000);
        QCOMPARE(errors.count(), 0);
    }

    // What the audio stack prints while libmpv looks for a device goes to
    // the log as the program sets it up, never to a terminal, and libmpv's
    // own messages go there too, at their level.
    void theAudioStacksWordsGoToTheLogNotTheTerminal()
    {
        static QMutex lock;
        static QStringList printed;
        static QStringList logged;
        printed.clear();
        logged.clear();
        ErrorOutput errors;
        QVERIFY(errors.active());
        errors.setSink([](const QString &line) {
            QMutexLocker locked(&lock);
            printed << line;
        });
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context,
                                                                    const QString &message) {
            if (context.category && QByteArray(context.category) == "chengzhou.libmpv") {
                QMutexLocker locked(&lock);
                logged << message;
            }
        });
        const auto seen = [](const QStringList &lines, const QString &start, const QString &part) {
            QMutexLocker locked(&lock);
            return std::any_of(lines.begin(), lines.end(),
                               [&](const QString &l) { return l.startsWith(start) && l.contains(part); });
        };
        {
            // ALSA's library prints its errors itself, on standard error.
            MpvPlayer player(nullptr, {{QStringLiteral("vo"), QStringLiteral("null")},
                                       {QStringLiteral("ao"), QStringLiteral("alsa")},
                                       {QStringLiteral("audio-device"), QStringLiteral("alsa/chengzhou-no-such-device")}});
            player.open(clip());
            QTRY_VERIFY_WITH_TIMEOUT(player.state().positionMs > 300, 20'000);
            QTRY_VERIFY_WITH_TIMEOUT(seen(printed, "stderr error: ALSA lib ", "chengzhou-no-such-device"), 10'000);
            QTRY_VERIFY2_WITH_TIMEOUT(seen(logged, "error [ao/alsa]", "Playback open error"), qPrintable(logged.join('\n')), 10'000);
        }
        qInstallMessageHandler(previous);
        // A program started meanwhile (a browser opened for a link) keeps
        // the pipe as its standard error and outlives the capture: ending it
        // does not wait for that program.
        qint64 child = 0;
        QElapsedTimer ending;
        {
            ErrorOutput again;
            QVERIFY(again.active());
            QVERIFY(QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("30")}, {}, &child));
            ending.start();
        }
        QVERIFY2(ending.elapsed() < 2'000, qPrintable(QString::number(ending.elapsed())));
        QProcess::execute(QStringLiteral("kill"), {QString::number(child)});
        // A line with its level, as other libraries write them.
        QCOMPARE(ErrorOutput::logLine("[W][00310.53] pw.conf | can't load config\n"),
                 QStringLiteral("stderr warning: [W][00310.53] pw.conf | can't load config"));
        QCOMPARE(ErrorOutput::logLine("[E][1.0] pw.context | failed"), QStringLiteral("stderr error: [E][1.0] pw.context | failed"));
        QCOMPARE(ErrorOutput::logLine("[I] x"), QStringLiteral("stderr info: [I] x"));
        QCOMPARE(ErrorOutput::logLine("libEGL warning: DRI2: failed"), QStringLiteral("stderr warning: libEGL warning: DRI2: failed"));
    }

    // A prepared playlist on disk whose segments are on the server plays as one
    // 12-second item, not as a list of 2-second files.
    void playsALocalPlaylistOfRemoteSegments()
    {
        QString text = QString::fromUtf8(fetch(clip()));
        QVERIFY(text.startsWith("#EXTM3U"));
        QStringList lines = text.split('\n');
        for (QString &line : lines) {
            if (!line.isEmpty() && !line.startsWith('#'))
                line = QUrl(clip()).resolved(QUrl(line)).toString();
        }
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("播放 列表.m3u8")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines.join('\n').toUtf8());
        file.close();

        MpvPlayer player(nullptr, headless());
        QSignalSpy errors(&player, &Player::errorOccurred);
        player.open(QUrl::fromLocalFile(file.fileName()).toString());
        QTRY_VERIFY_WITH_TIMEOUT(player.state().durationMs > 0, 20'000);
        QVERIFY2(qAbs(player.state().durationMs - 12'000) < 500, qPrintable(QString::number(player.state().durationMs)));
        QTRY_VERIFY_WITH_TIMEOUT(player.state().positionMs > 500, 10'000);
        QVERIFY(player.state().playing);
        QCOMPARE(errors.count(), 0);
    }

    void reportsTheTransportsWords_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("terms");
        const QString media = _service.mediaOrigin();
        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/x.m3u8").arg(refusedPort())
                                 << QStringList{"connection refused"};
        QTest::newRow("404 playlist") << media + "/media/missing/index.m3u8" << QStringList{"404"};
        QTest::newRow("unresolvable host") << QStringLiteral("http://no-such-host.invalid/x.m3u8")
                                           << QStringList{"resolve|not known|no such host"};
        QTest::newRow("segments 404") << media + "/media/broken/index.m3u8" << QStringList{"segment", "failed|error"};
        QTest::newRow("not media") << media + "/release/" << QStringList{"demux|failed to open"};
    }

    void reportsTheTransportsWords()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, terms);
        MpvPlayer player(nullptr, headless());
        QSignalSpy errors(&player, &Player::errorOccurred);
        player.open(address);
        QVERIFY(errors.wait(30'000));
        const QString text = errors.first().at(0).toString();
        qInfo().noquote() << QTest::currentDataTag() << "->" << text;
        QVERIFY2(containsAll(text, terms), qPrintable(text));
        QVERIFY(!player.state().playing);
        QVERIFY(!player.state().buffering);
        // One failure, one report, even when mpv tried several entries.
        QTest::qWait(1'000);
        QCOMPARE(errors.count(), 1);
    }

    // Switching episodes while the previous one is still failing: only the
    // new one counts.
    void aNewOpenSupersedesAFailingOne()
    {
        MpvPlayer player(nullptr, headless());
        QSignalSpy errors(&player, &Player::errorOccurred);
        player.open(_service.mediaOrigin() + "/media/missing/index.m3u8");
        player.open(clip());
        // Playing and the duration arrive as separate events, in either order.
        QTRY_VERIFY_WITH_TIMEOUT(player.state().playing && player.state().durationMs > 0, 20'000);
        QTest::qWait(1'000);
        QCOMPARE(errors.count(), 0);
    }

    void survivesDestructionAtAnyMoment_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::newRow("opening") << "opening";
        QTest::newRow("playing") << "playing";
        QTest::newRow("failing") << "failing";
    }

    void survivesDestructionAtAnyMoment()
    {
        QFETCH(QString, moment);
        auto player = std::make_unique<MpvPlayer>(nullptr, headless());
        if (moment == QLatin1String("failing")) {
            player->open(_service.mediaOrigin() + "/media/broken/index.m3u8");
            QTest::qWait(50);
        } else {
            player->open(clip());
            if (moment == QLatin1String("playing"))
                QTRY_VERIFY_WITH_TIMEOUT(player->state().positionMs > 500, 20'000);
        }
        player.reset();
        QTest::qWait(300); // queued wakeups for the gone player must be dropped
    }
};

QTEST_GUILESS_MAIN(MpvPlayerTest)
#include "test_mpv_player.moc"
