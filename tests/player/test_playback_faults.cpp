// Playback when the media host fails in the middle of an episode: the player
// reports a failure that maps to a short code, soon and without freezing the
// event loop, and never claims the episode was played to its end.
#include "demo_service_process.h"
#include "player/mpv_player.h"
#include "services/playback/playback_error_mapper.h"
#include "stall_meter.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QSignalSpy>

class PlaybackFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { MpvPlayer::useCNumericLocale(); }

    void segmentHostDiesMidPlayback()
    {
        DemoServiceProcess service;
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        // libmpv reads a short clip ahead whole within a moment; a read-ahead
        // of a second leaves segments to fetch when the host goes, as the
        // read-ahead limit does in a long episode.
        MpvPlayer player(nullptr, {{QStringLiteral("vo"), QStringLiteral("null")},
                                   {QStringLiteral("ao"), QStringLiteral("null")},
                                   {QStringLiteral("cache"), QStringLiteral("no")},
                                   {QStringLiteral("demuxer-readahead-secs"), QStringLiteral("1")}});
        QSignalSpy errors(&player, &Player::errorOccurred);
        player.open(service.mediaOrigin() + "/media/ep1/index.m3u8");
        QTRY_VERIFY_WITH_TIMEOUT(player.state().positionMs > 1'000, 20'000);

        StallMeter meter;
        QElapsedTimer sinceDeath;
        sinceDeath.start();
        QVERIFY(service.stopListener(QStringLiteral("127.0.0.1:%1").arg(service.port() + 2)));
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty() || player.state().completed, 30'000);
        qInfo("failure reported %lld ms after the host died", sinceDeath.elapsed());
        QVERIFY2(meter.report(QStringLiteral("a segment host dying mid-playback")) < StallMeter::kBoundMs,
                 "the event loop froze");

        QVERIFY2(!errors.isEmpty(), qPrintable("reported as played to the end at "
                                               + QString::number(player.state().positionMs) + " ms of "
                                               + QString::number(player.state().durationMs) + " ms; core log: "
                                               + player.coreLog().join(" | ")));
        const QString text = errors.first().first().toString();
        const PlaybackFailure failure =
            PlaybackErrorMapper::fromNative(text, 1, QStringLiteral("127.0.0.1"), QStringLiteral("playback"));
        qInfo("reported as %s: %s", qPrintable(failure.code), qPrintable(text));
        QVERIFY2(QStringList({"P206", "P207", "P312"}).contains(failure.code), qPrintable(failure.code + " from " + text));
        QVERIFY(!player.state().completed);
    }
};

QTEST_GUILESS_MAIN(PlaybackFaultsTest)
#include "test_playback_faults.moc"
