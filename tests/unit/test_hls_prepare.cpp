// Embed playlist preparation against a fake upstream on loopback: the probe,
// the rewrite and its limits, fetch failures, ending mid-request, and the
// temporary playlists.
#include "core/errors.h"
#include "hls_fixtures.h"
#include "services/hls/ad_segment_filter.h"
#include "services/hls/hls_prepare_service.h"
#include "services/hls/media_playlist.h"
#include "core/private_folder.h"
#include "services/hls/playlist_text.h"
#include "services/playback/playback_log.h"
#include "test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A caller of prepare() that outlives the service, as a screen's coroutine does.
QCoro::Task<> prepareInto(HlsPrepareService *service, QString address,
                          std::shared_ptr<std::optional<HlsPreparedMedia>> result,
                          std::shared_ptr<FailureKind> failure = std::make_shared<FailureKind>())
{
    // The parameters are taken by value, so they live in the coroutine's frame across the wait.
    // The two shared pointers let the test read the outcome after the service is gone. Success
    // fills result and leaves failure alone; a StreamingError leaves result empty and stores its
    // kind.
    try {
        *result = co_await service->prepare(address);
    } catch (const StreamingError &e) {
        *failure = e.kind();
    }
}

} // namespace

class HlsPrepareTest : public QObject
{
    Q_OBJECT

    QTemporaryDir _tmp;

private slots:
    // Qt runs this before each test function and each data row. That puts the time scale back
    // after tests that set their own, 0.01 or 1.0, so no test inherits another's limits. At 0.05
    // an 8 s limit becomes 400 ms.
    void init() { shrinkTime(0.05); }

    // Each row breaks one condition for probing: the scheme, the extension, the embed part of the
    // path, or being an address at all. Such an address comes back unchanged, with no status.
    void addressesThatAreNotProbed_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("ftp") << "ftp://h/embed/x.m3u8";
        // The path ends in .mp4; an m3u8 in the query must not make it count as a playlist.
        QTest::newRow("mp4 with m3u8 in query") << "http://127.0.0.1:1/embed/x.mp4?f=a.m3u8";
        QTest::newRow("no embed") << "http://127.0.0.1:1/media/x.m3u8";
        // The bracket of the IPv6 host is left open, so this does not parse as a URL. It must
        // still come back letter for letter.
        QTest::newRow("garbage") << "http://[::1";
    }

    void addressesThatAreNotProbed()
    {
        QFETCH(QString, address);
        HlsPrepareService service(_tmp.path());
        const HlsPreparedMedia m = sync(service.prepare(address));
        QCOMPARE(m.url, address);
        QVERIFY(!m.local);
        QVERIFY(!m.status);
    }

    void probeAndPlaylistHaveTheirOwnTimeLimits()
    {
        // 8 s for the probe and 15 s for the upstream playlist, shrunk to
        // 80 ms and 150 ms. An answer after 120 ms is too late for the probe
        // and in time for the playlist.
        shrinkTime(0.01);
        FakeServer server;
        LogCapture log;
        const QString film = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\n/f/1.ts\n#EXT-X-ENDLIST\n";
        // The same 120 ms delay is used at both stages. Here it holds back the probe's own answer,
        // while below it holds back the playlist that the probe's redirect leads to.
        server.on("/embed/slow/x.m3u8", playlistReply("#EXTM3U\n").after(120));
        server.on("/embed/late/x.m3u8", redirect("/upstream/late.m3u8"));
        server.on("/upstream/late.m3u8", playlistReply(film).after(120));
        server.on("/embed/later/x.m3u8", redirect("/upstream/later.m3u8"));
        // 300 ms is twice the playlist's shrunk limit of 150 ms, so this one times out after the
        // probe has already succeeded.
        server.on("/upstream/later.m3u8", playlistReply(film).after(300));
        HlsPrepareService service(_tmp.path());

        const QString slow = server.url("/embed/slow/x.m3u8");
        HlsPreparedMedia m = sync(service.prepare(slow));
        // A probe that times out has learnt no upstream, so the caller gets the embed address and
        // no status. The playlist time-out further down falls back to the redirect target instead,
        // because the probe had found it by then.
        QCOMPARE(m.url, slow);
        QVERIFY(!m.status);
        QVERIFY(log.last().contains("probe fallback reason=") && log.last().contains("timeout"));

        m = sync(service.prepare(server.url("/embed/late/x.m3u8")));
        QVERIFY(m.local);

        m = sync(service.prepare(server.url("/embed/later/x.m3u8")));
        QCOMPARE(m.url, server.url("/upstream/later.m3u8"));
        QVERIFY(log.last().contains("client-rewrite fallback reason=") && log.last().contains("timeout"));
    }

    void probeOutcomes()
    {
        FakeServer server;
        LogCapture log;
        // The upper-case extension must be probed as well; the status of 200 checked below can
        // only come from an answer.
        server.on("/embed/ok/A.M3U8", playlistReply("#EXTM3U\n"));
        server.on("/embed/gone/x.m3u8", FakeReply::raw("", "text/plain", 404));
        server.on("/embed/noloc/x.m3u8", redirect(QString()));
        server.on("/embed/ftp/x.m3u8", redirect("ftp://elsewhere/x.m3u8"));
        server.on("/embed/broken/x.m3u8", redirect("/upstream/missing.m3u8", 307));
        HlsPrepareService service(_tmp.path());

        // 200: the server cleaned it; cached, so a second call sends nothing.
        const QString ok = server.url("/embed/ok/A.M3U8");
        HlsPreparedMedia m = sync(service.prepare(ok));
        QCOMPARE(m.url, ok);
        QCOMPARE(m.status, std::optional<int>(200));
        // Matching up to the end of the line fixes that the log names the host and adds nothing of
        // the path after it.
        QVERIFY(log.last().endsWith("[PLAY][HLS_PREPARE] server-rewrite status=200 host=127.0.0.1"));
        sync(service.prepare(ok));
        QCOMPARE(server.count("/embed/ok/A.M3U8"), 1);
        const FakeRequest probe = server.requests().first();
        QCOMPARE(probe.header("User-Agent"), QByteArray("Mozilla/5.0"));

        // Outcomes that are worked out again every time.
        for (const QString path : {"/embed/gone/x.m3u8", "/embed/noloc/x.m3u8", "/embed/ftp/x.m3u8"}) {
            m = sync(service.prepare(server.url(path)));
            QCOMPARE(m.url, server.url(path));
            QVERIFY(!m.local);
            sync(service.prepare(server.url(path)));
            // Two calls make two requests, so these outcomes were not cached. The line after the
            // loop asks for the 404 address a third time.
            QCOMPARE(server.count(path), 2);
        }
        // A 404 is still an answer, so the status is filled although the address is unchanged.
        // Only a probe without an answer leaves the status empty, as with the dead port below.
        QCOMPARE(sync(service.prepare(server.url("/embed/gone/x.m3u8"))).status, std::optional<int>(404));

        // A rewrite that fails falls back to the redirect target, cached.
        m = sync(service.prepare(server.url("/embed/broken/x.m3u8")));
        QCOMPARE(m.url, server.url("/upstream/missing.m3u8"));
        // The status belongs to the probe, here the redirect's 307. The 404 of the playlist behind
        // it shows up only in the log.
        QCOMPARE(m.status, std::optional<int>(307));
        QVERIFY(log.last().contains("client-rewrite fallback reason=HttpException: playlist HTTP 404"));
        sync(service.prepare(server.url("/embed/broken/x.m3u8")));
        QCOMPARE(server.count("/embed/broken/x.m3u8"), 1);

        // The probe itself fails: the address as it was, nothing cached.
        const QString dead = QStringLiteral("http://127.0.0.1:%1/embed/t/x.m3u8").arg(unusedPort());
        // Nothing listens on this port, so the connection itself fails and there is no HTTP status
        // to report.
        m = sync(service.prepare(dead));
        QCOMPARE(m.url, dead);
        QVERIFY(!m.status);
        QVERIFY(log.last().contains("probe fallback reason="));
        // The embed token never shows in clear, whatever the failure's text.
        QVERIFY(!log.lines.join('\n').contains("/embed/t/"));
    }

    void clientRewriteWritesTheCleanedPlaylist()
    {
        FakeServer server;
        LogCapture log;
        // Relative Location, a master with three variants, a key with a relative
        // quoted URI, inserted advertising segments and a nested playlist.
        server.on("/embed/tok123/index.m3u8", redirect("../../up/master.m3u8"));
        // The Location above is resolved against /embed/tok123/index.m3u8: two steps up reach the
        // root, which gives /up/master.m3u8.
        server.on("/up/master.m3u8", playlistReply("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv0/p/index.m3u8\n"
                                         "#EXT-X-STREAM-INF:BANDWIDTH=2\nv1.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=3\nv2.m3u8\n"));
        // The key is relative to this list, so it becomes /up/v0/p/key.bin, while segments with a
        // leading slash start at the host's root. The film runs s0, s1, one advertising segment,
        // s2, and then s3 and s4 from tail.m3u8.
        server.on("/up/v0/p/index.m3u8",
                  playlistReply("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-DISCONTINUITY\n"
                      "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=0x01\n"
                      + segments("/v/a", 2) + "#EXT-X-DISCONTINUITY\n#EXT-X-KEY:METHOD=NONE\n" + segments("http://ads.example/ad/x", 1)
                      + "#EXT-X-DISCONTINUITY\n#EXT-X-KEY:METHOD=AES-128,URI='key.bin',IV=0x01\n" + segments("/v/a", 1, 2)
                      + "tail.m3u8\n#EXT-X-ENDLIST"));
        server.on("/up/v0/p/tail.m3u8", playlistReply("#EXTM3U\n" + segments("/v/a", 2, 3)));

        HlsPrepareService service(_tmp.path());
        const QString address = server.url("/embed/tok123/index.m3u8");
        const HlsPreparedMedia m = sync(service.prepare(address));
        QVERIFY(m.local);
        QCOMPARE(m.status, std::optional<int>(302));
        // With no variant asked for, only the first one's list is fetched; the master's other two
        // are not requested at all.
        QCOMPARE(server.count("/up/v1.m3u8") + server.count("/up/v2.m3u8"), 0);
        // Requests arrive as probe, master, variant, so index 2 is the variant's list. Its Referer
        // is the master that named it.
        QCOMPARE(server.requests().at(2).header("Referer"), server.url("/up/master.m3u8").toUtf8());

        const QString b = server.base();
        // Quotes are made uniform, so the key after the advertising is the one
        // already in force; the nested playlist brings only its segments.
        const QString expected =
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + b + "/up/v0/p/key.bin\",IV=0x01\n"
            "#EXTINF:2.0,\n" + b + "/v/a/s0.ts\n#EXTINF:2.0,\n" + b + "/v/a/s1.ts\n#EXTINF:2.0,\n" + b + "/v/a/s2.ts\n"
            "#EXTINF:2.0,\n" + b + "/v/a/s3.ts\n#EXTINF:2.0,\n" + b + "/v/a/s4.ts\n#EXT-X-ENDLIST";
        // One key line is left and no discontinuity. The advertising took its METHOD=NONE with it,
        // and s0 to s4 then run on under a single key. The end tag comes after the inlined s3 and
        // s4, and the text ends without a line break.
        QCOMPARE(readFile(m.url), expected);
        QVERIFY(log.last().endsWith("client-rewrite status=302 upstream=127.0.0.1"));

        const QString path = QUrl(m.url).toLocalFile();
        // The name's prefix and the directory under the temporary root are also what
        // removeStalePlaylists goes by, so a change to either has to be made there too.
        QVERIFY(QFileInfo(path).fileName().startsWith("playlist_"));
        QVERIFY(path.startsWith(QDir(_tmp.path()).filePath("streaming-client/hls/")));
        // The file holds full upstream addresses, so the group must not be able to read it, nor
        // others to read or write it. The mask picks out those three bits and expects none set.
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), QFile::Permissions());

        // Cached; and dispose deletes every file it wrote.
        QCOMPARE(sync(service.prepare(address)).url, m.url);
        // The count is still 1 after the second prepare(), so the repeated address was answered
        // without a new probe and from the same file.
        QCOMPARE(server.count("/embed/tok123/index.m3u8"), 1);
        service.dispose();
        QVERIFY(!QFile::exists(path));
        QVERIFY(service.files().isEmpty());
    }

    // What a person picks a master's variants by: the height, else the
    // bandwidth; two alike told apart; a tag no address follows left out.
    void variantLabels_data()
    {
        QTest::addColumn<QString>("master");
        QTest::addColumn<QStringList>("labels");
        const QString inf = QStringLiteral("#EXT-X-STREAM-INF:");
        // Attributes are found by name, so RESOLUTION may come before or after BANDWIDTH. Labels
        // keep the order of the master.
        QTest::newRow("heights") << "#EXTM3U\n" + inf + "BANDWIDTH=1400000,RESOLUTION=854x480\na.m3u8\n" + inf
                                        + "RESOLUTION=1280x720,BANDWIDTH=2800000\nb.m3u8\n"
                                 << QStringList{"480P", "720P"};
        // Without a height the bandwidth is the label: 2800000 becomes 2.8M, and 800000, below a
        // million, becomes 800K.
        QTest::newRow("bandwidths") << "#EXTM3U\n" + inf + "BANDWIDTH=2800000\na.m3u8\n" + inf + "BANDWIDTH=800000\nb\n"
                                    << QStringList{"2.8M", "800K"};
        // Both variants would be 720P, so the bandwidth is added to each of them to tell them
        // apart.
        QTest::newRow("one height, two rates")
            << "#EXTM3U\n" + inf + "BANDWIDTH=2800000,RESOLUTION=1280x720\na\n" + inf + "BANDWIDTH=1400000,RESOLUTION=1280x720\nb\n"
            << QStringList{"720P 2.8M", "720P 1.4M"};
        // With neither height nor usable bandwidth a variant is numbered by its place, counting
        // from 1.
        QTest::newRow("nothing to tell them by") << "#EXTM3U\n" + inf + "CODECS=\"avc1\"\na\n" + inf + "\nb\n"
                                                 << QStringList{"清晰度1", "清晰度2"};
        // The first tag is followed by another tag instead of an address, so it is left out and
        // c.m3u8 becomes variant 1. Its quoted value, capital X, blank line and padded address are
        // all accepted. The last one has no usable height or bandwidth and is numbered 2, its
        // place among the variants that are kept.
        QTest::newRow("a tag without its address, odd spelling")
            << "#EXTM3U\n" + inf + "RESOLUTION=640x360\n" + inf + "RESOLUTION=\"1920X1080\"\n\n  c.m3u8  \n" + inf
                   + "RESOLUTION=junk,BANDWIDTH=-5\nd\n"
            << QStringList{"1080P", "清晰度2"};
        // A media playlist has no variant tags, so it gives an empty list and not an error.
        QTest::newRow("not a master") << "#EXTM3U\n#EXTINF:2,\ns.ts\n" << QStringList{};
        QString many = "#EXTM3U\n";
        QStringList first;
        for (int i = 1; i <= 500; ++i) {
            // Heights run from 1 to 500 and do not repeat, so no label needs a bandwidth. For i =
            // 3 the tag says 6x3 and the label is 3P. Only the first kMaxVariants are expected
            // back.
            many += inf + QStringLiteral("RESOLUTION=%1x%2\nv%2.m3u8\n").arg(i * 2).arg(i);
            if (i <= hls::kMaxVariants)
                first << QStringLiteral("%1P").arg(i);
        }
        QTest::newRow("a menu's worth of five hundred") << many << first;
    }
    void variantLabels()
    {
        QFETCH(QString, master);
        QFETCH(QStringList, labels);
        QCOMPARE(hls::variantLabels(hls::variants(master)), labels);
    }

    // Another variant of the same master goes through the same cleaning,
    // apart from the first in the cache; a label the master does not have
    // plays the first; uncleaned, the chosen variant plays from its own list.
    void aChosenVariantIsCleanedLikeTheFirst()
    {
        FakeServer server;
        server.on("/embed/q/index.m3u8", redirect("/up/master.m3u8"));
        // The order 480, 720, 360 is sorted neither way, so the first variant is plainly the first
        // by position and not the one with the best height or rate.
        server.on("/up/master.m3u8", playlistReply("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1400000,RESOLUTION=854x480\n480/i.m3u8\n"
                                                   "#EXT-X-STREAM-INF:BANDWIDTH=2800000,RESOLUTION=1280x720\n720/i.m3u8\n"
                                                   "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\n360/i.m3u8\n"));
        for (const QString height : {"480", "720", "360"}) {
            // Each list is s0 and s1, one advertising segment, then s2 and s3. The height in the
            // path shows which variant a cleaned file came from.
            server.on("/up/" + height + "/i.m3u8",
                      playlistReply("#EXTM3U\n#EXT-X-TARGETDURATION:2\n" + segments("/v/" + height, 2)
                                    + "#EXT-X-DISCONTINUITY\n" + segments("http://ads.example/ad/x", 1)
                                    + "#EXT-X-DISCONTINUITY\n" + segments("/v/" + height, 2, 2) + "#EXT-X-ENDLIST"));
        }
        HlsPrepareService service(_tmp.path());
        const QString address = server.url("/embed/q/index.m3u8");
        const QStringList labels{"480P", "720P", "360P"};

        const HlsPreparedMedia first = sync(service.prepare(address));
        QCOMPARE(first.variants, labels);
        QCOMPARE(first.variant, 0);
        QVERIFY(readFile(first.url).contains("/v/480/s0.ts"));

        const HlsPreparedMedia chosen = sync(service.prepare(address, "720P"));
        QCOMPARE(chosen.variants, labels);
        QCOMPARE(chosen.variant, 1);
        QVERIFY(chosen.local);
        // Both choices start from the same embed address, so the label has to be part of what the
        // cache tells them apart by; otherwise the second call would return the 480P file.
        QVERIFY(chosen.url != first.url);
        const QString text = readFile(chosen.url);
        QVERIFY2(text.contains("/v/720/s0.ts") && text.contains("/v/720/s3.ts"), qPrintable(text));
        QVERIFY2(!text.contains("ads.example") && !text.contains("/v/480/"), qPrintable(text));
        // The uncleaned address is the chosen variant's own list. The master would not hold the
        // player to 720P.
        QCOMPARE(chosen.uncleanedUrl, server.url("/up/720/i.m3u8"));
        QCOMPARE(server.count("/up/360/i.m3u8"), 0);

        QCOMPARE(sync(service.prepare(address, "720P")).url, chosen.url);
        QCOMPARE(server.count("/up/720/i.m3u8"), 1);
        // An unknown label is not an error: the result reports index 0, which is the variant it
        // really plays.
        QCOMPARE(sync(service.prepare(address, "4K")).variant, 0);
    }

    void redirectChains()
    {
        FakeServer server;
        // The probe takes this first redirect itself, so the fetch starts at /r/0 and its count of
        // redirects starts there too.
        server.on("/embed/a/x.m3u8", redirect("/r/0"));
        for (int i = 0; i < 25; ++i)
            server.on(QStringLiteral("/r/%1").arg(i), redirect(QStringLiteral("/r/%1").arg(i + 1)));
        // /r/0 .. /r/19 redirect 20 times, then /r/20 answers.
        server.on("/r/20", playlistReply("#EXTM3U\n" + segments("/v", 2)));
        HlsPrepareService service(_tmp.path());
        QVERIFY(sync(service.prepare(server.url("/embed/a/x.m3u8"))).local);

        server.on("/r/20", redirect("/r/21")); // now a 21st redirect
        // A new embed path is needed: this service has already cached the result for /embed/a and
        // would not follow the chain again.
        server.on("/embed/b/x.m3u8", redirect("/r/0"));
        LogCapture log;
        const HlsPreparedMedia m = sync(service.prepare(server.url("/embed/b/x.m3u8")));
        QVERIFY(!m.local);
        // The fallback is the address the probe was given, /r/0, and not the last hop reached
        // before giving up.
        QCOMPARE(m.url, server.url("/r/0"));
        QVERIFY(log.last().contains("too many redirects"));
    }

    void fetchFailures_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("reason");
        // A body of nothing but white space counts as empty, and a Location of nothing but spaces
        // counts as absent in the next row.
        QTest::newRow("empty") << playlistReply("  \n ") << "empty playlist";
        QTest::newRow("redirect without location") << redirect("  ") << "redirect without Location";
        // A redirect must not turn a web fetch into reading a local file, so the scheme is checked
        // at each hop's target and not only on the first address.
        QTest::newRow("to a file") << redirect("file:///etc/passwd") << "unsupported redirect scheme";
        QTest::newRow("500") << FakeReply::raw("", "text/plain", 500) << "playlist HTTP 500";
        // The bytes FF and FE cannot occur in UTF-8. The decoder must report them; putting
        // replacement characters in their place would let a damaged playlist through.
        QTest::newRow("not utf-8") << FakeReply::raw("#EXTM3U\n\xff\xfe", "application/vnd.apple.mpegurl") << "UTF-8";
        // Only a comment follows the variant tag, so there is no address to go on to, and the
        // check on the finished text is what stops it.
        QTest::newRow("master without variant") << playlistReply("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n# nothing\n")
                                                << "rewritten playlist is not HLS";
    }

    void fetchFailures()
    {
        QFETCH(FakeReply, reply);
        QFETCH(QString, reason);
        FakeServer server;
        server.on("/embed/x/i.m3u8", redirect("/up.m3u8"));
        server.on("/up.m3u8", reply);
        HlsPrepareService service(_tmp.path());
        LogCapture log;
        const HlsPreparedMedia m = sync(service.prepare(server.url("/embed/x/i.m3u8")));
        // In each row the probe has already succeeded, so the fallback is the redirect target. A
        // failed rewrite must also leave no temporary file, which the last check covers.
        QCOMPARE(m.url, server.url("/up.m3u8"));
        QVERIFY2(log.last().contains(reason), qPrintable(log.last()));
        QVERIFY(service.files().isEmpty());
    }

    // Ending the service while an upstream answer is still on its way (the
    // screen closed): the waiting caller is resumed from the event loop with
    // a cancellation, never inside dispose() or the destructor, no fallback
    // is taken or logged, and nothing more is asked for.
    void endingTheServiceMidRequest_data()
    {
        // waitingOn names the request that the server holds back, and so the point in prepare()
        // where the service is ended: at the probe, or deep inside the rewrite.
        QTest::addColumn<QString>("waitingOn");
        QTest::addColumn<bool>("destroy");
        QTest::newRow("probe, dispose") << "/embed/x/i.m3u8" << false;
        QTest::newRow("probe, delete") << "/embed/x/i.m3u8" << true;
        QTest::newRow("nested playlist, dispose") << "/n1.m3u8" << false;
        QTest::newRow("nested playlist, delete") << "/n1.m3u8" << true;
    }

    void endingTheServiceMidRequest()
    {
        QFETCH(QString, waitingOn);
        QFETCH(bool, destroy);
        // At full scale the held answer takes 5 s, which is below the 8 s and 15 s limits.
        timing::setTimeScale(1.0); // no time-out may end the wait first
        FakeServer server;
        server.on("/embed/x/i.m3u8", redirect("/up.m3u8"));
        server.on("/up.m3u8", playlistReply("#EXTM3U\n" + segments("/v", 2) + "n1.m3u8\nn2.m3u8\n"));
        server.on("/n1.m3u8", playlistReply("#EXTM3U\n" + segments("/v", 1, 2)));
        server.on("/n2.m3u8", playlistReply("#EXTM3U\n" + segments("/v", 1, 3)));
        // Setting a path again replaces its reply. For the probe rows this bare playlist is
        // enough, as the answer is not waited for; the nested rows get their segments back just
        // below.
        server.on(waitingOn, playlistReply("#EXTM3U\n").after(5'000));
        if (waitingOn == "/n1.m3u8")
            server.on("/n1.m3u8", playlistReply("#EXTM3U\n" + segments("/v", 1, 2)).after(5'000));

        LogCapture log;
        auto service = std::make_unique<HlsPrepareService>(_tmp.path());
        const QString address = server.url("/embed/x/i.m3u8");
        auto result = std::make_shared<std::optional<HlsPreparedMedia>>();
        auto failure = std::make_shared<FailureKind>(FailureKind::Unspecified);
        QCoro::Task<> caller = prepareInto(service.get(), address, result, failure);
        // Waits until the server has received the request, so the service is known to be suspended
        // on the answer when it is ended.
        QTRY_COMPARE(server.count(waitingOn), 1);
        const qsizetype sent = server.requests().size();
        const qsizetype logged = log.lines.size();

        if (destroy)
            service.reset();
        else
            service->dispose();
        // The event loop has not run since the service was ended, so a caller resumed directly by
        // dispose() or the destructor would already show here.
        QCOMPARE(*failure, FailureKind::Unspecified);

        // This check runs the event loop while it waits, and that is what delivers the
        // cancellation to the caller.
        QTRY_COMPARE(*failure, FailureKind::Cancelled);
        QVERIFY(!result->has_value());
        // Gives a late fallback, log line or request 100 ms to appear before the counts are
        // compared with those taken earlier.
        QTest::qWait(100);
        QCOMPARE(log.lines.size(), logged);
        QCOMPARE(server.requests().size(), sent);
        QCOMPARE(server.count("/n2.m3u8"), 0);
        if (!destroy)
            QVERIFY(service->files().isEmpty());
    }

    // Another user of the computer who makes the playlists' folder first,
    // open to all (to swap a playlist between its writing and the player's
    // read) or closed (to switch the cleaning off), or puts a link there:
    // the folder is not used, the episode plays uncleaned, and the log says
    // why. The other user is a real one (nobody, through setpriv) where the
    // tests run as root; elsewhere the shapes are made by this user.
    void aPlaylistFolderNotThisUsersAloneIsNotUsed_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("why");
        QTest::newRow("open to everyone") << "open" << "open to other users";
        QTest::newRow("a link to a folder of ours") << "link" << "is a link";
        QTest::newRow("hls is a file") << "file" << "is not a folder";
        if (::geteuid() == 0) {
            QTest::newRow("another user's, open") << "other-open" << "belongs to another user";
            QTest::newRow("another user's, closed") << "other-closed" << "belongs to another user";
        } else {
            qInfo("not root: the folders of another user are left out");
        }
    }
    void aPlaylistFolderNotThisUsersAloneIsNotUsed()
    {
        QFETCH(QString, shape);
        QFETCH(QString, why);
        // A shared temporary folder, as /tmp is: everyone may make folders.
        QTemporaryDir shared;
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
        const QString top = QDir(shared.path()).filePath("streaming-client");
        const auto asNobody = [](const QStringList &command) {
            return QProcess::execute("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + command);
        };
        if (shape == "open") {
            QVERIFY(QDir().mkpath(top + "/hls"));
            QVERIFY(::chmod(QFile::encodeName(top).constData(), 0777) == 0);
        } else if (shape == "link") {
            QTemporaryDir elsewhere;
            QVERIFY(QFile::link(elsewhere.path(), top));
        } else if (shape == "file") {
            QVERIFY(QDir().mkpath(top));
            QVERIFY(::chmod(QFile::encodeName(top).constData(), 0700) == 0);
            QFile file(top + "/hls");
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (shape == "other-open") {
            QCOMPARE(asNobody({"mkdir", "-m", "0777", top}), 0);
        } else {
            QCOMPARE(asNobody({"mkdir", "-m", "0700", top}), 0);
        }
        FakeServer server;
        LogCapture log;
        server.on("/embed/t/index.m3u8", redirect("/up/index.m3u8"));
        server.on("/up/index.m3u8", playlistReply("#EXTM3U\n#EXT-X-TARGETDURATION:2\n" + segments("/v/a", 3) + "#EXT-X-ENDLIST"));
        HlsPrepareService service(shared.path());
        const QString address = server.url("/embed/t/index.m3u8");
        const HlsPreparedMedia m = sync(service.prepare(address));
        QVERIFY(!m.local);
        QCOMPARE(m.url, server.url("/up/index.m3u8")); // the upstream, uncleaned
        QVERIFY2(log.last().contains("client-rewrite fallback reason=") && log.last().contains(why), qPrintable(log.last()));
        QVERIFY(service.files().isEmpty());
        // Stale playlists are not looked for there either.
        QCOMPARE(HlsPrepareService::removeStalePlaylists(shared.path(), 0, QDateTime::currentMSecsSinceEpoch() + 1), 0);
    }

    // The folder is made for this user alone: in the session's runtime
    // folder where that is this user's, else in the temporary folder under
    // a name of this user's id.
    void thePlaylistFolderIsThisUsersAlone()
    {
        QTemporaryDir shared;
        HlsPrepareService service(shared.path());
        FakeServer server;
        server.on("/embed/t/index.m3u8", redirect("/up/index.m3u8"));
        server.on("/up/index.m3u8", playlistReply("#EXTM3U\n#EXT-X-TARGETDURATION:2\n" + segments("/v/a", 3) + "#EXT-X-ENDLIST"));
        QVERIFY(sync(service.prepare(server.url("/embed/t/index.m3u8"))).local);
        for (const QString &folder : {QDir(shared.path()).filePath("streaming-client"), service.directory()}) {
            struct stat info = {};
            QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
            QCOMPARE(int(info.st_mode & 0777), 0700);
            QCOMPARE(info.st_uid, ::geteuid());
        }

        const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QCOMPARE(HlsPrepareService().directory(), QDir(runtime.path()).filePath("streaming-client/hls"));
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0755) == 0);
        QCOMPARE(HlsPrepareService().directory(),
                 QDir(QDir::tempPath()).filePath(QStringLiteral("streaming-client-%1/hls").arg(::geteuid())));
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    }

    // A crash leaves its temporary playlists behind: at the next start the
    // ones older than a day go, and nothing but those.
    void playlistsLeftByAnEarlierRunGo()
    {
        QTemporaryDir root;
        HlsPrepareService service(root.path());
        QCOMPARE(private_folder::ensure(service.directory(), 2), QString());
        const QDir dir(service.directory());
        const QDateTime now = QDateTime::currentDateTime();
        const auto make = [&](const QString &name, qint64 ageHours) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#EXTM3U\n");
            f.flush(); // before the time is set, or closing moves it
            QVERIFY(f.setFileTime(now.addSecs(-ageHours * 3600), QFileDevice::FileModificationTime));
        };
        make("playlist_1700000000000000.m3u8", 30);  // old, ours: goes
        make("playlist_1800000000000000.m3u8", 2);   // recent, ours: stays
        make("playlist_x.m3u8", 30);                 // not our name: stays
        make("notes.txt", 30);                       // not ours: stays
        QFile outside(root.filePath("target.m3u8"));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        // A link with our name, to a file elsewhere: neither goes.
        QVERIFY(QFile::link(root.filePath("target.m3u8"), dir.filePath("playlist_1600000000000000.m3u8")));
        QCOMPARE(HlsPrepareService::removeStalePlaylists(root.path(), 24LL * 3600 * 1000, now.toMSecsSinceEpoch()), 1);
        QStringList left = dir.entryList(QDir::Files | QDir::System);
        left.sort();
        QCOMPARE(left, QStringList({"notes.txt", "playlist_1600000000000000.m3u8", "playlist_1800000000000000.m3u8",
                                    "playlist_x.m3u8"}));
        QVERIFY(QFile::exists(root.filePath("target.m3u8")));
    }

    // Inside a media playlist, things that cannot be used are dropped one by one and the rest is
    // kept: a file: segment, a nested playlist that answers 404, and one that leads back to
    // itself. None of them makes the rewrite fail.
    void nestedCyclesAndNonWebAddressesAreDropped()
    {
        FakeServer server;
        server.on("/a.m3u8", playlistReply("#EXTM3U\n" + segments("/v", 2) + "b.m3u8\n"));
        server.on("/b.m3u8", playlistReply("#EXTM3U\n" + segments("/v", 1, 5) + "a.m3u8\n"));
        HlsPrepareService service(_tmp.path());
        const QString text = sync(service.processPlaylist(
            "#EXTM3U\n#EXTINF:2,\n/v/s9.ts\n#EXTINF:2,\n#EXT-X-BYTERANGE:100@0\nfile:///etc/shadow\na.m3u8\nmissing.m3u8\n",
            QUrl(server.url("/"))));
        QVERIFY(!text.contains("file:"));
        // The dropped segment took its own tags with it.
        QCOMPARE(text.count("#EXTINF"), text.count(".ts"));
        QVERIFY(!text.contains("#EXT-X-BYTERANGE"));
        QCOMPARE(server.count("/a.m3u8"), 2); // once from here, once from b (the second copy stops the cycle)
        QCOMPARE(server.count("/b.m3u8"), 1);
        // The second copy of a.m3u8 is fetched but adds nothing, so its segments appear once.
        QCOMPARE(text.count("/v/s0.ts"), 1);
        QVERIFY(text.contains(server.base() + "/v/s5.ts"));
        QVERIFY(text.contains(server.base() + "/v/s9.ts"));
    }

    // A nested playlist contributes its segments and their tags only; the
    // parent's key and map are back in force after it.
    void nestedPlaylistsInlineOnlyTheirSegments()
    {
        FakeServer server;
        const QString k1 = "#EXT-X-KEY:METHOD=AES-128,URI=\"" + server.url("/k1") + "\",IV=0x1";
        // The version, target duration, sequence number and end tag must not reach the parent. The
        // sequence number still matters: this key has no IV, and HLS then takes the segment's
        // number as IV, which inlining would change.
        server.on("/n.m3u8", playlistReply("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:9\n#EXT-X-MEDIA-SEQUENCE:40\n"
                                           "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n" + segments("/v", 2, 2) + "#EXT-X-ENDLIST\n"));
        server.on("/clear.m3u8", playlistReply("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k2\",IV=0x2\n" + segments("/v", 1, 2)));
        server.on("/fmp4.m3u8", playlistReply("#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n" + segments("/v", 1, 2)));
        HlsPrepareService service(_tmp.path());
        auto process = [&](const QString &text) { return sync(service.processPlaylist(text, QUrl(server.url("/")))); };

        const QString k2iv = "#EXT-X-KEY:METHOD=AES-128,URI=\"" + server.url("/k2") + "\",IV=0x%1";
        // The IV is written out as 32 hex digits, 128 bits. The nested list starts at 40, so s2
        // gets a value ending in 28 and s3 one ending in 29.
        auto iv = [&](int n) { return k2iv.arg(n, 32, 16, QLatin1Char('0')); };
        // A key line is written between the duration and the address it first applies to. k1 is
        // stated again before s4, since otherwise the player would go on using k2 for the parent's
        // segments.
        QCOMPARE(process("#EXTM3U\n#EXT-X-TARGETDURATION:2\n" + k1 + "\n" + segments("/v", 2) + "n.m3u8\n"
                         + segments("/v", 1, 4) + "#EXT-X-ENDLIST"),
                 "#EXTM3U\n#EXT-X-TARGETDURATION:2\n" + k1 + "\n" + segments(server.base() + "/v", 2) + "#EXTINF:2.0,\n"
                     + iv(40) + "\n" + server.url("/v/s2.ts") + "\n#EXTINF:2.0,\n" + iv(41) + "\n" + server.url("/v/s3.ts")
                     + "\n#EXTINF:2.0,\n" + k1 + "\n" + server.url("/v/s4.ts") + "\n#EXT-X-ENDLIST");

        // A parent without a key goes back to clear segments.
        const QString afterClear = process("#EXTM3U\n" + segments("/v", 2) + "clear.m3u8\n" + segments("/v", 1, 3));
        QCOMPARE(afterClear.count("#EXTM3U"), 1);
        // Without METHOD=NONE before s3 the player would try to decrypt the parent's clear segment
        // with the nested list's key.
        QVERIFY2(afterClear.endsWith("#EXT-X-KEY:METHOD=NONE\n" + server.url("/v/s3.ts")), qPrintable(afterClear));

        // A map cannot be taken back: the parent's own segments after a nested
        // map make the rewrite give up.
        QVERIFY(process("#EXTM3U\n" + segments("/v", 2) + "fmp4.m3u8\n").contains("init.mp4"));
        QVERIFY_THROWS_EXCEPTION(hls::RewriteAbandoned,
                                 process("#EXTM3U\n" + segments("/v", 2) + "fmp4.m3u8\n" + segments("/v", 1, 3)));
    }

    // A server that nests without end, fans out or answers slowly cannot keep
    // the rewrite busy: each ends in the fallback with its reason.
    void nestingAndTimeHaveLimits_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("reason");
        // Deep and slow chain each answer to the next, up to 40 levels against a limit of 5. Wide
        // puts 40 nested playlists into one answer against a limit of 20. The reason for slow
        // gives the limit unshrunk, 30000 ms.
        QTest::newRow("deep") << "deep" << "playlists nested deeper than 5";
        QTest::newRow("wide") << "wide" << "more than 20 nested playlists";
        QTest::newRow("slow") << "slow" << "rewrite ran past 30000 ms";
    }

    void nestingAndTimeHaveLimits()
    {
        QFETCH(QString, shape);
        QFETCH(QString, reason);
        shrinkTime(0.01); // the 30 s limit becomes 300 ms
        FakeServer server;
        server.on("/embed/x/i.m3u8", redirect("/n/0.m3u8"));
        QString wide = "#EXTM3U\n";
        for (int k = 0; k < 40; ++k) {
            // Every answer differs, so no cycle stops it.
            QString text = "#EXTM3U\n" + segments("/v", 1, k);
            if (shape == "deep" || shape == "slow")
                text += QStringLiteral("%1.m3u8\n").arg(k + 1);
            FakeReply reply = playlistReply(text);
            // 100 ms is within the single fetch's limit of 150 ms, so no fetch times out by
            // itself. Three such answers use up the 300 ms for the whole rewrite, before the depth
            // limit of 5 is reached.
            if (shape == "slow" && k > 0)
                reply.after(100);
            server.on(QStringLiteral("/n/%1.m3u8").arg(k), reply);
            wide += QStringLiteral("%1.m3u8\n").arg(k + 1);
        }
        if (shape == "wide")
            server.on("/n/0.m3u8", playlistReply(wide));
        HlsPrepareService service(_tmp.path());
        LogCapture log;
        const HlsPreparedMedia m = sync(service.prepare(server.url("/embed/x/i.m3u8")));
        QVERIFY(!m.local);
        QCOMPARE(m.url, server.url("/n/0.m3u8"));
        QVERIFY2(log.last().contains("client-rewrite fallback reason=FormatException: " + reason), qPrintable(log.last()));
        // The 2 are the probe and the top playlist /n/0; everything after those is a nested fetch.
        QVERIFY(server.requests().size() <= 2 + HlsPrepareService::kMaxNestedFetches);
        shrinkTime(0.05);
    }

    void segmentsWithoutAHostGo()
    {
        HlsPrepareService service(_tmp.path());
        // Both bad addresses have a web scheme but no host, so checking the scheme alone would let
        // them through. Each goes together with its duration. The base address only serves to
        // resolve ok.ts and is not fetched.
        const QString out = sync(service.processPlaylist(
            "#EXTM3U\n#EXTINF:2,\nhttp:\n#EXTINF:2,\nhttp:/no-host.ts\n#EXTINF:2,\nok.ts\n", QUrl("http://h/p/i.m3u8")));
        QCOMPARE(out, QStringLiteral("#EXTM3U\n#EXTINF:2,\nhttp://h/p/ok.ts"));
        // Every duration is followed by its address: one without goes.
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1/p/").arg(unusedPort());
        // Duration 1 is followed by another duration, 3 belongs to a nested playlist that cannot
        // be fetched, and 4 is the last line. Only 2 has a segment, and a duration left over would
        // be applied to the wrong address.
        QCOMPARE(sync(service.processPlaylist("#EXTM3U\n#EXTINF:1,\n#EXTINF:2,\nok.ts\n#EXTINF:3,\nnested-gone.m3u8\n#EXTINF:4,\n",
                                               QUrl(nowhere + "i.m3u8"))),
                 "#EXTM3U\n#EXTINF:2,\n" + nowhere + "ok.ts");
    }

    // A key or map the player cannot reach keeps its tag or stops the rewrite;
    // it is never dropped while its segments stay.
    void keyAndMapAddresses_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QString>("scheme"); // empty: the rewrite keeps the tag as it is
        // A data: address carries the key itself, so the player needs no host for it and the tag
        // is kept exactly as written.
        QTest::newRow("data: key") << "#EXT-X-KEY:METHOD=AES-128,URI=\"data:text/plain;base64,AAECAwQFBgcICQoLDA0ODw==\""
                                   << false << "";
        // The scheme decides, even though the tag is well formed: what is neither on the web nor a
        // data: address ends the rewrite, and the player gets the upstream playlist with its own
        // tag.
        QTest::newRow("skd: key") << "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key-id\",KEYFORMAT=\"com.apple.streamingkeydelivery\""
                                  << false << "skd";
        QTest::newRow("file: key") << "#EXT-X-KEY:METHOD=AES-128,URI=\"file:///tmp/k.bin\"" << false << "file";
        QTest::newRow("file: map in a nested playlist") << "#EXT-X-MAP:URI=\"file:///etc/passwd\"" << true << "file";
    }

    void keyAndMapAddresses()
    {
        QFETCH(QString, tag);
        QFETCH(bool, nested);
        QFETCH(QString, scheme);
        FakeServer server;
        server.on("/embed/x/i.m3u8", redirect("/up/index.m3u8"));
        if (nested) {
            // A nested playlist that cannot be fetched is merely dropped, but a bad map inside one
            // that was fetched must end the whole rewrite, as its segments cannot play without it.
            server.on("/up/index.m3u8", playlistReply("#EXTM3U\n" + segments("/v", 2) + "n.m3u8\n"));
            server.on("/up/n.m3u8", playlistReply("#EXTM3U\n" + tag + "\n" + segments("/v", 2, 2)));
        } else {
            server.on("/up/index.m3u8", playlistReply("#EXTM3U\n" + tag + "\n" + segments("/v", 4)));
        }
        HlsPrepareService service(_tmp.path());
        LogCapture log;
        const HlsPreparedMedia m = sync(service.prepare(server.url("/embed/x/i.m3u8")));
        if (scheme.isEmpty()) {
            QVERIFY(m.local);
            QVERIFY2(readFile(m.url).contains(tag), qPrintable(readFile(m.url)));
        } else {
            QVERIFY(!m.local);
            QCOMPARE(m.url, server.url("/up/index.m3u8"));
            // The reason names only the scheme, not the address itself.
            QVERIFY2(log.last().contains("client-rewrite fallback reason=FormatException: key or map address is not on "
                                         "the web (" + scheme + ":)"),
                     qPrintable(log.last()));
            QVERIFY(service.files().isEmpty());
        }
    }

    // The synchronous cleaning is what the service does for a playlist that
    // nests none, and declines the ones only the service can fetch.
    void cleaningWithoutTheServiceMatchesTheService()
    {
        const QUrl base("http://up.example/v/a/index.m3u8");
        QString film;
        for (int i = 0; i < 12; ++i)
            film += QStringLiteral("#EXTINF:2.002,\nseg%1.ts\n").arg(i);
        // Mixes the cases where the two ways could differ: a CRLF, relative addresses, a duration
        // without a segment, a byte range, a space in a name and a file: address. The key has no
        // IV. With the sequence starting at 3, seg0 to seg11 are 3 to 14 and the two
        // advertisements 15 and 16, so "seg 12.ts" is 17. Without the advertisements a player
        // would count 15, hence the written IVs.
        const QString playlist = "#EXTM3U\r\n#EXT-X-MEDIA-SEQUENCE:3\n#EXT-X-KEY:METHOD=AES-128,URI=\"../k.bin\"\n"
            + film + "#EXT-X-DISCONTINUITY\n#EXTINF:2,\n/ad/x/1.ts\n#EXTINF:2,\n../../ad/x/2.ts\n#EXT-X-DISCONTINUITY\n"
            + "#EXTINF:1,\n#EXTINF:2,\n#EXT-X-BYTERANGE:100@0\nseg 12.ts\n#EXTINF:2,\nfile:///etc/passwd\n"
            + "#EXTINF:2,\nhttp://up.example/v/a/seg13.ts?t=1\n  \n#EXT-X-ENDLIST\n";
        HlsPrepareService service(_tmp.path());
        const QString byService = sync(service.processPlaylist(playlist, base));
        // Makes sure the service really removed the advertising and wrote IVs, so the comparison
        // below is not between two untouched copies.
        QVERIFY2(!byService.contains("/ad/") && byService.contains("IV=0x"), qPrintable(byService));
        QCOMPARE(hls::cleanMediaPlaylist(playlist, base), std::optional<QString>(byService));

        // A master, and below it a list with a nested playlist, both need a fetch. The answer is
        // then no value at all and not a partly cleaned text.
        QCOMPARE(hls::cleanMediaPlaylist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", base), std::nullopt);
        QCOMPARE(hls::cleanMediaPlaylist("#EXTM3U\n" + film + "#EXTINF:2,\nmore.m3u8\n", base), std::nullopt);
    }
};

// Runs the tests with a QCoreApplication, which gives the event loop that the network and
// coroutines need without a display. The moc file is included because the Q_OBJECT class is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(HlsPrepareTest)
#include "test_hls_prepare.moc"
