// Embed playlist preparation against a fake upstream on loopback.
#include "ad_lab.h"
#include "services/hls/ad_segment_filter.h"
#include "services/hls/hls_prepare_service.h"
#include "services/hls/media_playlist.h"
#include "services/hls/playlist_text.h"
#include "core/errors.h"
#include "services/playback/playback_log.h"
#include "test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <cstring>

namespace {

// n segments under dir, each with its #EXTINF line.
QString segments(const QString &dir, int n, int first = 0)
{
    QString out;
    for (int i = first; i < first + n; ++i)
        out += QStringLiteral("#EXTINF:2.0,\n%1/s%2.ts\n").arg(dir).arg(i);
    return out;
}

FakeReply playlistReply(const QString &text)
{
    return FakeReply::raw(text.toUtf8(), "application/vnd.apple.mpegurl");
}

FakeReply redirect(const QString &location, int status = 302)
{
    FakeReply reply = FakeReply::raw("", "text/plain", status);
    if (!location.isNull())
        reply.headers.append(qMakePair(QByteArray("Location"), location.toUtf8()));
    return reply;
}

QString readFile(const QString &fileUrl)
{
    QFile file(QUrl(fileUrl).toLocalFile());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

struct LogCapture
{
    QStringList lines;
    LogCapture()
    {
        PlaybackLog::setSink([this](const QString &line) { lines << line; });
    }
    ~LogCapture() { PlaybackLog::setSink({}); }
    QString last() const { return lines.isEmpty() ? QString() : lines.last(); }
};

// A caller of prepare() that outlives the service, as a screen's coroutine does.
QCoro::Task<> prepareInto(HlsPrepareService *service, QString address,
                          std::shared_ptr<std::optional<HlsPreparedMedia>> result,
                          std::shared_ptr<FailureKind> failure = std::make_shared<FailureKind>())
{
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
    void init() { shrinkTime(0.05); }

    void addressesThatAreNotProbed_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("ftp") << "ftp://h/embed/x.m3u8";
        QTest::newRow("mp4 with m3u8 in query") << "http://127.0.0.1:1/embed/x.mp4?f=a.m3u8";
        QTest::newRow("no embed") << "http://127.0.0.1:1/media/x.m3u8";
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
        server.on("/embed/slow/x.m3u8", playlistReply("#EXTM3U\n").after(120));
        server.on("/embed/late/x.m3u8", redirect("/upstream/late.m3u8"));
        server.on("/upstream/late.m3u8", playlistReply(film).after(120));
        server.on("/embed/later/x.m3u8", redirect("/upstream/later.m3u8"));
        server.on("/upstream/later.m3u8", playlistReply(film).after(300));
        HlsPrepareService service(_tmp.path());

        const QString slow = server.url("/embed/slow/x.m3u8");
        HlsPreparedMedia m = sync(service.prepare(slow));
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
            QCOMPARE(server.count(path), 2);
        }
        QCOMPARE(sync(service.prepare(server.url("/embed/gone/x.m3u8"))).status, std::optional<int>(404));

        // A rewrite that fails falls back to the redirect target, cached.
        m = sync(service.prepare(server.url("/embed/broken/x.m3u8")));
        QCOMPARE(m.url, server.url("/upstream/missing.m3u8"));
        QCOMPARE(m.status, std::optional<int>(307));
        QVERIFY(log.last().contains("client-rewrite fallback reason=HttpException: playlist HTTP 404"));
        sync(service.prepare(server.url("/embed/broken/x.m3u8")));
        QCOMPARE(server.count("/embed/broken/x.m3u8"), 1);

        // The probe itself fails: the address as it was, nothing cached.
        const QString dead = QStringLiteral("http://127.0.0.1:%1/embed/t/x.m3u8").arg(unusedPort());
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
        server.on("/up/master.m3u8", playlistReply("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv0/p/index.m3u8\n"
                                         "#EXT-X-STREAM-INF:BANDWIDTH=2\nv1.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=3\nv2.m3u8\n"));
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
        QCOMPARE(server.count("/up/v1.m3u8") + server.count("/up/v2.m3u8"), 0);
        QCOMPARE(server.requests().at(2).header("Referer"), server.url("/up/master.m3u8").toUtf8());

        const QString b = server.base();
        // Quotes are made uniform, so the key after the advertising is the one
        // already in force; the nested playlist brings only its segments.
        const QString expected =
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + b + "/up/v0/p/key.bin\",IV=0x01\n"
            "#EXTINF:2.0,\n" + b + "/v/a/s0.ts\n#EXTINF:2.0,\n" + b + "/v/a/s1.ts\n#EXTINF:2.0,\n" + b + "/v/a/s2.ts\n"
            "#EXTINF:2.0,\n" + b + "/v/a/s3.ts\n#EXTINF:2.0,\n" + b + "/v/a/s4.ts\n#EXT-X-ENDLIST";
        QCOMPARE(readFile(m.url), expected);
        QVERIFY(log.last().endsWith("client-rewrite status=302 upstream=127.0.0.1"));

        const QString path = QUrl(m.url).toLocalFile();
        QVERIFY(QFileInfo(path).fileName().startsWith("playlist_"));
        QVERIFY(path.startsWith(QDir(_tmp.path()).filePath("streaming-client/hls/")));
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), QFile::Permissions());

        // Cached; and dispose deletes every file it wrote.
        QCOMPARE(sync(service.prepare(address)).url, m.url);
        QCOMPARE(server.count("/embed/tok123/index.m3u8"), 1);
        service.dispose();
        QVERIFY(!QFile::exists(path));
        QVERIFY(service.files().isEmpty());
    }

    void redirectChains()
    {
        FakeServer server;
        server.on("/embed/a/x.m3u8", redirect("/r/0"));
        for (int i = 0; i < 25; ++i)
            server.on(QStringLiteral("/r/%1").arg(i), redirect(QStringLiteral("/r/%1").arg(i + 1)));
        // /r/0 .. /r/19 redirect 20 times, then /r/20 answers.
        server.on("/r/20", playlistReply("#EXTM3U\n" + segments("/v", 2)));
        HlsPrepareService service(_tmp.path());
        QVERIFY(sync(service.prepare(server.url("/embed/a/x.m3u8"))).local);

        server.on("/r/20", redirect("/r/21")); // now a 21st redirect
        server.on("/embed/b/x.m3u8", redirect("/r/0"));
        LogCapture log;
        const HlsPreparedMedia m = sync(service.prepare(server.url("/embed/b/x.m3u8")));
        QVERIFY(!m.local);
        QCOMPARE(m.url, server.url("/r/0"));
        QVERIFY(log.last().contains("too many redirects"));
    }

    void fetchFailures_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << playlistReply("  \n ") << "empty playlist";
        QTest::newRow("redirect without location") << redirect("  ") << "redirect without Location";
        QTest::newRow("to a file") << redirect("file:///etc/passwd") << "unsupported redirect scheme";
        QTest::newRow("500") << FakeReply::raw("", "text/plain", 500) << "playlist HTTP 500";
        QTest::newRow("not utf-8") << FakeReply::raw("#EXTM3U\n\xff\xfe", "application/vnd.apple.mpegurl") << "UTF-8";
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
        timing::setTimeScale(1.0); // no time-out may end the wait first
        FakeServer server;
        server.on("/embed/x/i.m3u8", redirect("/up.m3u8"));
        server.on("/up.m3u8", playlistReply("#EXTM3U\n" + segments("/v", 2) + "n1.m3u8\nn2.m3u8\n"));
        server.on("/n1.m3u8", playlistReply("#EXTM3U\n" + segments("/v", 1, 2)));
        server.on("/n2.m3u8", playlistReply("#EXTM3U\n" + segments("/v", 1, 3)));
        server.on(waitingOn, playlistReply("#EXTM3U\n").after(5'000));
        if (waitingOn == "/n1.m3u8")
            server.on("/n1.m3u8", playlistReply("#EXTM3U\n" + segments("/v", 1, 2)).after(5'000));

        LogCapture log;
        auto service = std::make_unique<HlsPrepareService>(_tmp.path());
        const QString address = server.url("/embed/x/i.m3u8");
        auto result = std::make_shared<std::optional<HlsPreparedMedia>>();
        auto failure = std::make_shared<FailureKind>(FailureKind::Unspecified);
        QCoro::Task<> caller = prepareInto(service.get(), address, result, failure);
        QTRY_COMPARE(server.count(waitingOn), 1);
        const qsizetype sent = server.requests().size();
        const qsizetype logged = log.lines.size();

        if (destroy)
            service.reset();
        else
            service->dispose();
        QCOMPARE(*failure, FailureKind::Unspecified);

        QTRY_COMPARE(*failure, FailureKind::Cancelled);
        QVERIFY(!result->has_value());
        QTest::qWait(100);
        QCOMPARE(log.lines.size(), logged);
        QCOMPARE(server.requests().size(), sent);
        QCOMPARE(server.count("/n2.m3u8"), 0);
        if (!destroy)
            QVERIFY(service->files().isEmpty());
    }

    // A crash leaves its temporary playlists behind: at the next start the
    // ones older than a day go, and nothing but those.
    void playlistsLeftByAnEarlierRunGo()
    {
        QTemporaryDir root;
        HlsPrepareService service(root.path());
        QVERIFY(QDir().mkpath(service.directory()));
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

    void nestedCyclesAndNonWebAddressesAreDropped()
    {
        FakeServer server;
        server.on("/a.m3u8", playlistReply("#EXTM3U\n" + segments("/v", 2) + "b.m3u8\n"));
        server.on("/b.m3u8", playlistReply("#EXTM3U\n" + segments("/v", 1, 5) + "a.m3u8\n"));
        HlsPrepareService service(_tmp.path());
        const QString text = sync(service._processPlaylist(
            "#EXTM3U\n#EXTINF:2,\n/v/s9.ts\n#EXTINF:2,\n#EXT-X-BYTERANGE:100@0\nfile:///etc/shadow\na.m3u8\nmissing.m3u8\n",
            QUrl(server.url("/"))));
        QVERIFY(!text.contains("file:"));
        // The dropped segment took its own tags with it.
        QCOMPARE(text.count("#EXTINF"), text.count(".ts"));
        QVERIFY(!text.contains("#EXT-X-BYTERANGE"));
        QCOMPARE(server.count("/a.m3u8"), 2); // once from here, once from b (the second copy stops the cycle)
        QCOMPARE(server.count("/b.m3u8"), 1);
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
        server.on("/n.m3u8", playlistReply("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:9\n#EXT-X-MEDIA-SEQUENCE:40\n"
                                           "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n" + segments("/v", 2, 2) + "#EXT-X-ENDLIST\n"));
        server.on("/clear.m3u8", playlistReply("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k2\",IV=0x2\n" + segments("/v", 1, 2)));
        server.on("/fmp4.m3u8", playlistReply("#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n" + segments("/v", 1, 2)));
        HlsPrepareService service(_tmp.path());
        auto process = [&](const QString &text) { return sync(service._processPlaylist(text, QUrl(server.url("/")))); };

        const QString k2iv = "#EXT-X-KEY:METHOD=AES-128,URI=\"" + server.url("/k2") + "\",IV=0x%1";
        auto iv = [&](int n) { return k2iv.arg(n, 32, 16, QLatin1Char('0')); };
        QCOMPARE(process("#EXTM3U\n#EXT-X-TARGETDURATION:2\n" + k1 + "\n" + segments("/v", 2) + "n.m3u8\n"
                         + segments("/v", 1, 4) + "#EXT-X-ENDLIST"),
                 "#EXTM3U\n#EXT-X-TARGETDURATION:2\n" + k1 + "\n" + segments(server.base() + "/v", 2) + "#EXTINF:2.0,\n"
                     + iv(40) + "\n" + server.url("/v/s2.ts") + "\n#EXTINF:2.0,\n" + iv(41) + "\n" + server.url("/v/s3.ts")
                     + "\n#EXTINF:2.0,\n" + k1 + "\n" + server.url("/v/s4.ts") + "\n#EXT-X-ENDLIST");

        // A parent without a key goes back to clear segments.
        const QString afterClear = process("#EXTM3U\n" + segments("/v", 2) + "clear.m3u8\n" + segments("/v", 1, 3));
        QCOMPARE(afterClear.count("#EXTM3U"), 1);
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
        QVERIFY(server.requests().size() <= 2 + HlsPrepareService::kMaxNestedFetches);
        shrinkTime(0.05);
    }

    // Every URI attribute, quoted or not and in any tag, leaves as an absolute
    // web address, or the rewrite gives up; segments that are not on the web
    // with a host go.
    void uriAttributes_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("expected"); // empty: the rewrite gives up
        const QString b = "http://up.example/p/";
        QTest::newRow("unquoted key") << "#EXT-X-KEY:METHOD=AES-128,URI=k.bin,IV=0x1"
                                      << "#EXT-X-KEY:METHOD=AES-128,URI=\"" + b + "k.bin\",IV=0x1";
        QTest::newRow("unquoted file: key") << "#EXT-X-KEY:METHOD=AES-128,URI=file:///etc/passwd" << "";
        QTest::newRow("unbalanced quote") << "#EXT-X-MAP:URI=\"init.mp4,BYTERANGE=10@0" << "";
        QTest::newRow("media rendition") << "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x, y\",URI=\"audio/a.m3u8\""
                                         << "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x, y\",URI=\"" + b + "audio/a.m3u8\"";
        QTest::newRow("preload hint") << "#EXT-X-PRELOAD-HINT:TYPE=PART,uri=p.mp4"
                                      << "#EXT-X-PRELOAD-HINT:TYPE=PART,uri=\"" + b + "p.mp4\"";
        QTest::newRow("session key data:") << "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"data:;base64,AA==\""
                                           << "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"data:;base64,AA==\"";
        // Its own comma makes an unquoted data: address end nowhere certain.
        QTest::newRow("unquoted data: key") << "#EXT-X-KEY:METHOD=AES-128,URI=data:;base64,AA==" << "";
        QTest::newRow("part on file:") << "#EXT-X-PART:DURATION=1,URI=\"file:///tmp/x\"" << "";
        QTest::newRow("report without host") << "#EXT-X-RENDITION-REPORT:URI=\"http:/r.m3u8\"" << "";
        QTest::newRow("no attribute list") << "#EXT-X-KEYURI=\"file:///k\"" << "";
        QTest::newRow("asset uri is not URI") << "#EXT-X-DATERANGE:ID=\"a\",X-ASSET-URI=\"x\""
                                              << "#EXT-X-DATERANGE:ID=\"a\",X-ASSET-URI=\"x\"";
    }
    void uriAttributes()
    {
        QFETCH(QString, tag);
        QFETCH(QString, expected);
        const QUrl base("http://up.example/p/index.m3u8");
        if (expected.isEmpty())
            QVERIFY_THROWS_EXCEPTION(hls::RewriteAbandoned, hls::rewriteUriAttributes(tag, base));
        else
            QCOMPARE(hls::rewriteUriAttributes(tag, base), expected);
    }
    void segmentsWithoutAHostGo()
    {
        HlsPrepareService service(_tmp.path());
        const QString out = sync(service._processPlaylist(
            "#EXTM3U\n#EXTINF:2,\nhttp:\n#EXTINF:2,\nhttp:/no-host.ts\n#EXTINF:2,\nok.ts\n", QUrl("http://h/p/i.m3u8")));
        QCOMPARE(out, QStringLiteral("#EXTM3U\n#EXTINF:2,\nhttp://h/p/ok.ts"));
        // Every duration is followed by its address: one without goes.
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1/p/").arg(unusedPort());
        QCOMPARE(sync(service._processPlaylist("#EXTM3U\n#EXTINF:1,\n#EXTINF:2,\nok.ts\n#EXTINF:3,\nnested-gone.m3u8\n#EXTINF:4,\n",
                                               QUrl(nowhere + "i.m3u8"))),
                 "#EXTM3U\n#EXTINF:2,\n" + nowhere + "ok.ts");
    }

    // Each row names the addresses that must go and those that must stay.
    void dominantPathRemoval_data()
    {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("discontinuities");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("stays");
        const QString h = "http://h";
        QTest::newRow("40 and 6: the 6 go")
            << "#EXTM3U\n" + segments(h + "/v/a", 20) + "#EXT-X-DISCONTINUITY\n" + segments(h + "/ad/x", 6)
                   + "#EXT-X-DISCONTINUITY\n" + segments(h + "/v/a", 20, 20) + "#EXT-X-ENDLIST"
            << 40 << 0 << QStringList{h + "/ad/x/"} << QStringList{h + "/v/a/s0.ts", h + "/v/a/s39.ts"};
        QTest::newRow("tie: nothing goes") << "#EXTM3U\n" + segments(h + "/v/a", 20) + segments(h + "/v/b", 20) << 40 << 0
                                           << QStringList{} << QStringList{h + "/v/a/s19.ts", h + "/v/b/s0.ts"};
        QTest::newRow("20, 15, 10: nothing goes")
            << "#EXTM3U\n" + segments(h + "/a", 20) + segments(h + "/b", 15) + segments(h + "/c", 10) << 45 << 0
            << QStringList{} << QStringList{h + "/a/s0.ts", h + "/b/s0.ts", h + "/c/s9.ts"};
        QTest::newRow("one directory: only tidying")
            << "#EXTM3U\n#EXT-X-DISCONTINUITY\n" + segments(h + "/v", 2) + "#EXT-X-DISCONTINUITY\n#EXT-X-DISCONTINUITY\n"
                   + segments(h + "/v", 2, 2) + "#EXT-X-DISCONTINUITY\n#EXT-X-ENDLIST"
            << 4 << 1 << QStringList{} << QStringList{h + "/v/s0.ts", h + "/v/s3.ts"};
        QTest::newRow("port counts as another directory")
            << "#EXTM3U\n" + segments(h + "/v", 5) + "#EXT-X-DISCONTINUITY\n" + segments(h + ":8080/v", 1) << 5 << 0
            << QStringList{h + ":8080/"} << QStringList{h + "/v/s0.ts", h + "/v/s4.ts"};
        QTest::newRow("key without IV under two media sequences: kept whole")
            << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n" + segments(h + "/v", 3)
                   + "#EXT-X-DISCONTINUITY\n" + segments(h + "/ad", 1) + "#EXT-X-DISCONTINUITY\n#EXT-X-MEDIA-SEQUENCE:5\n"
                   + segments(h + "/v", 2, 3)
            << 6 << 2 << QStringList{} << QStringList{h + "/ad/s0.ts", h + "/v/s4.ts"};
        QTest::newRow("unreadable byte range: kept whole")
            << "#EXTM3U\n#EXT-X-BYTERANGE:x\n" + segments(h + "/v", 5) + "#EXT-X-DISCONTINUITY\n" + segments(h + "/ad", 1)
            << 6 << 1 << QStringList{} << QStringList{h + "/ad/s0.ts", h + "/v/s0.ts"};
        QTest::newRow("byte range past any file: kept whole")
            << "#EXTM3U\n#EXT-X-BYTERANGE:9223372036854775807@50\n" + segments(h + "/v", 5) + "#EXT-X-DISCONTINUITY\n"
                   + segments(h + "/ad", 1)
            << 6 << 1 << QStringList{} << QStringList{h + "/ad/s0.ts", h + "/v/s0.ts"};
        QTest::newRow("aes with IV: removed")
            << "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x1\n" + segments(h + "/v", 5) + "#EXT-X-DISCONTINUITY\n"
                   + segments(h + "/ad", 1)
            << 5 << 0 << QStringList{h + "/ad/"} << QStringList{h + "/v/s0.ts", h + "/v/s4.ts"};
    }
    void dominantPathRemoval()
    {
        QFETCH(QString, playlist);
        QFETCH(int, kept);
        QFETCH(int, discontinuities);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, stays);
        LogCapture log;
        const QString out = hls::removeInsertedAds(playlist);
        QCOMPARE(out.count(".ts"), kept);
        QCOMPARE(out.count("#EXTINF"), kept);
        QCOMPARE(out.count("#EXT-X-DISCONTINUITY"), discontinuities);
        for (const QString &address : gone)
            QVERIFY2(!out.contains(address), qPrintable(address + " stayed"));
        for (const QString &address : stays)
            QVERIFY2(out.contains(address), qPrintable(address + " went"));
        if (QString(QTest::currentDataTag()).contains("kept whole"))
            QVERIFY(log.last().contains("ad-removal skipped reason="));
    }

    // Removing film is worse than keeping advertising: segments from another
    // directory go only when closed off and a small part of the episode.
    void filmIsNeverRemoved_data()
    {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<QString>("mustStay");
        const QString h = "http://h";
        QTest::newRow("advertising before less film")
            << "#EXTM3U\n" + segments(h + "/ad", 3) + "#EXT-X-DISCONTINUITY\n" + segments(h + "/film", 2) << h + "/film/s1.ts";
        QTest::newRow("one film segment in a subfolder")
            << "#EXTM3U\n" + segments(h + "/v", 6) + segments(h + "/v/sub", 1, 6) + segments(h + "/v", 3, 7)
            << h + "/v/sub/s6.ts";
        QTest::newRow("closed run, but a third of the duration")
            << "#EXTM3U\n" + segments(h + "/v", 3) + "#EXT-X-DISCONTINUITY\n" + segments(h + "/x", 2)
                   + "#EXT-X-DISCONTINUITY\n" + segments(h + "/v", 1, 3)
            << h + "/x/s0.ts";
        QTest::newRow("wrapped tag lines outvote nothing")
            << "#EXTM3U\n#EXT-X-DATERANGE:ID=\"a\",\nhttp://t/x/1\nhttp://t/x/2\nhttp://t/x/3\n" + segments(h + "/v", 2)
            << h + "/v/s1.ts";
    }
    void filmIsNeverRemoved()
    {
        QFETCH(QString, playlist);
        QFETCH(QString, mustStay);
        const QString out = hls::removeInsertedAds(playlist);
        QVERIFY2(out.contains(mustStay), qPrintable(out));
        QCOMPARE(out.count("#EXTINF"), playlist.count("#EXTINF"));
    }
    void advertisingMarkersCloseARun()
    {
        const QString h = "http://h";
        const QString out = hls::removeInsertedAds("#EXTM3U\n" + segments(h + "/v", 6) + "#EXT-X-CUE-OUT:4\n"
                                                   + segments(h + "/ad", 2) + "#EXT-X-CUE-IN\n" + segments(h + "/v", 2, 6));
        QCOMPARE(out.count("#EXTINF"), 8);
        QVERIFY(!out.contains("/ad/"));
    }

    // The advertising shapes the demo service serves. The detector takes
    // every second of advertising and no second of film; the dominant-path
    // rule alone misses the breaks that share the film's folder and cuts
    // film that moved to another server.
    void detectorOverTheAdvertisingShapes()
    {
        const QUrl base("https://cdn-m.example/vod/31/index.m3u8");
        auto score = [&](const AdLabCase &c, hls::AdDetector detector) {
            const std::optional<QString> cleaned = hls::cleanMediaPlaylist(c.playlist, base, detector);
            return std::make_pair(scoreAdRemoval(c.playlist, cleaned.value_or(QString()), base, c.advertising, c.seconds),
                                  cleaned.value_or(QString()));
        };
        QMap<QString, AdLabScore> old;
        for (const AdLabCase &c : adLabCases()) {
            const auto [s, cleaned] = score(c, hls::AdDetector::Runs);
            QVERIFY2(s.filmSeconds > 0, qPrintable(c.id));
            QVERIFY2(s.filmRemoved == 0, qPrintable(c.id + ":\n" + cleaned));
            QVERIFY2(s.advertisingRemoved == s.advertisingSeconds, qPrintable(c.id + ":\n" + cleaned));
            QVERIFY2(!cleaned.contains("CUE-") && !cleaned.contains("SCTE35-OUT"), qPrintable(c.id + ":\n" + cleaned));
            old.insert(c.id, score(c, hls::AdDetector::DominantPath).first);
        }
        QCOMPARE(old["two-cdns"].filmRemoved, 360.0);
        QCOMPARE(old["same-directory-other-stem"].advertisingRemoved, 0.0);
        QCOMPARE(old["same-stem-number-jump"].advertisingRemoved, 0.0);
        QCOMPARE(old["other-directory"].advertisingRemoved, old["other-directory"].advertisingSeconds);
    }

    // What the run rule leaves: film is kept whenever the shape is unsure.
    void runsThatStay_data()
    {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<int>("kept");
        const QString v = "http://h/v/";
        auto run = [](const QString &pattern, int from, int count, const QString &duration = "5.0") {
            QString out;
            for (int i = from; i < from + count; ++i)
                out += "#EXTINF:" + duration + ",\n" + pattern.arg(i) + "\n";
            return out;
        };
        const QString d = "#EXT-X-DISCONTINUITY\n";
        QTest::newRow("another stem, taken out")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30) + d + run(v + "x%1.ts", 0, 3) + d + run(v + "s%1.ts", 30, 30) << 60;
        QTest::newRow("another stem, but the film's numbering skips it")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30) + d + run(v + "x%1.ts", 0, 3) + d + run(v + "s%1.ts", 33, 30) << 63;
        QTest::newRow("another stem after the film's end")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30) + d + run(v + "x%1.ts", 0, 3) << 33;
        QTest::newRow("another stem longer than a minute")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30) + d + run(v + "x%1.ts", 0, 13) + d + run(v + "s%1.ts", 30, 30) << 73;
        QTest::newRow("durations that do not read")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30, "n") + d + run(v + "x%1.ts", 0, 3, "n") + d
                   + run(v + "s%1.ts", 30, 30, "n")
            << 63;
        QTest::newRow("the film's numbering leads out of a first folder")
            << "#EXTM3U\n" + run("http://h/a/s%1.ts", 0, 10) + d + run(v + "s%1.ts", 10, 40) << 50;
        QTest::newRow("a break that never ends")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30) + "#EXT-X-CUE-OUT\n" + run("http://h/ad/a%1.ts", 0, 3) << 33;
        QTest::newRow("a break ended by its stated length")
            << "#EXTM3U\n" + run(v + "s%1.ts", 0, 30) + "#EXT-X-CUE-OUT:10\n" + run(v + "s%1.ts", 30, 3) << 31;
    }
    void runsThatStay()
    {
        QFETCH(QString, playlist);
        QFETCH(int, kept);
        const QString out = hls::removeInsertedAds(playlist);
        QCOMPARE(out.count("#EXTINF"), kept);
    }

    void theDiscontinuitySequenceStays()
    {
        const QString h = "http://h";
        const QString head = "#EXTM3U\n#EXT-X-DISCONTINUITY-SEQUENCE:3\n";
        const QStringList playlists{
            head + segments(h + "/v", 5) + "#EXT-X-DISCONTINUITY\n" + segments(h + "/ad/x", 1) + "#EXT-X-DISCONTINUITY\n"
                + segments(h + "/v", 2, 5) + "#EXT-X-ENDLIST",   // advertising removed
            head + segments(h + "/v", 4) + "#EXT-X-ENDLIST", // nothing to remove, only tidying
        };
        for (const QString &playlist : playlists) {
            const QString out = hls::removeInsertedAds(playlist);
            QVERIFY2(out.startsWith(head), qPrintable(out));
            QCOMPARE(out.count("#EXT-X-DISCONTINUITY\n"), 0);
        }
    }

    // What the player derives from the removed segments stays as the original
    // gave it to every kept one: the IV from its sequence number, the key and
    // map a removed segment introduced, where its sub-range starts.
    void removalKeepsSegmentsDecryptable_data()
    {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<QString>("expected");
        const QString k1 = "#EXT-X-KEY:METHOD=AES-128,URI=\"http://h/k1\"";
        const QString k2 = "#EXT-X-KEY:METHOD=AES-128,URI=\"http://h/k2\"";
        auto iv = [](int n) { return QStringLiteral(",IV=0x%1").arg(n, 32, 16, QLatin1Char('0')); };
        auto seg = [](const QString &path) { return "#EXTINF:2,\nhttp://h" + path + "\n"; };
        const QString ad = "#EXT-X-DISCONTINUITY\n" + seg("/ad/a0.ts") + "#EXT-X-DISCONTINUITY\n";

        QTest::newRow("key without IV, advertising in the middle")
            << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n" + k1 + "\n" + seg("/v/s0.ts") + seg("/v/s1.ts") + ad + seg("/v/s2.ts")
                   + seg("/v/s3.ts") + "#EXT-X-ENDLIST"
            << "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n" + k1 + "\n" + seg("/v/s0.ts") + seg("/v/s1.ts") + k1 + iv(10) + "\n"
                   + seg("/v/s2.ts") + k1 + iv(11) + "\n" + seg("/v/s3.ts") + "#EXT-X-ENDLIST";
        QTest::newRow("key rotation just before the advertising")
            << "#EXTM3U\n" + k1 + "\n" + seg("/v/s0.ts") + seg("/v/s1.ts") + "#EXT-X-DISCONTINUITY\n" + k2 + "\n"
                   + seg("/ad/a0.ts") + "#EXT-X-DISCONTINUITY\n" + seg("/v/s2.ts") + seg("/v/s3.ts")
            << "#EXTM3U\n" + k1 + "\n" + seg("/v/s0.ts") + seg("/v/s1.ts") + k2 + iv(3) + "\n" + seg("/v/s2.ts") + k2
                   + iv(4) + "\n" + seg("/v/s3.ts").trimmed();
        QTest::newRow("key rotation with its own IV just before the advertising")
            << "#EXTM3U\n" + k1 + ",IV=0x1\n" + seg("/v/s0.ts") + seg("/v/s1.ts") + "#EXT-X-DISCONTINUITY\n" + k2
                   + ",IV=0x2\n" + seg("/ad/a0.ts") + "#EXT-X-DISCONTINUITY\n" + seg("/v/s2.ts") + seg("/v/s3.ts")
            << "#EXTM3U\n" + k1 + ",IV=0x1\n" + seg("/v/s0.ts") + seg("/v/s1.ts") + k2 + ",IV=0x2\n" + seg("/v/s2.ts")
                   + seg("/v/s3.ts").trimmed();
        QTest::newRow("one-segment pre-roll carrying the only key and map")
            << "#EXTM3U\n#EXT-X-MAP:URI=\"http://h/init.mp4\"\n" + k1 + "\n" + seg("/ad/a0.m4s") + "#EXT-X-DISCONTINUITY\n"
                   + seg("/v/s0.m4s") + seg("/v/s1.m4s") + seg("/v/s2.m4s") + "#EXT-X-ENDLIST"
            << "#EXTM3U\n#EXT-X-MAP:URI=\"http://h/init.mp4\"\n" + k1 + iv(1) + "\n" + seg("/v/s0.m4s") + k1 + iv(2) + "\n"
                   + seg("/v/s1.m4s") + k1 + iv(3) + "\n" + seg("/v/s2.m4s") + "#EXT-X-ENDLIST";
        // Players continue an offset-less range from the previous segment's,
        // whatever its address: here from the removed one's.
        QTest::newRow("byte range without offset after a removed sub-range")
            << "#EXTM3U\n#EXT-X-BYTERANGE:100@0\n" + seg("/v/main.ts") + "#EXT-X-BYTERANGE:100\n" + seg("/v/main.ts")
                   + "#EXT-X-DISCONTINUITY\n#EXT-X-BYTERANGE:50@0\n" + seg("/ad/ad.ts") + "#EXT-X-DISCONTINUITY\n"
                   + "#EXT-X-BYTERANGE:100\n" + seg("/v/main.ts")
                   + "#EXT-X-BYTERANGE:100\n" + seg("/v/main.ts") + "#EXT-X-ENDLIST"
            << "#EXTM3U\n#EXT-X-BYTERANGE:100@0\n" + seg("/v/main.ts") + "#EXT-X-BYTERANGE:100\n" + seg("/v/main.ts")
                   + "#EXT-X-BYTERANGE:100@50\n" + seg("/v/main.ts") + "#EXT-X-BYTERANGE:100\n" + seg("/v/main.ts")
                   + "#EXT-X-ENDLIST";
    }
    void removalKeepsSegmentsDecryptable()
    {
        QFETCH(QString, playlist);
        QFETCH(QString, expected);
        LogCapture log;
        QCOMPARE(hls::removeInsertedAds(playlist), expected);
        QVERIFY2(log.lines.filter("ad-removal skipped").isEmpty(), qPrintable(log.last()));
    }

    // A key or map the player cannot reach keeps its tag or stops the rewrite;
    // it is never dropped while its segments stay.
    void keyAndMapAddresses_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QString>("scheme"); // empty: the rewrite keeps the tag as it is
        QTest::newRow("data: key") << "#EXT-X-KEY:METHOD=AES-128,URI=\"data:text/plain;base64,AAECAwQFBgcICQoLDA0ODw==\""
                                   << false << "";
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
            QVERIFY2(log.last().contains("client-rewrite fallback reason=FormatException: key or map address is not on "
                                         "the web (" + scheme + ":)"),
                     qPrintable(log.last()));
            QVERIFY(service.files().isEmpty());
        }
    }

    void discontinuityCleanup()
    {
        QCOMPARE(hls::tidyDiscontinuities(
                     {"#EXTM3U", "#EXT-X-DISCONTINUITY", "#EXTINF:2,", "a.ts", " ", "#EXT-X-DISCONTINUITY", "#EXT-X-DISCONTINUITY",
                      "#EXT-X-PROGRAM-DATE-TIME:x", "#EXTINF:2,", "b.ts", "#EXT-X-DISCONTINUITY", "#EXT-X-ENDLIST"}),
                 QStringLiteral("#EXTM3U\n#EXTINF:2,\na.ts\n#EXT-X-DISCONTINUITY\n#EXT-X-PROGRAM-DATE-TIME:x\n#EXTINF:2,\nb.ts\n#EXT-X-ENDLIST"));
    }

    void mediaDirectories_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "HTTP://Host.Example/v/a/s.ts?x=1" << "http://host.example/v/a";
        QTest::newRow("default port") << "https://h:443/v/s.ts" << "https://h/v";
        QTest::newRow("other port") << "http://h:8080/v/s.ts" << "http://h:8080/v";
        QTest::newRow("root") << "http://h/s.ts" << "http://h/";
        QTest::newRow("no host") << "/v/a/s.ts" << "/v/a";
        QTest::newRow("empty path") << "http://h" << "";
        QTest::newRow("punycode host") << "http://xn--fsqu00a.example/v/s.ts" << "http://xn--fsqu00a.example/v";
        QTest::newRow("the same host in Unicode") << "http://例子.example/v/s.ts" << "http://xn--fsqu00a.example/v";
        QTest::newRow("short IPv4") << "http://127.1/v/s.ts" << "http://127.0.0.1/v";
        QTest::newRow("control character") << "http://h/v/\x01s.ts" << "";
        QTest::newRow("leading-zero port") << "http://h:080/v/s.ts" << "http://h/v";
    }
    void mediaDirectories()
    {
        QFETCH(QString, line);
        QFETCH(QString, key);
        QCOMPARE(hls::mediaDirectory(line), key);
        // The quick scan, where it answers, reads every address as the parse does.
        if (const auto fast = hls::detail::plainMediaDirectory(line))
            QCOMPARE(*fast, hls::detail::parsedMediaDirectory(line));
    }

    // Plain addresses are joined to the base as text; whatever the join
    // takes must come out as QUrl resolves and writes it, against any base.
    void addressesJoinAsQUrlResolvesThem_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("joined"); // against a web base
        const QList<std::pair<const char *, bool>> rows = {
            {"seg1.ts", true},
            {"sub/seg-1_a~b.ts", true},
            {"a/b:c.ts", true},
            {"seg's(1)!$&+,;=@*.ts", true},
            {".hidden.ts", true},
            {"..x/...ts", true},
            {"/ad/b1/x.ts", true},
            {"/", true},
            {"http://other.example/v/s.ts", true},
            {"https://other.example:8080/v/s.ts", true},
            {"https://other.example:443/v/s.ts", true},
            {"http://127.0.0.1:8080/s.ts", true},
            {"http://other.example/v/list.M3U8", true},
            {"./seg.ts", false},
            {"../ad/x.ts", false},
            {"a/../b.ts", false},
            {"a/./b.ts", false},
            {"a/..", false},
            {"..", false},
            {"/a/../b.ts", false},
            {"seg.ts?x=1", false},
            {"seg.ts#t", false},
            {"seg%20a.ts", false},
            {"seg 1.ts", false},
            {"片段.ts", false},
            {"c:seg.ts", false},
            {"//cdn.other.example/x.ts", false},
            {"http://Other.Example/v/s.ts", false},
            {"HTTP://other.example/v/s.ts", false},
            {"http://other.example", false},
            {"http://other.example/v/s.ts?x", false},
            {"http://127.1/s.ts", false},
            {"http://xn--fsqu00a.example/s.ts", false},
            {"http://u@h.example/s.ts", false},
            {"http://[::1]/s.ts", false},
            {"http://h.example:080/s.ts", false},
            {"http://h.example:99999/s.ts", false},
            {"http:/s.ts", false},
            {"http:///s.ts", false},
            {"ftp://h.example/s.ts", false},
        };
        for (const auto &[line, joined] : rows)
            QTest::newRow(line) << QString::fromUtf8(line) << joined;
    }
    void addressesJoinAsQUrlResolvesThem()
    {
        QFETCH(QString, line);
        QFETCH(bool, joined);
        const QStringList bases = {
            "http://up.example/p/index.m3u8",
            "https://CDN.Example.com:8443/a/b/../c/./list.m3u8?token=1#frag",
            "http://user:pw@h.example/x%20y/i.m3u8",
            "http://h.example",
            "http://例子.example/v/i.m3u8",
            "https://h.example:443/v/i.m3u8",
            "file:///tmp/i.m3u8",
        };
        for (const QString &text : bases) {
            const QUrl base(text);
            const QUrl absolute = hls::absoluteAddress(line, base);
            const QString expected = absolute.toString(QUrl::FullyEncoded);
            const auto plain = hls::detail::plainBase(base);
            QCOMPARE(plain.has_value(), hls::isWebAddress(base));
            const auto fast = plain ? hls::detail::plainAbsoluteAddress(line, *plain) : std::nullopt;
            QVERIFY2(fast.has_value() == (joined && plain), qPrintable(text));
            if (fast)
                QCOMPARE(*fast, expected);
            const hls::AddressResolver::Address resolved = hls::AddressResolver(base).resolve(line);
            QCOMPARE(resolved.text, expected);
            QCOMPARE(resolved.web, hls::isWebAddress(absolute));
            QCOMPARE(resolved.playlist, hls::isPlaylistAddress(expected));
        }
    }
    // The join's idea of a plain character, held against QUrl for every
    // ASCII character and a few others, in each kind of address.
    void everyCharacterJoinsAsQUrlWritesIt()
    {
        const QUrl base("http://up.example/p/index.m3u8");
        const auto plain = hls::detail::plainBase(base);
        QVERIFY(plain);
        QString characters;
        for (char16_t c = 0; c < 0x80; ++c)
            characters += QChar(c);
        characters += QStringLiteral("\u00a0\u00e9\u212a\u4e2d");
        for (const QChar c : characters) {
            for (const QString &shape : {QStringLiteral("a%1b.ts"), QStringLiteral("/a%1b.ts"),
                                         QStringLiteral("http://h.example/a%1b.ts")}) {
                const QString line = shape.arg(c);
                if (const auto fast = hls::detail::plainAbsoluteAddress(line, *plain))
                    QCOMPARE(*fast, hls::absoluteAddress(line, base).toString(QUrl::FullyEncoded));
            }
        }
    }

    // Segments whose address differs only in its plain file name share the
    // number of their directory; any other difference is read in full.
    void directoryNumbersFollowMediaDirectory()
    {
        const QStringList lines = {
            "http://h/v/a/s1.ts", "http://h/v/a/s2.ts", "http://h/v/a/s:3.ts", "http://h/v/a/..",
            "http://h/v/a/s4.ts?x=/y/", "http://h/v/a?x=/y/s5.ts", "http://h/v/a?x=/y/s6.ts", "http://H/v/a/s7.ts",
            "http://h:80/v/a/s8.ts", "http://h:8080/v/a/s9.ts", "http://h/v/b/s1.ts", "http://h/v/b/s%zz.ts",
            "http://h/v/b/s1.ts", "http://h/v/b/s 2.ts", "http://h/v/a/s%41.ts",
            "/v/a/s1.ts", "/v/a/s2.ts", "v/a/s1.ts", "http://", "http://h", "http://h.example",
            "//h/x", "//h/y", "http://例子.example/v/s1.ts", "http://xn--fsqu00a.example/v/s2.ts",
            "http://h/v/\x01/s1.ts", "http://h/v/\x01/s2.ts", "http://h/v/a/s1.ts",
        };
        hls::DirectoryNumbers numbers;
        QMap<QString, int> numberOfDirectory;
        for (const QString &line : lines) {
            const QString directory = hls::mediaDirectory(line);
            const int number = numbers.numberOf(line);
            if (directory.isEmpty()) {
                QCOMPARE(number, -1);
                continue;
            }
            const auto known = numberOfDirectory.constFind(directory);
            if (known != numberOfDirectory.cend())
                QVERIFY2(number == *known, qPrintable(line));
            else
                QVERIFY2(!numberOfDirectory.values().contains(number), qPrintable(line));
            numberOfDirectory.insert(directory, number);
        }
    }

    // Durations are read without Qt's parser when they are plain decimals,
    // to the same double; anything else is left to it.
    void plainDecimalsReadAsQtReadsThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain");
        for (const char *text : {"4", "4.0", "0.1", "0.3", "10.010", "6.006", "123456789012345", "0.00000000000001",
                                 "99999999.9999999"})
            QTest::newRow(text) << QString::fromLatin1(text) << true;
        for (const char *text : {"", ".5", "5.", "04.0", "00", "-1", "+1", "1e3", "1.2.3", "1 ", "inf", "nan",
                                 "1234567890123456", "0.0000000000000001", "١٢"})
            QTest::newRow(*text ? text : "empty") << QString::fromUtf8(text) << false;
    }
    void plainDecimalsReadAsQtReadsThem()
    {
        QFETCH(QString, text);
        QFETCH(bool, plain);
        const std::optional<double> quick = hls::detail::plainDecimal(text);
        QCOMPARE(quick.has_value(), plain);
        if (quick) {
            bool ok = false;
            const double parsed = QStringView(text).toDouble(&ok);
            QVERIFY(ok);
            QCOMPARE(std::memcmp(&*quick, &parsed, sizeof parsed), 0); // the same bits, not nearly the same
        }
    }

    // Tags are compared in ASCII where they can be; the answer is Qt's,
    // which also folds other characters to ASCII letters.
    void tagsMatchInAnyLetterCase_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("key");
        QTest::newRow("as written") << "#EXT-X-KEY:METHOD=NONE" << true;
        QTest::newRow("lower case, spaces around") << "  #ext-x-key:METHOD=NONE \t" << true;
        QTest::newRow("Kelvin sign for K") << "#EXT-X-\u212aEY:METHOD=NONE" << true;
        QTest::newRow("short") << "#EXT-X-KEY" << false;
        QTest::newRow("another tag") << "#EXT-X-MAP:URI=\"a\"" << false;
        QTest::newRow("an address") << "http://h/#EXT-X-KEY:" << false;
        QTest::newRow("carriage return for the dash") << "#EXT\rX-KEY:" << false;
    }
    void tagsMatchInAnyLetterCase()
    {
        QFETCH(QString, line);
        QFETCH(bool, key);
        QCOMPARE(hls::startsWithTag(line, "#EXT-X-KEY:"), key);
        QCOMPARE(QStringView(line).trimmed().startsWith(QLatin1String("#EXT-X-KEY:"), Qt::CaseInsensitive), key);
    }

    // The synchronous cleaning is what the service does for a playlist that
    // nests none, and declines the ones only the service can fetch.
    void cleaningWithoutTheServiceMatchesTheService()
    {
        const QUrl base("http://up.example/v/a/index.m3u8");
        QString film;
        for (int i = 0; i < 12; ++i)
            film += QStringLiteral("#EXTINF:2.002,\nseg%1.ts\n").arg(i);
        const QString playlist = "#EXTM3U\r\n#EXT-X-MEDIA-SEQUENCE:3\n#EXT-X-KEY:METHOD=AES-128,URI=\"../k.bin\"\n"
            + film + "#EXT-X-DISCONTINUITY\n#EXTINF:2,\n/ad/x/1.ts\n#EXTINF:2,\n../../ad/x/2.ts\n#EXT-X-DISCONTINUITY\n"
            + "#EXTINF:1,\n#EXTINF:2,\n#EXT-X-BYTERANGE:100@0\nseg 12.ts\n#EXTINF:2,\nfile:///etc/passwd\n"
            + "#EXTINF:2,\nhttp://up.example/v/a/seg13.ts?t=1\n  \n#EXT-X-ENDLIST\n";
        HlsPrepareService service(_tmp.path());
        const QString byService = sync(service._processPlaylist(playlist, base));
        QVERIFY2(!byService.contains("/ad/") && byService.contains("IV=0x"), qPrintable(byService));
        QCOMPARE(hls::cleanMediaPlaylist(playlist, base), std::optional<QString>(byService));

        QCOMPARE(hls::cleanMediaPlaylist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", base), std::nullopt);
        QCOMPARE(hls::cleanMediaPlaylist("#EXTM3U\n" + film + "#EXTINF:2,\nmore.m3u8\n", base), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(HlsPrepareTest)
#include "test_hls_prepare.moc"
