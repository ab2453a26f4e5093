// The search screen's and the filtered list's state against a fake catalogue
// node on loopback.
#include "catalog_node.h"
#include "screens/filtered/filtered_list_state.h"
#include "screens/search/search_screen_state.h"
#include "services/ads/ad_service.h"
#include "services/catalogue/streaming_api.h"
#include "test_env.h"

#include <QSignalSpy>

namespace {

QCoro::Task<QJsonObject> answer(QJsonObject config)
{
    co_return config;
}

FakeReply page(int count, int pageNo, int pagecount, int total, int delayMs = 0)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"id", QStringLiteral("p%1-%2").arg(pageNo).arg(i)}, {"name", QStringLiteral("片%1").arg(i)}});
    return FakeReply::raw(QJsonDocument(QJsonObject{{"code", 1}, {"list", list}, {"page", pageNo}, {"pagecount", pagecount},
                                                    {"total", total}})
                              .toJson(QJsonDocument::Compact),
                          "application/json")
        .after(delayMs);
}

struct Services
{
    CatalogNode node;
    FakeServer cdn;
    QJsonObject config;
    TempPrefs prefs;
    QTemporaryDir adsDir;
    std::unique_ptr<EndpointManager> manager;
    std::unique_ptr<StreamingApi> api;
    std::unique_ptr<AdService> ads;

    explicit Services(const QString &sourceId = QStringLiteral("s1"))
        : node(sourceId)
    {
        storeSource(*prefs, {&node}, sourceId);
        manager = std::make_unique<EndpointManager>(*prefs, timing::systemClock(), QStringList{});
        sync(manager->initialize());
        api = std::make_unique<StreamingApi>(*manager);
        ads = std::make_unique<AdService>([this]() { return answer(config); }, *manager);
        ads->setDataDirectory(adsDir.path());
    }
    ~Services() { QTest::qWait(50); }
    // A poster and a banner advertisement with pictures.
    void withAds()
    {
        QJsonArray items;
        for (const QString &mark : {"c111", "a101"}) {
            cdn.on("/" + mark + ".png", FakeReply::raw("png", "image/png"));
            items.append(QJsonObject{{"mark", mark}, {"pic", cdn.url("/" + mark + ".png")}, {"status", "1"}});
        }
        cdn.on("/pack.js", FakeReply::raw("window.packJson = " + QJsonDocument(items).toJson(QJsonDocument::Compact) + ";",
                                          "application/javascript"));
        config = QJsonObject{{"ads_token", "t1"}, {"ads_url", cdn.url("/pack.js")}};
        sync(ads->refresh());
    }
    QList<FakeRequest> asked(const QString &ac) const
    {
        QList<FakeRequest> out;
        for (const FakeRequest &r : node.server.requests()) {
            if (r.query.queryItemValue("ac") == ac)
                out << r;
        }
        return out;
    }
    std::unique_ptr<SearchScreenState> search(const QString &keyword)
    {
        auto s = std::make_unique<SearchScreenState>();
        s->setApi(api.get());
        s->setEndpoints(manager.get());
        s->setAds(ads.get());
        s->setInitialKeyword(keyword);
        s->start();
        return s;
    }
    std::unique_ptr<FilteredListState> filtered(const QString &kind, const QString &value)
    {
        auto s = std::make_unique<FilteredListState>();
        s->setApi(api.get());
        s->setEndpoints(manager.get());
        s->setAds(ads.get());
        s->setFilterKind(kind);
        s->setFilterValue(value);
        s->start();
        return s;
    }
};

} // namespace

class SearchAndFiltersTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { shrinkTime(0.05); }

    void anEmptyKeywordAsksNothing()
    {
        Services s;
        auto search = s.search("   ");
        QVERIFY(!search->loading());
        QCOMPARE(search->headerText(), QStringLiteral("输入关键词搜索 · One"));
        search->setSearchText("  ");
        QVERIFY(!search->submit());
        QTest::qWait(100);
        QVERIFY(s.asked("search").isEmpty());
        QCOMPARE(search->list()->videoCount(), 0);
    }

    void countsAndClamps_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pageNo");
        QTest::addColumn<int>("pagecount");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("shownPages");
        QTest::addColumn<int>("shownPage");
        QTest::newRow("total 0 counts the results") << 12 << 1 << 1 << 0 << "“猫” · One · 12 条结果" << 1 << 1;
        QTest::newRow("40 pages of 5000") << 55 << 1 << 40 << 5000 << "“猫” · One · 1100 条结果" << 20 << 1;
        QTest::newRow("page 0 answered") << 3 << 0 << 1 << 3 << "“猫” · One · 3 条结果" << 1 << 1;
    }
    void countsAndClamps()
    {
        QFETCH(int, count);
        QFETCH(int, pageNo);
        QFETCH(int, pagecount);
        QFETCH(int, total);
        QFETCH(QString, header);
        QFETCH(int, shownPages);
        QFETCH(int, shownPage);
        Services s;
        s.node.replies["search"] = page(count, pageNo, pagecount, total);
        auto search = s.search(" 猫 ");
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        QCOMPARE(search->headerText(), header);
        QCOMPARE(search->list()->pageCount(), shownPages);
        QCOMPARE(search->page(), shownPage);
        QCOMPARE(search->list()->videoCount(), count);
    }

    void pagesBeyondTheEndAreRefused()
    {
        Services s;
        s.node.replies["search"] = page(55, 1, 40, 5000);
        auto search = s.search("猫");
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        QVERIFY(!search->gotoPage(21));
        QVERIFY(!search->gotoPage(0));
        QVERIFY(search->gotoPage(20));
        QVERIFY2(!search->gotoPage(3), "nothing while loading");
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        QCOMPARE(s.asked("search").last().query.queryItemValue("page"), QStringLiteral("20"));

        // With no page count yet, any page is asked, clamped to 20.
        Services empty;
        empty.node.replies["search"] = FakeReply::raw("oops", "text/plain", 500);
        auto failing = empty.search("狗");
        QTRY_VERIFY_WITH_TIMEOUT(!failing->loading(), 5000);
        QVERIFY(failing->gotoPage(99));
        QTRY_VERIFY_WITH_TIMEOUT(!failing->loading(), 5000);
        QCOMPARE(empty.asked("search").last().query.queryItemValue("page"), QStringLiteral("20"));
    }

    void aFailureKeepsTheResultsAndRetryAsksTheSamePage()
    {
        Services s;
        s.node.replies["search"] = page(55, 1, 3, 150);
        auto search = s.search("猫");
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        s.node.replies["search"] = FakeReply::raw("oops", "text/plain", 500);
        QVERIFY(search->gotoPage(2));
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        QVERIFY(!search->error().isEmpty());
        QCOMPARE(search->list()->videoCount(), 55);
        QCOMPARE(search->page(), 2);
        s.node.replies["search"] = page(40, 2, 3, 150);
        search->retry();
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        QCOMPARE(s.asked("search").last().query.queryItemValue("page"), QStringLiteral("2"));
        QVERIFY(search->error().isEmpty());
        QCOMPARE(search->list()->videoCount(), 40);
    }

    void theKeywordReachesTheServiceIntact()
    {
        Services s;
        s.node.replies["search"] = page(1, 1, 1, 1);
        auto search = s.search("");
        search->setSearchText("  a+b & 猫 c  ");
        QVERIFY(search->submit());
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        QCOMPARE(s.asked("search").size(), 1);
        QCOMPARE(s.asked("search").first().query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a+b & 猫 c"));
        QCOMPARE(search->keyword(), QStringLiteral("a+b & 猫 c"));
        QCOMPARE(search->page(), 1);
    }

    void resultsOpenTheDetailScreen()
    {
        Services s;
        s.node.replies["search"] = page(3, 1, 1, 3);
        auto search = s.search("猫");
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        QSignalSpy opened(search.get(), &SearchScreenState::detailRequested);
        search->openVideo(1);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toMap().value("id").toString(), QStringLiteral("p1-1"));
    }

    void portraitSourcesShowNoPosterAdvertisements()
    {
        for (const QString &source : {QStringLiteral("videov"), QStringLiteral("s1")}) {
            Services s(source);
            s.withAds();
            s.node.replies["search"] = page(30, 1, 1, 30);
            s.node.replies["list"] = page(24, 1, 1, 24);
            auto search = s.search("猫");
            auto list = s.filtered("year", "2024");
            QTRY_VERIFY_WITH_TIMEOUT(!search->loading() && !list->list()->loading(), 5000);
            const bool portrait = source == QLatin1String("videov");
            QCOMPARE(search->portraitSource(), portrait);
            QCOMPARE(list->portraitSource(), portrait);
            QCOMPARE(search->posterAds().isEmpty(), portrait);
            QCOMPARE(list->posterAds().isEmpty(), portrait);
            QCOMPARE(search->list()->grid()->posterAds().isEmpty(), portrait);
            // The banners show either way.
            QCOMPARE(search->bannerAds().size(), 1);
            QCOMPARE(list->bannerAds().size(), 1);
        }
    }

    void onlyTheChosenFilterIsSent_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sent");
        QTest::newRow("area") << "area" << "area";
        QTest::newRow("class") << "class" << "class";
        QTest::newRow("year") << "year" << "year";
    }
    void onlyTheChosenFilterIsSent()
    {
        QFETCH(QString, kind);
        QFETCH(QString, sent);
        Services s;
        s.node.replies["list"] = page(0, 1, 0, 0);
        auto list = s.filtered(kind, "中国");
        QTRY_VERIFY_WITH_TIMEOUT(!list->list()->loading(), 5000);
        const QUrlQuery q = s.asked("list").first().query;
        for (const QString &key : {"area", "class", "year", "type"})
            QCOMPARE(q.hasQueryItem(key), key == sent);
        QCOMPARE(q.queryItemValue(sent, QUrl::FullyDecoded), QStringLiteral("中国"));
        QCOMPARE(list->list()->total(), 0);
    }

    void twoQuickPageClicksShowTheSecond()
    {
        Services s;
        s.node.replies["list"] = page(24, 1, 5, 120);
        auto list = s.filtered("year", "2024");
        QTRY_VERIFY_WITH_TIMEOUT(!list->list()->loading() && list->list()->videoCount() == 24, 5000);
        QCOMPARE(list->title(), QStringLiteral("年份 · 2024"));
        s.node.server.on("/api/provide/", [&](const FakeRequest &r) {
            const QString p = r.query.queryItemValue("page");
            return p == "2" ? page(24, 2, 5, 120, 20) : page(10, 3, 5, 120, 300);
        });
        list->load(2);
        list->load(3);
        // The first click's answer comes first and is dropped; loading goes on.
        QTest::qWait(150);
        QCOMPARE(list->list()->page(), 1);
        QVERIFY(list->list()->loading());
        QTRY_COMPARE_WITH_TIMEOUT(list->list()->page(), 3, 5000);
        QVERIFY(!list->list()->loading());
        QCOMPARE(list->list()->videoCount(), 10);
    }

    void aFilterFromTheDetailScreenReplacesTheList()
    {
        Services s;
        s.node.replies["list"] = page(24, 1, 5, 120);
        auto list = s.filtered("area", "香港");
        QTRY_VERIFY_WITH_TIMEOUT(!list->list()->loading(), 5000);
        list->load(2);
        QTRY_VERIFY_WITH_TIMEOUT(!list->list()->loading(), 5000);

        QVERIFY(!list->applyFilterRequest("year", "  "));
        QVERIFY(!list->applyFilterRequest("type", "电影"));
        QCOMPARE(list->title(), QStringLiteral("地区 · 香港"));

        QVERIFY(list->applyFilterRequest(" year ", " 2023 "));
        QCOMPARE(list->title(), QStringLiteral("年份 · 2023"));
        QCOMPARE(list->heading(), QStringLiteral("年份：2023"));
        QCOMPARE(list->list()->videoCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!list->list()->loading(), 5000);
        const QUrlQuery q = s.asked("list").last().query;
        QCOMPARE(q.queryItemValue("year"), QStringLiteral("2023"));
        QCOMPARE(q.queryItemValue("page"), QStringLiteral("1"));
        QVERIFY(!q.hasQueryItem("area"));
    }

    void aFailedFirstPageShowsItsText()
    {
        Services s;
        s.node.replies["list"] = FakeReply::raw("oops", "text/plain", 500);
        auto list = s.filtered("class", "剧情");
        QTRY_VERIFY_WITH_TIMEOUT(!list->list()->loading(), 5000);
        QVERIFY(!list->list()->error().isEmpty());
        QCOMPARE(list->kindLabel(), QStringLiteral("分类"));
    }
};

QTEST_MAIN(SearchAndFiltersTest)
#include "test_search_and_filters.moc"
