// Playback end to end: what the player reports for real failures becomes the
// code a user should see, and a cleaned upstream playlist plays without its
// inserted advertising segments.
#include "demo_service_process.h"
#include "player/mpv_player.h"
#include "services/hls/hls_prepare_service.h"
#include "services/playback/playback_error_mapper.h"
#include "fake_server.h"
#include "test_env.h"

#include <QSignalSpy>

namespace {

MpvPlayer::Options headless()
{
    return {{QStringLiteral("vo"), QStringLiteral("null")}, {QStringLiteral("ao"), QStringLiteral("null")}};
}

} // namespace

class PlaybackE2eTest : public QObject
{
    Q_OBJECT

    DemoServiceProcess _service;

private slots:
    void initTestCase()
    {
        MpvPlayer::useCNumericLocale();
        QString error;
        QVERIFY2(_service.start(&error), qPrintable(error));
    }

    void realFailuresMapToTheirCodes_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("codes");
        const QString media = _service.mediaOrigin();
        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/x.m3u8").arg(unusedPort()) << QStringList{"P206"};
        QTest::newRow("404 playlist") << media + "/media/missing/index.m3u8" << QStringList{"P220"};
        QTest::newRow("unresolvable host") << QStringLiteral("http://no-such-host.invalid/x.m3u8") << QStringList{"P201"};
        QTest::newRow("segments 404") << media + "/media/broken/index.m3u8" << QStringList{"P312", "P220"};
        QTest::newRow("not media") << media + "/release/" << QStringList{"P412", "P404"};
    }
    void realFailuresMapToTheirCodes()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, codes);
        MpvPlayer player(nullptr, headless());
        QSignalSpy errors(&player, &Player::errorOccurred);
        player.open(address);
        QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 1, 30'000);
        const QString text = errors.first().first().toString();
        const PlaybackFailure f = PlaybackErrorMapper::fromNative(text, 1, QUrl(address).host(), "media_open");
        QVERIFY2(codes.contains(f.code), qPrintable(f.code + " from " + text));
    }

    void cleanedEmbedEpisodePlaysWithoutAdvertising()
    {
        QTemporaryDir tmp;
        HlsPrepareService hls(tmp.path());
        const HlsPreparedMedia media = sync(hls.prepare(_service.mediaOrigin() + "/embed/r-ep1/index.m3u8"));
        QVERIFY(media.local);
        QCOMPARE(media.status, std::optional<int>(302));

        MpvPlayer player(nullptr, headless());
        QSignalSpy errors(&player, &Player::errorOccurred);
        player.open(media.url);
        QTRY_VERIFY_WITH_TIMEOUT(player.state().durationMs > 0, 20'000);
        // Six 2-second segments of the episode, none of the advertisement.
        QVERIFY2(qAbs(player.state().durationMs - 12'000) < 500, qPrintable(QString::number(player.state().durationMs)));
        QTRY_VERIFY_WITH_TIMEOUT(player.state().positionMs > 1'000, 10'000);
        QCOMPARE(errors.count(), 0);

        const QStringList seen = _service.accessLog();
        QVERIFY(!seen.filter("/media/ep1-enc/seg").isEmpty());
        QVERIFY2(seen.filter("/media/ad/").isEmpty(), qPrintable(seen.filter("/media/ad/").join(", ")));
        hls.dispose();
        QVERIFY(!QFile::exists(QUrl(media.url).toLocalFile()));
    }

    void cleanupTestCase() { QCOMPARE(_service.terminate(), 0); }
};

QTEST_GUILESS_MAIN(PlaybackE2eTest)
#include "test_playback_e2e.moc"
