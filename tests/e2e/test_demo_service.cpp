// The client's service layer against the real demo service, end to end.
#include "demo_service_process.h"
#include "models/api_errors.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/streaming_api.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <limits>

namespace {

double probeDuration(const QString &url)
{
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", url});
    ffprobe.waitForFinished(60'000);
    return ffprobe.readAllStandardOutput().trimmed().toDouble();
}

// What one GET gave. Status stays 0 when no HTTP answer came, and location is absolute; without a
// Location header it is the requested address itself.
struct Fetched
{
    int status = 0;
    QByteArray body;
    QUrl location;
    qint64 ms = 0;
};

// One GET as it answers, redirects not followed.
Fetched fetch(const QUrl &url)
{
    // A manager of its own for each call means no connection is reused, so every measured time
    // includes connecting.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QElapsedTimer timer;
    timer.start();
    QNetworkReply *reply = network.get(request);
    // The spy can be attached after get() because the reply finishes from the event loop, which
    // runs only inside wait().
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(20'000);
    // Braced initialisers are evaluated left to right, so the body has been read before the
    // elapsed time is taken.
    Fetched out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                url.resolved(reply->header(QNetworkRequest::LocationHeader).toUrl()), timer.elapsed()};
    reply->deleteLater();
    return out;
}

// The address of the item of that name in a detail's first line.
QUrl episodeAddress(const QByteArray &detail, const QString &name)
{
    const QString play = QJsonDocument::fromJson(detail).object().value("data").toObject().value("play").toString();
    // "$$$" separates lines, "#" the items of a line and "$" a name from its address. In
    // "one$u1#two$u2$$$two$u3" the name "two" gives u2; the second line is not searched. Taking
    // everything after the first "$" keeps an address whole even if it contains another.
    for (const QString &item : play.section("$$$", 0, 0).split('#')) {
        if (item.section('$', 0, 0) == name)
            return QUrl(item.section('$', 1));
    }
    // An empty QUrl is not valid, which is how a caller can tell that the name was not found.
    return {};
}

} // namespace

class DemoServiceTest : public QObject
{
    Q_OBJECT

    DemoServiceProcess _service;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(_service.start(&error), qPrintable(error));
    }

    void clientBrowsesTheDemoCatalogue()
    {
        TempPrefs prefs;
        EndpointManager manager(*prefs, timing::systemClock(), _service.apiLists());
        // The API works through this same manager, so a failover caused by a request can be read
        // back from the manager at the end of the test.
        StreamingApi api(manager);

        // Scan: the accepted documents merge into three sources; garbage,
        // wrong groups, a foreign version, a 500 and a dead host are ignored.
        const QList<StreamingSource> sources = sync(manager.refreshSources(true));
        QStringList names;
        // Each source becomes "id:name:node count", so a single comparison covers the content and
        // the order, and a failure prints the whole list.
        for (const auto &s : sources)
            names << s.id + ":" + s.name + ":" + QString::number(s.nodes.size());
        QCOMPARE(names, QStringList({"demo:澄舟精选:3", "videov:竖屏短剧:2", "classic:经典影院:3",
                                     "mirror-slow:镜像慢速片库:1", "mirror:镜像极速片库:1"}));

        // The fast node of the selected source: not the slow one, not the dead one.
        QCOMPARE(sync(manager.resolve()), _service.nodeUrl(1));

        const QList<VideoSummary> index = sync(api.index());
        QCOMPARE(index.size(), 24);
        QCOMPARE(index.first().source, QStringLiteral("demo"));
        QVERIFY(index.first().image.startsWith(_service.mediaOrigin() + "/poster/"));

        const QList<VideoCategory> categories = sync(api.categories());
        QCOMPARE(categories.size(), 5);
        QCOMPARE(categories.first().name, QStringLiteral("电影"));

        const VideoPage movies = sync(api.listPage(2, ListFilter{"", "电影", "", ""}));
        QCOMPARE(movies.page, 2);
        QVERIFY(movies.pagecount >= 2);
        for (const VideoSummary &v : movies.list)
            QCOMPARE(v.type, QStringLiteral("电影"));

        // Taken from a name the catalogue has just returned, so the search must find at least that
        // video.
        const QString keyword = index.first().name.left(2);
        const VideoPage found = sync(api.searchPage(keyword, 1));
        QVERIFY(found.total >= 1);
        QVERIFY(found.list.size() <= 55);
        for (const VideoSummary &v : found.list)
            QVERIFY(v.name.contains(keyword));

        const VideoDetail detail = sync(api.detail("1000"));
        QVERIFY(detail.episodes.size() >= 4);
        QVERIFY(!detail.like.isEmpty());
        QStringList labels;
        for (const Episode &e : detail.episodes) {
            QVERIFY(!e.name.isEmpty());
            labels << e.name;
        }
        QVERIFY(!labels.contains("预告片")); // the malformed items were skipped
        QVERIFY(labels.contains("直播"));

        QCOMPARE(failureText(failureOf(api.detail("1"))), QStringLiteral("视频不存在或已下架"));

        // The configuration names the support page and the pack.
        const QJsonObject config = sync(api.config());
        QCOMPARE(config.value("ads_token").toString(), QStringLiteral("demo-main"));

        // A report reaches the service with its fields in order.
        QCOMPARE(sync(api.reportPlayback("diag", "无法播放", "片名", "demo:1000")),
                 QStringLiteral("收到反馈，将会尽快处理。"));
        QFile record(_service.recordFile());
        QVERIFY(record.open(QIODevice::ReadOnly));
        // The record holds one JSON object per line, oldest first. Reading the first line requires
        // that nothing was recorded before this report.
        const QJsonObject line = QJsonDocument::fromJson(record.readAll().split('\n').first()).object();
        QCOMPARE(line.value("kind").toString(), QStringLiteral("report"));
        // QJsonObject sorts its keys, so the order of the form's fields can be checked only
        // through this separate array.
        QCOMPARE(line.value("order").toVariant().toStringList(), QStringList({"play", "content", "url", "title"}));

        // The fast node dies: the next request fails over to the slow one.
        QVERIFY(_service.stopListener(QStringLiteral("127.0.0.1:%1").arg(_service.port() + 1)));
        QCOMPARE(sync(api.index()).size(), 24);
        QCOMPARE(manager.currentNodeUrl(), std::optional<QString>(_service.nodeUrl(2)));
    }

    void servedHlsPlays()
    {
        QVERIFY(probeDuration(_service.mediaOrigin() + "/media/ep1/index.m3u8") > 10);
        QVERIFY(probeDuration(_service.mediaOrigin() + "/media/ep1/index.m3u8") < 30);
        QVERIFY(probeDuration(_service.mediaOrigin() + "/embed/c-ep2/index.m3u8") > 10);
        QVERIFY(probeDuration(QStringLiteral("http://127.0.0.9:%1/upstream/ep1/master.m3u8").arg(_service.port() + 2)) > 5);
    }

    // Without --short-episodes, as scripts/demo starts it, every episode a
    // person can open lasts at least 3 minutes, whichever way it is served,
    // so that watching one is kept in the history.
    void theDemosEpisodesLastMinutes()
    {
        DemoServiceProcess demo({}, DemoServiceProcess::Episodes::Demo);
        QString error;
        QVERIFY2(demo.start(&error), qPrintable(error));
        const QString media = demo.mediaOrigin();
        const QString upstream = QStringLiteral("http://127.0.0.9:%1").arg(demo.port() + 2);
        const QStringList addresses{
            media + "/media/ep1/index.m3u8",          media + "/media/ep3/index.m3u8",
            media + "/embed/c-ep2/index.m3u8",        upstream + "/upstream/ep1/master.m3u8",
            upstream + "/upstream/ep2/quality/master.m3u8", media + "/slowmedia/ep1/index.m3u8",
        };
        for (const QString &address : addresses) {
            const double seconds = probeDuration(address);
            QVERIFY2(seconds >= 180, qPrintable(QStringLiteral("%1: %2 s").arg(address).arg(seconds)));
        }
        // And the picture's own clock runs on: one encoding, not a clip
        // repeated, whose times would start again every few seconds.
        QProcess frames;
        frames.start("ffprobe", {"-v", "error", "-read_intervals", "%+#1", "-show_entries", "packet=pts_time",
                                 "-select_streams", "v", "-of", "csv=p=0", media + "/media/ep1/seg080.ts"});
        QVERIFY(frames.waitForFinished(60'000));
        const QString first = QString::fromUtf8(frames.readAllStandardOutput()).trimmed().section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(first.section(QLatin1Char(','), 0, 0).toDouble() > 150, qPrintable(first));
    }

    // The picture-quality master behind its embed address, and the mirrors:
    // the broken cases of video 1000 play there, slowly on the slow one.
    void qualitiesAndMirrorsServe()
    {
        const Fetched embed = fetch(QUrl(_service.mediaOrigin() + "/embed/q-ep2/index.m3u8"));
        QCOMPARE(embed.status, 302);
        QVERIFY(embed.location.path().endsWith("/upstream/ep2/quality/master.m3u8"));
        const Fetched master = fetch(embed.location);
        QCOMPARE(master.status, 200);
        const QString text = QString::fromUtf8(master.body);
        // The order matters as well as the set: the client offers the variants as the master lists
        // them (480P, 720P, 360P) and plays the first by default.
        QStringList resolutions;
        for (const QRegularExpressionMatch &m : QRegularExpression("RESOLUTION=(\\d+x\\d+)").globalMatch(text))
            resolutions << m.captured(1);
        QCOMPARE(resolutions, QStringList({"854x480", "1280x720", "640x360"}));
        const QStringList variants = text.split('\n').filter(QRegularExpression("^[^#].*\\.m3u8$"));
        QCOMPARE(variants.size(), 3);
        for (const QString &variant : variants) {
            // Variant addresses are relative to the master that lists them, so they are resolved
            // against the redirect's target, not the embed address.
            const Fetched media = fetch(embed.location.resolved(QUrl(variant)));
            QCOMPARE(media.status, 200);
            // Looks for an advertising break: one or more segments under /media/ad/ with a
            // discontinuity mark directly before and after. Each variant must carry one, or a
            // client that removes advertising would have nothing to remove there.
            QVERIFY2(QRegularExpression("#EXT-X-DISCONTINUITY\n(#EXTINF:[^\n]*\nhttp://[^\n]*/media/ad/[^\n]*\n)+"
                                        "#EXT-X-DISCONTINUITY\n")
                         .match(QString::fromUtf8(media.body)).hasMatch(),
                     media.body.constData());
        }

        const Fetched mirror = fetch(QUrl(_service.nodeUrl(12) + "?ac=detail&id=51000"));
        QCOMPARE(mirror.status, 200);
        const QUrl dead = episodeAddress(mirror.body, QStringLiteral("失效线路"));
        QVERIFY(dead.isValid());
        QCOMPARE(fetch(dead).status, 200);

        const QUrl slow = episodeAddress(fetch(QUrl(_service.nodeUrl(13) + "?ac=detail&id=61000")).body,
                                         QStringLiteral("失效线路"));
        QCOMPARE(fetch(slow).status, 200);
        // Timed on the advertisement's segment, the smallest there is, so that the slow one stays short.
        qint64 fast = std::numeric_limits<qint64>::max();
        // The quickest of three runs is the yardstick, so one stray delay cannot inflate it and
        // raise the limit for the slow mirror.
        for (int i = 0; i < 3; ++i)
            fast = std::min(fast, fetch(QUrl(_service.mediaOrigin() + "/media/ad/seg000.ts")).ms);
        // Resolving against the slow episode's address keeps the slow mirror's host:
        // "x/ep/index.m3u8" leads to "x/ad/seg000.ts".
        const Fetched trickled = fetch(slow.resolved(QUrl("../ad/seg000.ts")));
        QCOMPARE(trickled.status, 200);
        // Equal bytes make the two times comparable: the difference comes from the delivery, not
        // from the size.
        QCOMPARE(trickled.body, fetch(QUrl(_service.mediaOrigin() + "/media/ad/seg000.ts")).body);
        // With a fast time of 4 ms the slow one needs at least 12 ms. A fast time of 0 counts as
        // 1, otherwise the limit would be 0 and any time would pass.
        QVERIFY2(trickled.ms >= 3 * std::max<qint64>(fast, 1),
                 qPrintable(QStringLiteral("%1 ms, fast %2 ms").arg(trickled.ms).arg(fast)));
    }

    void anotherProtocolVersionIsAMismatch()
    {
        DemoServiceProcess v2({"--api-version", "2"});
        QString error;
        QVERIFY2(v2.start(&error), qPrintable(error));
        TempPrefs prefs;
        EndpointManager manager(*prefs, timing::systemClock(), v2.apiLists());
        // In the browsing test a foreign version among usable documents is merely ignored. Here
        // the lists come from a version 2 service alone, and the refresh must throw instead of
        // returning an empty list.
        QVERIFY_THROWS_EXCEPTION(ApiVersionMismatchException, sync(manager.refreshSources(true)));
        QCOMPARE(v2.terminate(), 0);
    }

    void cleanupTestCase() { QCOMPARE(_service.terminate(), 0); }
};

// Waiting for replies needs an application object with an event loop, but no window, so the test
// runs without a display.
QTEST_GUILESS_MAIN(DemoServiceTest)
#include "test_demo_service.moc"
