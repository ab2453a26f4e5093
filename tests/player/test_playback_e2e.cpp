// Playback end to end: what the player reports for real failures becomes the
// code a user should see, and a cleaned upstream playlist plays without its
// inserted advertising segments.
#include "demo_service_process.h"
#include "player/mpv_player.h"
#include "services/hls/hls_prepare_service.h"
#include "services/playback/playback_error_mapper.h"
#include "fake_server.h"
#include "test_env.h"

#include <QRegularExpression>
#include <QSignalSpy>

namespace {

// Null video and audio outputs let libmpv open, decode and time a stream with no window or sound
// device, which the GUI-less main at the end of the file relies on.
MpvPlayer::Options headless()
{
    return {{QStringLiteral("vo"), QStringLiteral("null")}, {QStringLiteral("ao"), QStringLiteral("null")}};
}

} // namespace

// One service process serves every case, from initTestCase to cleanupTestCase, while each case
// builds its own player. Checks on the access log therefore filter by paths that belong to the
// episode under test.
class PlaybackE2eTest : public QObject
{
    Q_OBJECT

    DemoServiceProcess _service;

private slots:
    void initTestCase()
    {
        // libmpv refuses to create a core unless LC_NUMERIC is "C", so this comes before the first
        // player.
        MpvPlayer::useCNumericLocale();
        QString error;
        // A failure here makes Qt Test skip all the cases, since none can run without the service.
        QVERIFY2(_service.start(&error), qPrintable(error));
    }

    // Each row pairs an address with the codes accepted for it; two codes mean that either one
    // passes.
    void realFailuresMapToTheirCodes_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("codes");
        const QString media = _service.mediaOrigin();
        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/x.m3u8").arg(unusedPort()) << QStringList{"P206"};
        QTest::newRow("404 playlist") << media + "/media/missing/index.m3u8" << QStringList{"P220"};
        // The .invalid top-level domain is reserved and never resolves, so the row needs no
        // network.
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
        // Failures arrive through the event loop, so the test spins it until the first one is
        // reported.
        QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 1, 30'000);
        const QString text = errors.first().first().toString();
        // The mapper gets the player's own text, not an invented sample, plus the host taken from
        // the address.
        const PlaybackFailure f = PlaybackErrorMapper::fromNative(text, 1, QUrl(address).host(), "media_open");
        QVERIFY2(codes.contains(f.code), qPrintable(f.code + " from " + text));
    }

    void cleanedEmbedEpisodePlaysWithoutAdvertising()
    {
        QTemporaryDir tmp;
        HlsPrepareService hls(tmp.path());
        const HlsPreparedMedia media = sync(hls.prepare(_service.mediaOrigin() + "/embed/r-ep1/index.m3u8"));
        QVERIFY(media.local);
        // Comparing against an optional makes a missing status fail as well as a different one.
        QCOMPARE(media.status, std::optional<int>(302));

        MpvPlayer player(nullptr, headless());
        QSignalSpy errors(&player, &Player::errorOccurred);
        player.open(media.url);
        // The duration stays at zero until the stream has loaded, so it is awaited before being
        // compared.
        QTRY_VERIFY_WITH_TIMEOUT(player.state().durationMs > 0, 20'000);
        // Six 2-second segments of the episode, none of the advertisement.
        QVERIFY2(qAbs(player.state().durationMs - 12'000) < 500, qPrintable(QString::number(player.state().durationMs)));
        QTRY_VERIFY_WITH_TIMEOUT(player.state().positionMs > 1'000, 10'000);
        QCOMPARE(errors.count(), 0);

        const QStringList seen = _service.accessLog();
        // Seeing episode segments in the log gives the next check its meaning: an empty log would
        // also contain no advertising.
        QVERIFY(!seen.filter("/media/ep1-enc/seg").isEmpty());
        QVERIFY2(seen.filter("/media/ad/").isEmpty(), qPrintable(seen.filter("/media/ad/").join(", ")));
        hls.dispose();
        // The prepared playlist is a local file, and dispose() must leave none behind.
        QVERIFY(!QFile::exists(QUrl(media.url).toLocalFile()));
    }

    // The common encrypted shape: keys without IV, so the player derives each
    // IV from the media sequence number, which removing the advertising
    // renumbers; the second advertisement carries the only tag of key 2.
    void cleanedKeyedEpisodePlaysThroughDecrypted()
    {
        QTemporaryDir tmp;
        HlsPrepareService hls(tmp.path());
        const HlsPreparedMedia media = sync(hls.prepare(_service.mediaOrigin() + "/embed/k-ep1/index.m3u8"));
        QVERIFY(media.local);
        QFile file(QUrl(media.url).toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString playlist = QString::fromUtf8(file.readAll());

        // Read it as a player does. The demo names every segment after its
        // sequence number upstream, which was the IV it was encrypted with;
        // key 2 took over from sequence number 4.
        static const QRegularExpression ivAttr(QStringLiteral(",IV=0x([0-9a-fA-F]{32})"));
        static const QRegularExpression keyUri(QStringLiteral("URI=\"[^\"]*/(key[12])\\.bin\""));
        static const QRegularExpression upstreamNumber(QStringLiteral("/seg(\\d+)\\.ts$"));
        // Zero is also the HLS default when a playlist has no media sequence tag.
        quint64 sequence = 0;
        QString key;
        std::optional<quint64> iv;
        int segments = 0;
        for (const QString &line : playlist.split('\n')) {
            if (line.startsWith("#EXT-X-MEDIA-SEQUENCE:")) {
                // The tag name with its colon is 22 characters long, so the number starts there.
                sequence = line.mid(22).toULongLong();
            } else if (line.startsWith("#EXT-X-KEY:")) {
                key = keyUri.match(line).captured(1);
                const QRegularExpressionMatch m = ivAttr.match(line);
                // The last 16 hex digits are the low 64 bits of the IV, enough for a sequence
                // number. A key tag without an IV clears the earlier one, so the following
                // segments fall back to their sequence number.
                iv = m.hasMatch() ? std::optional<quint64>(m.captured(1).right(16).toULongLong(nullptr, 16)) : std::nullopt;
            } else if (!line.startsWith('#')) {
                QVERIFY2(!line.contains("-keyed-ad/"), qPrintable(line));
                const quint64 original = upstreamNumber.match(line).captured(1).toULongLong();
                // For example, seg5.ts now standing at sequence 3 passes only if its key tag gives
                // an IV ending in 05.
                QCOMPARE(iv.value_or(sequence), original);
                QCOMPARE(key, original < 4 ? QStringLiteral("key1") : QStringLiteral("key2"));
                // Only segments advance the number; tags do not.
                ++sequence;
                ++segments;
            }
        }
        QCOMPARE(segments, 6);

        MpvPlayer player(nullptr, headless());
        QSignalSpy errors(&player, &Player::errorOccurred);
        player.setRate(4.0); // twelve seconds of episode in about three
        player.open(media.url);
        QTRY_VERIFY_WITH_TIMEOUT(player.state().durationMs > 0, 20'000);
        QVERIFY2(qAbs(player.state().durationMs - 12'000) < 500, qPrintable(QString::number(player.state().durationMs)));
        // Playing to the end makes the player go through both keys, not just the first segments.
        QTRY_VERIFY_WITH_TIMEOUT(player.state().completed, 30'000);
        QCOMPARE(errors.count(), 0);
        // Stricter than the error count: the core must have logged nothing either.
        QVERIFY2(player.coreLog().isEmpty(), qPrintable(player.coreLog().join('\n')));

        const QStringList seen = _service.accessLog();
        QStringList fetched = seen.filter("/media/ep1-keyed/seg");
        // A segment may be requested more than once, so distinct log entries are counted.
        fetched.removeDuplicates();
        QCOMPARE(fetched.size(), 6);
        // Fetching key 2 shows that its tag outlived the advertisement that carried it.
        QVERIFY(!seen.filter("/upstream/ep1/keyed/key2.bin").isEmpty());
        QVERIFY2(seen.filter("-keyed-ad/").isEmpty(), qPrintable(seen.filter("-keyed-ad/").join(", ")));
    }

    void cleanupTestCase() { QCOMPARE(_service.terminate(), 0); }
};

QTEST_GUILESS_MAIN(PlaybackE2eTest)
#include "test_playback_e2e.moc"
