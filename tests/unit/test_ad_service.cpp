// The advertisement pack service against a fake pack server on loopback.
#include "catalog_node.h"
#include "core/errors.h"
#include "core/url_opener.h"
#include "services/ads/ad_pack_store.h"
#include "services/ads/ad_service.h"
#include "widgets/page_ads.h"
#include "services/catalogue/endpoint_manager.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <qcorotimer.h>

namespace {

// Runs to its end as soon as it is called, since a QCoro task starts eagerly and nothing here
// waits. A refresh that asks through it therefore has its configuration at once.
QCoro::Task<QJsonObject> answer(QJsonObject config)
{
    co_return config;
}

// The configuration as a node answers it: a little later.
QCoro::Task<QJsonObject> answerLater(QJsonObject config)
{
    // The timer lives in the coroutine's frame, and so does the by-value config, so both outlast
    // the wait. Under the factor 0.05 that init() sets, the 1000 ms become about 50 ms.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(timing::scaled(timing::Ms(1000)));
    co_await timer;
    co_return config;
}

// The fields mix JSON types on purpose: number is an integer, pic_width a fraction, pic_height a
// string. The stored pack must come out uniform: "1", 300 and 420. The mark also goes into the
// title and the address as given, so "A101" yields the title "标题A101" even where the mark itself
// is lower-cased later.
QJsonObject ad(const QString &mark, const QString &pic, const QString &status = "1", const QString &type = "image")
{
    return QJsonObject{{"mark", mark}, {"number", 1}, {"pic", pic}, {"pic_width", 300.7}, {"pic_height", "420"},
                       {"status", status}, {"title", "标题" + mark}, {"type", type}, {"url", "https://example.com/" + mark}};
}

// The array sits between another statement and a trailing comment, as in a script rather than
// plain JSON, so the service has to find the array inside the text before it can parse it.
QByteArray pack(const QJsonArray &items)
{
    return "var x = 1; window.packJson = " + QJsonDocument(items).toJson(QJsonDocument::Compact) + "; /* end */";
}

// The body is a run of 'x', no decodable picture. Downloads are judged here by size, type and
// status, and a size of 0 gives an empty body.
FakeReply image(qsizetype size, const QByteArray &type = "image/png")
{
    return FakeReply::raw(QByteArray(size, 'x'), type);
}

// Member order matters: the service holds on to the manager, the opener and the provider's this,
// and is declared after the manager, opener and config, so it is destroyed before them. The
// lambdas capture this, so a fixture must stay where it was built.
struct Fixture
{
    CatalogNode node{"s1"};
    FakeServer cdn;
    TempPrefs prefs;
    QTemporaryDir data;
    ManualClock clock;
    // Read anew each time the service asks for its configuration: a test changes the next answer
    // by assigning here, without building another service.
    QJsonObject config;
    std::unique_ptr<EndpointManager> manager;
    UrlOpener opener;
    std::unique_ptr<AdService> ads;
    QList<QUrl> opened;

    Fixture()
    {
        // The source goes into the preferences before the manager is built over them, so that
        // initialize() already finds s1, the id under which the pack's token is remembered later.
        storeSource(*prefs, {&node});
        manager = std::make_unique<EndpointManager>(*prefs, timing::systemClock(), QStringList{});
        sync(manager->initialize());
        // The token contains slashes and dots, so it cannot serve as a directory name as it is. It
        // also shows that the JSON and the preferences keep the raw token while the disk uses a
        // changed one.
        config = QJsonObject{{"ads_token", "tok/../1"}, {"ads_url", cdn.url("/pack.js")}};
        ads = std::make_unique<AdService>([this]() { return answer(config); }, *manager);
        ads->setDataDirectory(data.path());
        // fn() shares the clock's counter instead of copying its value, so a later
        // clock.advanceMinutes() moves the time this service sees.
        ads->setClock(clock.fn());
        // Records the address in place of opening a browser; returning true reports it as handled.
        opener.setHandler([this](const QUrl &url) {
            opened << url;
            return true;
        });
        ads->setOpener(&opener);
        // Four ways to arrive at a file extension: a plain image type, a type with a parameter and
        // no suffix in the address, no type but a known suffix (.jpeg becomes .jpg), and no type
        // with an unknown suffix (.bmp becomes .img).
        cdn.on("/a101.png", image(100));
        cdn.on("/c111", image(200, "image/jpeg; charset=binary"));
        cdn.on("/d101.jpeg", image(300, ""));
        cdn.on("/a102.bmp", image(50, ""));
        // Nine entries, of which six are offered. a103 is disabled, so its missing picture does
        // not fail the pack; the entry with an empty mark and the bare number 5 are dropped.
        // "TEXT" checks that the type is read without regard to case.
        cdn.on("/pack.js", FakeReply::raw(pack({ad("A101", cdn.url("/a101.png")), ad("c111", cdn.url("/c111")),
                                                ad("d101", cdn.url("/d101.jpeg")), ad("a102", cdn.url("/a102.bmp")),
                                                ad("a103", cdn.url("/missing.png"), "0"), ad("901", "", "1", "TEXT"),
                                                ad("960", "", "1", "text"), ad("", "x"), 5}),
                                          "application/javascript"));
    }
    // The directory of the fixture's first token, with each slash turned into an underscore:
    // "tok/../1" is filed as "tok_.._1", one level below ads. Tests that switch to another token
    // must not look here for its pack.
    QString tokenDir() const { return QDir(data.path()).filePath("ads/tok_.._1"); }
    // A missing file reads as empty text, which differs from any committed pack, so comparing with
    // an earlier reading also notices a pack that vanished.
    QString currentJson() const
    {
        QFile f(QDir(tokenDir()).filePath("current.json"));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    // Keeps the service's own order, so a comparison checks the sequence of the pack as well as
    // its content.
    QStringList marks() const
    {
        QStringList out;
        for (const AdItem &a : ads->items())
            out << a.mark;
        return out;
    }
};

} // namespace

// Qt Test runs the private slots one by one, feeding a slot from its _data partner where there is
// one. The servers, preferences and directories a slot needs are its own locals, so the tests do
// not lean on each other. What they share is the global time factor.
class AdServiceTest : public QObject
{
    Q_OBJECT

private slots:
    // Called before each test function and each data row, so the far smaller factor set by
    // theHourlyTimerRefreshes() does not carry over into the next test.
    void init() { shrinkTime(0.05); }

    void refreshDownloadsCommitsAndOffers()
    {
        Fixture f;
        QSignalSpy changed(f.ads.get(), &AdService::changed);
        sync(f.ads->refresh());
        QCOMPARE(f.marks(), QStringList({"a101", "c111", "d101", "a102", "901", "960"}));
        QCOMPARE(changed.count(), 1);
        // The token is remembered per source, under a key ending in the source id. This is what
        // lets a restarted service find its pack on disk before a node has answered.
        QCOMPARE(*f.prefs->getString(prefkeys::adSourceTokenPrefix + "s1"), QStringLiteral("tok/../1"));

        // Images under their hashed names, with extensions by type or address.
        QStringList files = QDir(QDir(f.tokenDir()).filePath("images")).entryList(QDir::Files);
        files.sort();
        // One file for each of the four enabled image ads; the two text ads have no picture.
        QCOMPARE(files.size(), 4);
        QCOMPARE(QFileInfo(f.ads->items()[0].localPic).fileName(),
                 AdPackStore::imageFileName(f.cdn.url("/a101.png"), ".png"));
        QVERIFY(f.ads->items()[2].localPic.endsWith(".jpg"));
        QVERIFY(f.ads->items()[3].localPic.endsWith(".img"));
        QVERIFY(f.ads->items()[4].localPic.isEmpty());
        // Downloads pass through staging on their way to images, and nothing may stay behind there
        // after a commit.
        QVERIFY(QDir(QDir(f.tokenDir()).filePath("staging")).entryList(QDir::Files).isEmpty());

        // The committed pack keeps disabled ads, in the stored key order.
        const QString json = f.currentJson();
        // Compares the raw text, so key order and value types count too: number 1 has become the
        // string "1", and the time is the manual clock's start value.
        QVERIFY(json.startsWith("{\"token\":\"tok/../1\",\"ads_url\":\"" + f.cdn.url("/pack.js")
                                + "\",\"fetched_at_ms\":1700000000000,\"items\":[{\"mark\":\"a101\",\"number\":\"1\",\"pic\":\""));
        // 300.7 is cut to 300 rather than rounded, and the string "420" becomes a number. The
        // title keeps the capital A that the mark has lost.
        QVERIFY(json.contains("\"pic_height\":420,\"pic_width\":300,\"status\":\"1\",\"title\":\"标题A101\""));
        QVERIFY(json.contains("\"mark\":\"a103\""));
        QVERIFY(!QFile::exists(QDir(f.tokenDir()).filePath("current.json.bak")));

        // Groups by mark range; banners only while their image exists.
        QCOMPARE(f.ads->pick(AdGroup::text, 12).size(), 1);
        // The second argument is an upper limit, not a demand: asking for three posters returns
        // what there is, with c111 first.
        QCOMPARE(f.ads->pick(AdGroup::poster, 3).first().mark, QStringLiteral("c111"));
        QCOMPARE(f.ads->pick(AdGroup::preroll, 1).size(), 1);
        QCOMPARE(f.ads->pick(AdGroup::banner, 5).size(), 2);
        // The excluded mark is written in capitals while the stored one is a101; it must still
        // match, which leaves a102 alone.
        QCOMPARE(f.ads->pick(AdGroup::banner, 5, {"A101"}).size(), 1);
        QCOMPARE(f.ads->pick(AdGroup::banner, 0).size(), 0);
        QFile::remove(f.ads->items()[0].localPic);
        QCOMPARE(f.ads->pick(AdGroup::banner, 5).first().mark, QStringLiteral("a102"));

        // Unchanged ads are not downloaded again.
        f.cdn.clearRequests();
        // One minute past the hour after which a pack counts as old; without it the refresh would
        // be held back and the counts below would prove nothing.
        f.clock.advanceMinutes(61);
        sync(f.ads->refresh());
        QCOMPARE(f.cdn.count("/c111"), 0);
        QCOMPARE(f.cdn.count("/a101.png"), 1); // its file was gone
    }

    void packAgeDecidesAtStart()
    {
        Fixture f;
        sync(f.ads->refresh());
        // The pack's age is tested on both sides of one hour. The 59-minute case goes first, while
        // the pack on disk is still as the fixture's refresh left it.
        for (const auto &[minutes, fetches] : {std::pair{59, 0}, std::pair{61, 1}}) {
            f.cdn.clearRequests();
            // A second service over the same directory and preferences stands for the program
            // after a restart.
            AdService again([&f]() { return answer(f.config); }, *f.manager);
            again.setDataDirectory(f.data.path());
            ManualClock later;
            *later.now = *f.clock.now + minutes * 60'000;
            again.setClock(later.fn());
            QSignalSpy changed(&again, &AdService::changed);
            again.initialize(); // loads the remembered token's pack from disk first
            QCOMPARE(changed.count(), 1);
            QCOMPARE(again.items().size(), 6);
            // The refresh may still be running when initialize() returns. Counting the requests
            // before it ends could read 0 too early.
            QTRY_VERIFY(!again.refreshing());
            QCOMPARE(f.cdn.count("/pack.js"), fetches);
        }
    }

    void failedImagesKeepThePreviousPack_data()
    {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("404") << FakeReply::raw("", "image/png", 404) << false;
        QTest::newRow("svg") << image(10, "image/svg+xml") << false;
        QTest::newRow("empty") << image(0) << false;
        // The limit is 10 x 1024 x 1024 = 10'485'760 bytes and is itself allowed. This row is one
        // byte above it, the next exactly on it.
        QTest::newRow("one byte too many") << image(10'485'761) << false;
        QTest::newRow("exactly the limit") << image(10'485'760, "image/webp") << true;
    }
    // A pack is taken whole or not at all: a101 is fine in each row, yet a bad picture for a105
    // leaves the old six ads and the old file. An accepted picture replaces them with the two new
    // ads.
    void failedImagesKeepThePreviousPack()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, accepted);
        Fixture f;
        sync(f.ads->refresh());
        const QString before = f.currentJson();

        f.cdn.on("/new.png", reply);
        f.cdn.on("/pack.js", FakeReply::raw(pack({ad("a101", f.cdn.url("/a101.png")), ad("a105", f.cdn.url("/new.png"))}),
                                            "text/javascript"));
        f.clock.advanceMinutes(61);
        sync(f.ads->refresh());
        QCOMPARE(f.currentJson() != before, accepted);
        QCOMPARE(f.ads->items().size(), accepted ? 2 : 6);
    }

    void commitSurvivesAFailureBetweenRenames()
    {
        Fixture f;
        sync(f.ads->refresh());
        const QString before = f.currentJson();
        // Only the move of the temporary file fails; other renames really happen. So the old pack
        // has already become the backup when the commit breaks off, and the commit must move it
        // back itself.
        f.ads->setRenamer([](const QString &from, const QString &to) {
            if (from.endsWith("current.json.tmp"))
                return false; // the new pack cannot be moved into place
            return QFile::rename(from, to);
        });
        f.cdn.on("/pack.js", FakeReply::raw(pack({ad("901", "", "1", "text")}), "text/javascript"));
        f.clock.advanceMinutes(61);
        sync(f.ads->refresh());
        QCOMPARE(f.currentJson(), before); // the backup is back in place
        QVERIFY(!QFile::exists(QDir(f.tokenDir()).filePath("current.json.bak")));
        QCOMPARE(f.ads->items().size(), 6);
    }

    void aPackLeftOnlyAsItsBackupIsStillThePack()
    {
        Fixture f;
        sync(f.ads->refresh());
        const QString before = f.currentJson();
        // What a process killed between the commit's two renames leaves: the
        // old pack as the backup, the new one still temporary.
        const QDir dir(f.tokenDir());
        QVERIFY(QFile::rename(dir.filePath("current.json"), dir.filePath("current.json.bak")));
        // A valid pack for the same token but with no items: had the service taken the temporary
        // file for the pack, it would offer 0 ads instead of 6.
        QFile tmp(dir.filePath("current.json.tmp"));
        QVERIFY(tmp.open(QIODevice::WriteOnly));
        tmp.write("{\"token\":\"tok/../1\",\"items\":[]}");
        tmp.close();

        // An answer without a token brings no new pack, so the ads seen below can have come from
        // disk alone.
        AdService again([&f]() { return answer(QJsonObject{}); }, *f.manager);
        again.setDataDirectory(f.data.path());
        again.initialize(); // the remembered token's pack, from disk
        QCOMPARE(again.items().size(), 6);
        // Loading has also put the backup back under its proper name, with its bytes unchanged.
        QCOMPARE(f.currentJson(), before);
        QTRY_VERIFY(!again.refreshing());
    }

    // A commit that meets the pack only as its backup (an earlier commit was
    // cut short) keeps that backup until the new pack is in place.
    void aCommitFailingOverALoneBackupKeepsIt()
    {
        QTemporaryDir data;
        AdPackStore store;
        store.setDataDirectory(data.path());
        // A pack without ads is still a pack. The fetch times 111 and 222 are what tell the two
        // commits apart.
        store.commit("tok", "http://cdn/p.js", {}, 111);
        const QDir dir(store.tokenDir("tok"));
        QVERIFY(QFile::rename(dir.filePath("current.json"), dir.filePath("current.json.bak")));
        store.setRenamer([](const QString &from, const QString &to) {
            return !from.endsWith("current.json.tmp") && QFile::rename(from, to);
        });
        // The failure has to reach the caller as a StateError, and the load afterwards must still
        // find the pack stamped 111.
        QVERIFY_THROWS_EXCEPTION(StateError, store.commit("tok", "http://cdn/p.js", {}, 222));
        const auto pack = store.load("tok");
        QVERIFY(pack);
        QCOMPARE(pack->fetchedAt, std::optional<qint64>(111));
    }

    void configurationVariants()
    {
        Fixture f;
        sync(f.ads->refresh());
        // No token: what is loaded stays.
        f.config = QJsonObject{{"ads_url", f.cdn.url("/pack.js")}};
        // Two hours make the pack old, so it is the missing token, not a recent fetch, that keeps
        // the six ads in place.
        f.clock.advanceMinutes(120);
        sync(f.ads->refresh());
        QCOMPARE(f.ads->items().size(), 6);

        // A CDN address with two trailing slashes.
        f.cdn.on("/cdn/t2.js", FakeReply::raw(pack({ad("902", "", "1", "text")}), "text/javascript"));
        // With ads_url empty the address is built from the CDN address and the token: "/cdn//"
        // loses its trailing slashes, then "/t2.js" is added, giving "/cdn/t2.js".
        f.config = QJsonObject{{"ads_token", "t2"}, {"ads_url", ""}, {"ads_cdn_url", f.cdn.url("/cdn//")}};
        sync(f.ads->refresh());
        QCOMPARE(f.cdn.count("/cdn/t2.js"), 1);
        QCOMPARE(f.marks(), QStringList{"902"});
        QCOMPARE(f.ads->currentToken(), std::optional<QString>("t2"));
    }

    void theHourlyTimerRefreshes()
    {
        Fixture f;
        shrinkTime(0.0002); // an hour in 720 ms
        int asked = 0;
        // A service of its own, so that asked counts this one's requests for the configuration.
        // The fixture's service is never initialized here and starts no refresh.
        AdService ads(
            [&]() {
                ++asked;
                return answer(f.config);
            },
            *f.manager);
        ads.setDataDirectory(f.data.path());
        ads.initialize();
        QTRY_VERIFY(!ads.refreshing());
        QCOMPARE(asked, 1);
        // The first request came from initialize(); nothing in the test causes the second, so it
        // must be the timer's. The 5000 ms are real time and are not shrunk.
        QTRY_COMPARE_WITH_TIMEOUT(asked, 2, 5000);
    }

    void aNewTokenWithoutCacheDropsTheOldPack()
    {
        Fixture f;
        sync(f.ads->refresh());
        QCOMPARE(f.ads->items().size(), 6);
        // Minutes later the service names another token whose pack is not
        // there yet: the old token's advertisements go, and its fresh fetch
        // time does not hold back the new token's pack.
        f.config = QJsonObject{{"ads_token", "t3"}, {"ads_url", f.cdn.url("/t3.js")}};
        f.clock.advanceMinutes(5);
        QSignalSpy changed(f.ads.get(), &AdService::changed);
        // The fetch of /t3.js fails, yet sync() does not throw: refresh() keeps a download failure
        // to itself.
        sync(f.ads->refresh());
        QVERIFY(f.ads->items().isEmpty());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.cdn.count("/t3.js"), 1);
        // The new token is current although its pack never arrived; otherwise the old token's pack
        // could come back at the next start.
        QCOMPARE(f.ads->currentToken(), std::optional<QString>("t3"));
    }

    void aSourceChangeDuringARefreshFilesEachTokenUnderItsSource()
    {
        CatalogNode one{"s1"}, two{"s2"};
        TempPrefs prefs;
        const auto source = [](const QString &id, CatalogNode &node) {
            return QJsonObject{{"id", id}, {"name", id}, {"nodes", QJsonArray{QJsonObject{{"group", "pool"}, {"url", node.url()}}}}};
        };
        prefs->setString(prefkeys::sources,
                         QString::fromUtf8(QJsonDocument(QJsonArray{source("s1", one), source("s2", two)}).toJson()));
        prefs->setString(prefkeys::selectedSource, "s1");
        prefs->setInt(prefkeys::scanLastSuccess, timing::systemNowMs());
        EndpointManager manager(*prefs, timing::systemClock(), QStringList{});
        sync(manager.initialize());
        sync(manager.resolve());
        FakeServer cdn;
        cdn.on("/ta.js", FakeReply::raw(pack({ad("901", "", "1", "text")}), "text/javascript"));
        cdn.on("/tb.js", FakeReply::raw(pack({ad("902", "", "1", "text")}), "text/javascript"));
        // Each source's node names its own token; the answer comes after a wait.
        AdService ads(
            [&]() {
                // The source is read when the question is put, not when the answer arrives. The
                // first refresh thus gets "ta" after s2 has been selected, which is the mix-up
                // under test.
                const QString token = manager.selectedSourceId() == QStringLiteral("s1") ? "ta" : "tb";
                return answerLater(QJsonObject{{"ads_token", token}, {"ads_url", cdn.url("/" + token + ".js")}});
            },
            manager);
        QTemporaryDir data;
        ads.setDataDirectory(data.path());
        ads.initialize(); // asks s1's node
        // Confirms that the first refresh is still waiting for its answer; without that there
        // would be no overlap to test.
        QVERIFY(ads.refreshing());
        sync(manager.selectSource("s2"));
        ads.sourceChanged(); // while the first refresh still waits
        QTRY_VERIFY(!ads.refreshing());
        QCOMPARE(prefs->getString(prefkeys::adSourceTokenPrefix + "s2"), std::optional<QString>("tb"));
        // Either outcome is allowed for s1, no token or its own; what must not appear there is
        // "tb".
        QVERIFY(!prefs->contains(prefkeys::adSourceTokenPrefix + "s1") ||
                *prefs->getString(prefkeys::adSourceTokenPrefix + "s1") == "ta");
        QCOMPARE(ads.currentToken(), std::optional<QString>("tb"));
        QCOMPARE(ads.items().size(), 1);
        QCOMPARE(ads.items().first().mark, QStringLiteral("902"));
        // The late answer for s1 is dropped before its pack is fetched.
        QCOMPARE(cdn.count("/ta.js"), 0);
    }

    void unusedImagesGoAfterADayButImagesInUseStay()
    {
        Fixture f;
        sync(f.ads->refresh());
        const QDir images(QDir(f.tokenDir()).filePath("images"));
        QFile stray(images.filePath("stray.png"));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        // The pack in use, as a cache written with the other separator spells it.
        QList<AdItem> inUse = f.ads->items();
        // The stored paths now differ from those on disk in their separators. If the two were
        // compared as plain text, every picture in use would look unused and be deleted.
        for (AdItem &item : inUse)
            item.localPic.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const qsizetype before = images.entryList(QDir::Files).size();
        AdPackStore store;
        store.setDataDirectory(f.data.path());
        // File times come from the real system clock, so the moment passed in is counted from that
        // and not from the fixture's manual clock.
        store.cleanupUnusedImages("tok/../1", inUse, timing::systemNowMs() + 23 * 3600 * 1000);
        QCOMPARE(images.entryList(QDir::Files).size(), before); // under a day: all stay
        // At 25 hours the four pictures in use are just as old as the stray one; being named by
        // the pack is what keeps them.
        store.cleanupUnusedImages("tok/../1", inUse, timing::systemNowMs() + 25 * 3600 * 1000);
        QCOMPARE(images.entryList(QDir::Files).size(), before - 1); // only the stray one went
        QVERIFY(!images.exists("stray.png"));
    }

    void damagedCacheReadsEmptyWithoutNotice()
    {
        Fixture f;
        sync(f.ads->refresh());
        QFile file(QDir(f.tokenDir()).filePath("current.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{broken");
        file.close();
        AdService again([&f]() { return answer(QJsonObject{}); }, *f.manager);
        again.setDataDirectory(f.data.path());
        QSignalSpy changed(&again, &AdService::changed);
        again.initialize();
        QTRY_VERIFY(!again.refreshing());
        QVERIFY(again.items().isEmpty());
        // The token comes from the preferences, not from the damaged file, so it stays known even
        // though no ads could be read.
        QCOMPARE(again.currentToken(), std::optional<QString>("tok/../1"));
        // The list was empty before and is empty after, so listeners get no signal.
        QCOMPARE(changed.count(), 0);
    }

    void clicksAreReportedAndOpened()
    {
        Fixture f;
        // The click report goes to a catalogue node, so one has to be resolved first.
        sync(f.manager->resolve());
        f.node.server.on("/streaming/trackclick/", FakeReply::json({{"code", 1}}));
        AdItem item = AdItem::fromJson(ad("a101", ""));
        f.ads->openAd(item, "client://home/banner", 1279.6, 800.2);
        QCOMPARE(f.opened, QList<QUrl>{QUrl("https://example.com/a101")});
        // openAd() hands over the address at once, while the report arrives later through the
        // event loop; hence the plain check above and the waiting one here.
        QTRY_COMPARE(f.node.server.count("/streaming/trackclick/"), 1);
        const FakeRequest click = f.node.server.requests().last();
        QCOMPARE(click.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
        QStringList keys;
        for (const auto &[k, v] : click.query.queryItems())
            keys << k;
        // The order of the query keys is checked too, not just their presence.
        QCOMPARE(keys, QStringList({"id", "webpageName", "ref", "url", "userAgent", "width", "height", "rand"}));
        QCOMPARE(click.query.queryItemValue("id"), QStringLiteral("800999"));
        QCOMPARE(click.query.queryItemValue("url", QUrl::FullyDecoded), QStringLiteral("client://home/banner"));
        // Sizes are rounded to whole pixels: 1279.6 is sent as 1280.
        QCOMPARE(click.query.queryItemValue("width"), QStringLiteral("1280"));
        QVERIFY(click.query.queryItemValue("userAgent", QUrl::FullyDecoded).contains(" | StreamingClient/"));

        // An address that is not a web address must not reach the opener, so the count stays at
        // one.
        item.url = "javascript:alert(1)";
        f.ads->openAd(item, "client://home/banner", 1, 1);
        QCOMPARE(f.opened.size(), 1);
    }

    // A catalogue page's advertisements: chosen once and kept, no posters on
    // a portrait source, none on a page that shows nothing, gone with an
    // emptied pack; a click opens one under the page's placement.
    void aPageChoosesItsAdvertisementsOnceAndOpensThemUnderItsPlacement()
    {
        Fixture f;
        sync(f.manager->resolve());
        sync(f.ads->refresh());
        f.node.server.on("/streaming/trackclick/", FakeReply::json({{"code", 1}}));
        PageAds page(QStringLiteral("client://search"));
        PageAds::Change change = page.select(f.ads.get(), false);
        QVERIFY(change.posters && change.banners);
        QCOMPARE(page.posters().size(), 1);
        QCOMPARE(page.banners().size(), 2);
        QCOMPARE(page.bannerCells().size(), 2);
        // Each cell knows its picture's shape before the view decodes it:
        // from the file's header, else (these files are no pictures) as the
        // pack states it.
        QCOMPARE(page.bannerCells().first().toMap().value("aspect").toDouble(), 420.0 / 300.0);
        const QString picture = page.banners().first().localPic;
        // Writes a real picture over the 'x' bytes under the same name. Its header now gives
        // 20/60, where the pack's figures would give 420/300.
        QImage(60, 20, QImage::Format_RGB32).save(picture, "PNG");
        PageAds again(QStringLiteral("client://search"));
        again.select(f.ads.get(), false);
        double shape = 0;
        for (const QVariant &cell : again.bannerCells()) {
            // The cell is found by its picture's address, so the check does not depend on the
            // order in which the new page chose its banners. If none matched, shape would stay 0
            // and fail the comparison.
            if (cell.toMap().value("image").toString() == QUrl::fromLocalFile(picture).toString())
                shape = cell.toMap().value("aspect").toDouble();
        }
        QCOMPARE(shape, 20.0 / 60.0);
        // Choosing again under the same conditions reports no change, so a page has no reason to
        // rebuild what it shows.
        change = page.select(f.ads.get(), false);
        QVERIFY(!change.posters && !change.banners);
        QCOMPARE(page.gridAds(false).size(), 1);
        QVERIFY(page.gridAds(true).isEmpty());
        page.select(f.ads.get(), true);
        QVERIFY(page.posters().isEmpty());
        QCOMPARE(page.banners().size(), 2);
        page.select(f.ads.get(), false, false, false);
        QVERIFY(page.posters().isEmpty() && page.banners().isEmpty());
        page.select(f.ads.get(), false, true);
        QCOMPARE(page.posters().size(), 1);

        page.open(f.ads.get(), "banner", 1, 100, 50);
        page.open(f.ads.get(), "poster", 0, 100, 50);
        // This index is past the single poster, and "text" below is no kind the page shows. Both
        // calls are ignored, which leaves two opened addresses out of four calls.
        page.open(f.ads.get(), "poster", 1, 100, 50);
        page.open(f.ads.get(), "text", 0, 100, 50);
        QCOMPARE(f.opened.size(), 2);
        QTRY_COMPARE(f.node.server.count("/streaming/trackclick/"), 2);
        QSet<QString> placements;
        for (const FakeRequest &r : f.node.server.requests()) {
            // The node also receives other requests, so the click reports are picked out by path.
            // A set is used because two reports may arrive in either order.
            if (r.path == QLatin1String("/streaming/trackclick/"))
                placements << r.query.queryItemValue("url", QUrl::FullyDecoded);
        }
        QCOMPARE(placements, (QSet<QString>{"client://search/banner/2", "client://search/poster-c"}));

        // With the first banner's picture gone, the pair shows the second
        // alone, first: its click is "/1".
        QVERIFY(QFile::remove(page.banners().first().localPic));
        // The remaining cell keeps index 1, its place in the page's chosen list, and open()
        // expects that index. The number in the report counts the banners on show instead, so the
        // same index 1 was "/2" before and is "/1" now.
        QCOMPARE(page.bannerCells().size(), 1);
        QCOMPARE(page.bannerCells().first().toMap().value("index").toInt(), 1);
        page.open(f.ads.get(), "banner", 1, 100, 50);
        QTRY_COMPARE(f.node.server.count("/streaming/trackclick/"), 3);
        QCOMPARE(f.node.server.requests().last().query.queryItemValue("url", QUrl::FullyDecoded),
                 QStringLiteral("client://search/banner/1"));

        f.ads->clearCache();
        // Clearing the service's pack does not by itself alter what the page has chosen;
        // packChanged() brings the page in line and reports which parts changed.
        change = page.packChanged(f.ads.get(), false);
        QVERIFY(change.posters && change.banners);
        QVERIFY(page.banners().isEmpty());
    }

    void clearCacheEmptiesEverything()
    {
        Fixture f;
        sync(f.ads->refresh());
        QSignalSpy changed(f.ads.get(), &AdService::changed);
        f.ads->clearCache();
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.ads->items().isEmpty());
        // The token's whole directory goes, pictures included, while the ads directory above it
        // stays.
        QVERIFY(!QFile::exists(f.tokenDir()));
        QVERIFY(QFile::exists(QDir(f.data.path()).filePath("ads")));
    }

    void extensionsAndNames()
    {
        QCOMPARE(AdPackStore::imageExtension("", "http://h/a.JPEG"), QStringLiteral(".jpg"));
        QCOMPARE(AdPackStore::imageExtension("", "http://h/a.bmp"), QStringLiteral(".img"));
        // A known content type wins over the suffix in the address.
        QCOMPARE(AdPackStore::imageExtension("image/gif", "http://h/a.png"), QStringLiteral(".gif"));
        // FNV-1a of the empty text is 0xcbf29ce484222325, negative as a signed value.
        QCOMPARE(AdPackStore::imageFileName("", ".png"), QStringLiteral("-340d631b7bdddcdb.png"));
        // FNV-1a of "a" is 0xaf63dc4c8601ec8c, also negative.
        QCOMPARE(AdPackStore::imageFileName("a", ".png"), QStringLiteral("-509c23b379fe1374.png"));
    }

    // The committed pack is read back on every start: its sizes must survive,
    // also those a double cannot hold exactly.
    void storedSizesReadBackAsWritten()
    {
        // The height lies above 2^53, where doubles are 4 apart, and falls between two of them. It
        // is given as a string so that it enters unrounded, and it must then pass through toJson()
        // and back as an integer.
        const AdItem item = AdItem::fromJson(QJsonObject{{"mark", "a101"}, {"status", "1"},
                                                         {"pic_height", "29999999999999990"}, {"pic_width", 300.7}});
        QCOMPARE(item.picHeight, 29999999999999990LL);
        QCOMPARE(item.picWidth, 300LL);
        const AdItem reread = AdItem::fromJson(QJsonDocument::fromJson(item.toJson()).object());
        QCOMPARE(reread.picHeight, 29999999999999990LL);
        QCOMPARE(reread.toJson(), item.toJson());
        // A value beyond the range of a 64-bit integer reads as 0, because converting such a
        // double directly would be undefined.
        QCOMPARE(AdItem::fromJson(QJsonObject{{"pic_height", 1e300}}).picHeight, 0LL);
    }
};

// A core application is enough: it supplies the event loop that the servers, timers and sync()
// need, and QImage works without a window system.
QTEST_GUILESS_MAIN(AdServiceTest)
#include "test_ad_service.moc"
