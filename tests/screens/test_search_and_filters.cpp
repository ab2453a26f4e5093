// The search screen's and the filtered list's state against a fake catalogue
// node on loopback.
#include "catalog_node.h"
#include "screens/filtered/filtered_list_state.h"
#include "screens/search/search_screen_state.h"
#include "screens/search/source_group_rows.h"
#include "services/ads/ad_service.h"
#include "services/catalogue/streaming_api.h"
#include "test_env.h"

#include <QSignalSpy>
#include <QTcpServer>

namespace {

// Runs the search screen, the all-sources search and the filtered list against fake catalogue
// nodes, with real endpoint, streaming and advertisement services between them. Services sets up
// one source and FourSources four, and both build screens that are fully wired before start(). A
// test sets a node's reply, acts on the screen, waits for loading to end, then checks the screen's
// state and the requests the node received. Time limits in the code under test are shrunk while
// the fake servers' delays stay in real milliseconds, so the delays are chosen to fall on a known
// side of those limits.
QCoro::Task<QJsonObject> answer(QJsonObject config)
{
    // The parameter is taken by value, so the coroutine keeps its own copy and does not depend on
    // the caller's object staying alive.
    co_return config;
}

// Builds a catalogue answer whose page, page count and total are sent as given, not worked out
// from count, so a test can make them disagree with the list. Ids carry the page and the index:
// the second item of page 1 is "p1-1".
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

// The members are declared in order of dependence. Destruction runs backwards, so the ad service,
// the api and the manager go before the preferences and servers they use. Screens made from a
// Services must be destroyed before it, which declaring them after it ensures.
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
        // The source has to be in the preferences before the manager is built on them and
        // initialized.
        storeSource(*prefs, {&node}, sourceId);
        manager = std::make_unique<EndpointManager>(*prefs, timing::systemClock(), QStringList{});
        sync(manager->initialize());
        api = std::make_unique<StreamingApi>(*manager);
        // The lambda reads config when it is called, not now, so withAds() can fill it in after
        // construction.
        ads = std::make_unique<AdService>([this]() { return answer(config); }, *manager);
        ads->setDataDirectory(adsDir.path());
    }
    // Runs the event loop for a moment while all members still exist, so that work in flight can
    // finish before they are destroyed.
    ~Services() { QTest::qWait(50); }
    // A poster and a banner advertisement with pictures.
    void withAds()
    {
        QJsonArray items;
        for (const QString &mark : {"c111", "a101"}) {
            cdn.on("/" + mark + ".png", FakeReply::raw("png", "image/png"));
            items.append(QJsonObject{{"mark", mark}, {"pic", cdn.url("/" + mark + ".png")}, {"status", "1"}});
        }
        // The pack is a script that assigns the array to a variable, not bare JSON.
        cdn.on("/pack.js", FakeReply::raw("window.packJson = " + QJsonDocument(items).toJson(QJsonDocument::Compact) + ";",
                                          "application/javascript"));
        // Must be set before refresh(), which obtains its configuration through the lambda given
        // to the service.
        config = QJsonObject{{"ads_token", "t1"}, {"ads_url", cdn.url("/pack.js")}};
        sync(ads->refresh());
    }
    // Picks out the requests for one action, leaving out others such as the node pings. The result
    // can be empty, so a test calls first() or last() on it only after a load has ended.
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
        // With a keyword that is not blank, start() begins the first search by itself; no submit()
        // is needed.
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
        // Kind and value must be in place by now, because start() sends the first list request.
        s->start();
        return s;
    }
};

// Four sources for a search across all of them: "s1" selected and quick,
// "s2" answering its search a little later, "s3" later than the limit, and
// "s4" whose only node is never reached.
struct FourSources
{
    CatalogNode quick{"s1"};
    CatalogNode later{"s2"};
    CatalogNode tooLate{"s3"};
    quint16 nowhere = 0;
    TempPrefs prefs;
    FakeServer cdn;
    QTemporaryDir adsDir;
    std::unique_ptr<EndpointManager> manager;
    std::unique_ptr<StreamingApi> api;
    std::unique_ptr<AdService> ads;

    FourSources()
    {
        {
            // Port 0 makes the system pick a free port. The number is read while the socket
            // listens, and the block then closes it, which leaves an address where nothing
            // answers.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            nowhere = probe.serverPort(); // closed again when probe goes
        }
        quick.replies["search"] = page(3, 1, 1, 3);
        // Lists 2 videos but claims 42, so a test can tell the source's own count from the number
        // of cards received.
        later.replies["search"] = page(2, 1, 1, 42, 150);
        // Three real seconds, far past the shrunk limit: 8 s at a scale of 0.05 is 400 ms, while
        // the 150 ms of "s2" is well inside it.
        tooLate.replies["search"] = page(4, 1, 1, 4, 3000);
        auto source = [](const QString &id, const QString &name, const QString &url) {
            return QJsonObject{{"id", id}, {"name", name}, {"nodes", QJsonArray{QJsonObject{{"group", "pool"}, {"url", url}}}}};
        };
        const QJsonArray table{source("s1", "一号", quick.url()), source("s2", "二号", later.url()),
                               source("s3", "三号", tooLate.url()),
                               source("s4", "四号", QStringLiteral("http://127.0.0.1:%1/api/provide/").arg(nowhere))};
        prefs->setString(prefkeys::sources, QString::fromUtf8(QJsonDocument(table).toJson(QJsonDocument::Compact)));
        prefs->setString(prefkeys::selectedSource, "s1");
        // Only "s1" starts with a known working node; the other sources' nodes have to be found
        // during the search.
        prefs->setString(prefkeys::lastWorkingNodePrefix + QStringLiteral("s1"), quick.url());
        prefs->setInt(prefkeys::scanLastSuccess, timing::systemNowMs());
        manager = std::make_unique<EndpointManager>(*prefs, timing::systemClock(), QStringList{});
        sync(manager->initialize());
        sync(manager->resolve());
        api = std::make_unique<StreamingApi>(*manager);
        // An empty configuration, so these tests run without advertisements.
        ads = std::make_unique<AdService>([]() { return answer({}); }, *manager);
        ads->setDataDirectory(adsDir.path());
    }
    ~FourSources() { QTest::qWait(50); }
    std::unique_ptr<SearchScreenState> search()
    {
        auto s = std::make_unique<SearchScreenState>();
        s->setApi(api.get());
        s->setEndpoints(manager.get());
        s->setAds(ads.get());
        s->start();
        return s;
    }
    // Counts the search requests a node received, whichever scope sent them; pings and detail
    // requests are left out.
    static int searches(const CatalogNode &node)
    {
        int n = 0;
        for (const FakeRequest &r : node.server.requests())
            n += r.query.queryItemValue("ac") == "search" ? 1 : 0;
        return n;
    }
};

// Lists the source ids in the order of the groups, so an index found here is also the group's
// index in the search.
QStringList groupIds(const AllSourcesSearch &all)
{
    QStringList ids;
    for (const AllSourcesSearch::Group &g : all.groups())
        ids << g.sourceId;
    return ids;
}

} // namespace

class SearchAndFiltersTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row.
    void init() { shrinkTime(0.05); }

    void anEmptyKeywordAsksNothing()
    {
        Services s;
        auto search = s.search("   ");
        QVERIFY(!search->loading());
        QCOMPARE(search->headerText(), QStringLiteral("输入关键词搜索 · One"));
        search->setSearchText("  ");
        QVERIFY(!search->submit());
        // Leaves time for a request sent by mistake to reach the node before the absence of one is
        // checked.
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
        // A total of 0 beside 12 results is not believed; the header counts the results instead.
        QTest::newRow("total 0 counts the results") << 12 << 1 << 1 << 0 << "“猫” · One · 12 条结果" << 1 << 1;
        // Pages stop at 20, and the total is cut to match: 20 pages of 55 make 1100, not 5000.
        QTest::newRow("40 pages of 5000") << 55 << 1 << 40 << 5000 << "“猫” · One · 1100 条结果" << 20 << 1;
        // The node answers page 0, and the screen shows page 1.
        QTest::newRow("page 0 answered") << 3 << 0 << 1 << 3 << "“猫” · One · 3 条结果" << 1 << 1;
    }
    // Typed text is shown as typed, whatever it holds.
    void keywordsThatLookLikePlaceholders_data()
    {
        QTest::addColumn<QString>("keyword");
        // If the header were built with chained QString::arg calls, a keyword of "%1" would be
        // replaced by the next value filled in.
        QTest::newRow("%1") << "%1";
        QTest::newRow("50%") << "50%";
        QTest::newRow("%2 and %3") << "%2 %3";
    }
    void keywordsThatLookLikePlaceholders()
    {
        QFETCH(QString, keyword);
        Services s;
        s.node.replies["search"] = page(12, 1, 1, 12);
        auto search = s.search(keyword);
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        QCOMPARE(search->headerText(), "“" + keyword + "” · One · 12 条结果");
        // The wider scope builds its header separately, so the same keywords are tried there as
        // well. The text between the two checked ends is left open.
        search->setAllSources(true);
        QTRY_VERIFY_WITH_TIMEOUT(!search->allSourcesSearch()->running(), 5000);
        QVERIFY(search->headerText().startsWith("“" + keyword + "” · 全部来源 · "));
        QVERIFY(search->headerText().endsWith(" 条结果"));
    }

    // Switching the scope back and forth while a page loads: the older load
    // finishing does not end the newer one's loading state.
    void onlyTheNewestLoadEndsTheLoadingState()
    {
        Services s;
        s.node.replies["search"] = page(12, 1, 1, 12);
        auto search = s.search("猫");
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        // Answers well inside the request limit, which time shrinks too.
        s.node.replies["search"] = page(12, 1, 1, 12, 100);
        search->setAllSources(true);
        // Going back to the current source starts a new load of the same keyword without a
        // submit().
        search->setAllSources(false); // the first current-source load
        QVERIFY(search->loading());
        // Lets the first request reach the node while the 100 ms reply is still set; the reply is
        // swapped right after.
        QTest::qWait(20);
        s.node.replies["search"] = page(5, 1, 1, 5, 300);
        search->setAllSources(true);
        search->setAllSources(false); // the newer one
        // About 200 ms have passed since the first load began: its answer came at 100 ms, and the
        // second is due at about 320 ms. Loading may end only with the second.
        QTest::qWait(180); // the first has answered meanwhile
        QVERIFY(search->loading());
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        // Five videos come from the newer answer; the older one would have left 12.
        QCOMPARE(search->list()->videoCount(), 5);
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
        // The spaces around the keyword are trimmed, so the expected headers show it without them.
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
        // The node claims 40 pages, but the screen keeps 20, so 21 is already past the end.
        QVERIFY(!search->gotoPage(21));
        QVERIFY(!search->gotoPage(0));
        QVERIFY(search->gotoPage(20));
        QVERIFY2(!search->gotoPage(3), "nothing while loading");
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        QCOMPARE(s.asked("search").last().query.queryItemValue("page"), QStringLiteral("20"));

        // With no page count yet, any page is asked, clamped to 20.
        Services empty;
        // A failed first search leaves no page count to check against.
        empty.node.replies["search"] = FakeReply::raw("oops", "text/plain", 500);
        auto failing = empty.search("狗");
        QTRY_VERIFY_WITH_TIMEOUT(!failing->loading(), 5000);
        // Accepted, unlike page 21 above, because there is no known last page; the request then
        // goes out for page 20.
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
        // The page number has moved to 2 although the 55 results shown are still those of page 1.
        // That is how retry() knows which page to ask for.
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
        // An "&" sent unescaped would end the value at "a+b ", so the comparison shows that it was
        // encoded. The outer spaces are trimmed and the inner ones kept.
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
        // Index 1 is the second result, which page() names "p1-1".
        search->openVideo(1);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().value<VideoSummary>().id, QStringLiteral("p1-1"));
    }

    // Every source is searched at once; each answer is a group as it
    // arrives, a failure or a source past the limit one line, and none of
    // them holds the others back or moves the selection.
    void allSourcesAreSearchedAtOnceAndStreamIn()
    {
        FourSources f;
        auto search = f.search();
        QCOMPARE(search->allSources(), false);
        search->setAllSources(true);
        QCOMPARE(search->headerText(), QStringLiteral("输入关键词搜索 · 全部来源"));
        AllSourcesSearch *all = search->allSourcesSearch();
        search->setSearchText("片");
        QVERIFY(search->submit());
        QVERIFY(all->running());
        QCOMPARE(all->sourceCount(), 4);
        // The quick source, the delayed one and the unreachable one each make a group; only "s3"
        // is still out.
        QTRY_COMPARE_WITH_TIMEOUT(all->count(), 3, 5000);
        // Three groups while the fourth source is still out.
        QVERIFY(all->running());
        QVERIFY(search->headerText().contains(QStringLiteral("还在等 1 个来源")));
        // Only the order of these two is checked, because the moment at which the failure of "s4"
        // arrives is not fixed.
        QCOMPARE(groupIds(*all).indexOf("s1") < groupIds(*all).indexOf("s2"), true);
        QTRY_VERIFY_WITH_TIMEOUT(!all->running(), 5000);
        QCOMPARE(groupIds(*all).last(), QStringLiteral("s3"));

        // Keyed by source, since the position of a group depends on when its answer came. Building
        // the map in a lambda that is called at once lets it be const, so a lookup of a missing
        // key returns a default group and does not insert one.
        const QMap<QString, AllSourcesSearch::Group> bySource = [&] {
            QMap<QString, AllSourcesSearch::Group> out;
            for (const AllSourcesSearch::Group &g : all->groups())
                out.insert(g.sourceId, g);
            return out;
        }();
        QCOMPARE(bySource["s1"].state, AllSourcesSearch::State::Found);
        QCOMPARE(bySource["s1"].videos.size(), 3);
        QCOMPARE(bySource["s2"].total, 42);
        QCOMPARE(bySource["s2"].videos.first().source, QStringLiteral("s2"));
        QCOMPARE(bySource["s3"].state, AllSourcesSearch::State::Late);
        QCOMPARE(bySource["s4"].state, AllSourcesSearch::State::Failed);
        const int late = int(groupIds(*all).indexOf("s3"));
        QCOMPARE(all->data(all->index(late), AllSourcesSearch::MessageRole).toString(),
                 QStringLiteral("三号：8 秒内没有响应，已跳过"));
        // 45 is 3 from "s1" plus the 42 that "s2" claims, not the 2 it sent. The late and the
        // failed source add nothing.
        QCOMPARE(search->headerText(), QStringLiteral("“片” · 全部来源 · 45 条结果"));
        // Searching other sources must leave the selected source and its current node alone.
        QCOMPARE(f.manager->selectedSourceId(), std::optional<QString>("s1"));
        QCOMPARE(f.manager->currentNodeUrl(), std::optional<QString>(f.quick.url()));
        QCOMPARE(f.later.server.requests().last().query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("片"));
        // The slow source's answer, once in, changes nothing.
        QTest::qWait(3200);
        QCOMPARE(all->count(), 4);
        QCOMPARE(all->groups().last().state, AllSourcesSearch::State::Late);
    }

    // A source answering far more than a page gives a page; its count
    // still says how many it has.
    // The list's rows: a heading per group, then its cards a row at a
    // time; a failed or late source and one without results are a heading
    // alone. The keyboard goes card to card across groups.
    void groupsAreLaidOutInRowsTheKeyboardWalks()
    {
        using namespace source_groups;
        // The cards are left empty because the row layout depends only on how many there are.
        const auto videos = [](int n) {
            VideoPage page;
            for (int i = 0; i < n; ++i)
                page.list.append(VideoSummary{});
            page.total = -5; // a source's count is never below what it shows
            return page;
        };
        const QList<Group> groups{found("a", "A", videos(7)), missing("b", "B", State::Failed),
                                  found("c", "C", videos(0)), found("v", "V", videos(3))};
        QCOMPARE(groups[0].total, 7);
        // The column count is asked for per group: "v" gets 2 a row and the others 3.
        const QList<Row> laid = rows(groups, [](const Group &g) { return g.sourceId == "v" ? 2 : 3; });
        // A row holds its group, the index of its first card, its number of cards and whether it
        // ends the group. A heading has -1 and 0. Seven cards at 3 a row start at 0, 3 and 6, and
        // only the row at 6 is marked last; a group without cards ends with its heading.
        const QList<Row> expected{{0, -1, 0, false}, {0, 0, 3, false}, {0, 3, 3, false}, {0, 6, 1, true},
                                  {1, -1, 0, true},  {2, -1, 0, true}, {3, -1, 0, false}, {3, 0, 2, false},
                                  {3, 2, 1, true}};
        QCOMPARE(laid, expected);
        // Row 0 is the heading and row 1 holds cards 0 to 2, so card 4 is in row 2. A group that
        // is only a heading has no row for any card, hence -1 below.
        QCOMPARE(rowOf(laid, {0, 4}), 2);
        QCOMPARE(rowOf(laid, {1, 0}), -1);

        struct Case { Card from; Move move; Card to; };
        // Next and Previous skip groups without cards, so {0, 6} leads to {3, 0}. Up and Down keep
        // the column but stop at the end of a shorter row: {0, 5} is in the third column, and the
        // row below holds only card 6. An empty Card means there is nowhere to go. First and Last
        // ignore the starting card.
        const QList<Case> cases{
            {{0, 0}, Move::Next, {0, 1}},     {{0, 2}, Move::Next, {0, 3}},    {{0, 6}, Move::Next, {3, 0}},
            {{3, 2}, Move::Next, {}},          {{0, 0}, Move::Previous, {}},    {{3, 0}, Move::Previous, {0, 6}},
            {{0, 1}, Move::Down, {0, 4}},     {{0, 5}, Move::Down, {0, 6}},    {{0, 6}, Move::Down, {3, 0}},
            {{3, 1}, Move::Down, {3, 2}},     {{3, 2}, Move::Down, {}},         {{3, 1}, Move::Up, {0, 6}},
            {{0, 2}, Move::Up, {}},            {{1, 1}, Move::Next, {}},        {{2, 0}, Move::First, {0, 0}},
            {{}, Move::Last, {3, 2}},
        };
        for (const Case &c : cases) {
            const Card to = step(laid, c.from, c.move);
            QVERIFY2(to == c.to, qPrintable(QStringLiteral("from %1,%2 move %3 went to %4,%5")
                                                .arg(c.from.group).arg(c.from.index).arg(int(c.move))
                                                .arg(to.group).arg(to.index)));
        }
        // With no rows even First has no card to return.
        QVERIFY(!step({}, {}, Move::First).valid());
    }

    // Groups streaming in add rows after the ones shown, and a new width
    // changes only the rows from the first that differs: delegates on
    // screen stay. A new keyword starts the rows over.
    void rowsStreamInAndKeepWhatIsShown()
    {
        FourSources f;
        f.quick.replies["search"] = page(7, 1, 1, 7);
        f.later.replies["search"] = page(7, 1, 1, 7, 150);
        auto search = f.search();
        search->setAllSources(true);
        search->setSearchText("猫");
        SourceGroupRows rows;
        rows.setColumns(3);
        // Attached before submit(), so the model sees the new keyword and every group that
        // follows.
        rows.setSearch(search->allSourcesSearch());
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
        QVERIFY(search->submit());
        QCOMPARE(resets.size(), 1); // the new keyword
        resets.clear();
        const AllSourcesSearch *all = search->allSourcesSearch();
        QTRY_VERIFY_WITH_TIMEOUT(!all->running(), 5000);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(removed.size(), 0);
        // Each group is inserted as one block holding its heading and card rows, so there are as
        // many insertions as groups.
        QCOMPARE(inserted.size(), all->count());
        QCOMPARE(rows.rowCount(), int(rows.rowList().size()));
        QCOMPARE(rows.rowList(), source_groups::rows(all->groups(), [](const auto &) { return 3; }));

        // At 4 a row, the rows change from the first source's first card row.
        const int g = int(groupIds(*all).indexOf("s1"));
        // The seven cards of "s1" go from rows of 3, 3 and 1 to rows of 4 and 3. Its heading is
        // the same either way, so the change starts at the row of card 0.
        rows.setColumns(4);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(removed.size(), 1);
        // Argument 1 of rowsRemoved is the first row removed; argument 0 is the parent index.
        QCOMPARE(removed.first().at(1).toInt(), rows.rowOf(g, 0));
        QCOMPARE(rows.rowList(), source_groups::rows(all->groups(), [](const auto &) { return 4; }));
        // A row's cards and its group's texts.
        const QModelIndex cards = rows.index(rows.rowOf(g, 5));
        QCOMPARE(rows.data(cards, SourceGroupRows::CardsRole).toList().size(), 3);
        QCOMPARE(rows.data(cards, SourceGroupRows::FirstRole).toInt(), 4);
        // The row model also answers the roles of the search it shows, so its own role numbers
        // must not collide with those.
        QCOMPARE(rows.data(cards, AllSourcesSearch::NameRole).toString(), QStringLiteral("一号"));
        QCOMPARE(rows.roleNames().value(AllSourcesSearch::NameRole), QByteArray("name"));
        QCOMPARE(rows.step(g, 3, SourceGroupRows::Next), (QVariantMap{{"group", g}, {"index", 4}}));
        // A move number outside the enumeration gives an empty map, as a step with nowhere to go
        // has no card.
        QVERIFY(rows.step(g, 3, 99).isEmpty());

        search->setSearchText("狗");
        QVERIFY(search->submit());
        QCOMPARE(resets.size(), 1);
        // The old keyword's rows are gone at once, before any answer to the new one.
        QCOMPARE(rows.rowCount(), 0);
    }

    void oneSourceGivesAtMostAPage()
    {
        FourSources f;
        f.quick.replies["search"] = page(3000, 1, 1, 9000);
        auto search = f.search();
        search->setAllSources(true);
        search->setSearchText("猫");
        QVERIFY(search->submit());
        const AllSourcesSearch *all = search->allSourcesSearch();
        QTRY_VERIFY_WITH_TIMEOUT(groupIds(*all).contains("s1"), 5000);
        const AllSourcesSearch::Group &quick = all->groups()[groupIds(*all).indexOf("s1")];
        // The list is cut from 3000 to one page of 55, while the total stays as the source gave
        // it.
        QCOMPARE(quick.videos.size(), 55);
        QCOMPARE(quick.total, 9000);
    }

    void aResultOpensOnItsOwnSource()
    {
        FourSources f;
        auto search = f.search();
        search->setAllSources(true);
        search->setSearchText("片");
        search->submit();
        QTRY_VERIFY_WITH_TIMEOUT(groupIds(*search->allSourcesSearch()).contains("s2"), 5000);
        QSignalSpy opened(search.get(), &SearchScreenState::detailRequested);
        // Takes the group's position and the card's index within it, so the position is looked up
        // from the source id first.
        search->openGroupVideo(int(groupIds(*search->allSourcesSearch()).indexOf("s2")), 1);
        QCOMPARE(opened.count(), 1);
        const VideoSummary video = opened.first().first().value<VideoSummary>();
        QCOMPARE(video.source, QStringLiteral("s2"));
        QCOMPARE(video.id, QStringLiteral("p1-1"));

        // A client bound to that source asks its node, and the selection stays.
        f.later.replies["detail"] = FakeReply::json(
            {{"code", 1}, {"data", QJsonObject{{"id", "p1-1"}, {"name", "片1"}, {"play", "第1集$http://h/a.m3u8"}}}});
        // Naming a source binds this client to it, whatever source is selected in the manager.
        StreamingApi bound(*f.manager, "s2");
        const VideoDetail detail = sync(bound.detail("p1-1"));
        QCOMPARE(detail.video.source, QStringLiteral("s2"));
        QCOMPARE(f.later.server.requests().last().query.queryItemValue("ac"), QStringLiteral("detail"));
        QCOMPARE(f.manager->selectedSourceId(), std::optional<QString>("s1"));
        QCOMPARE(f.manager->currentNodeUrl(), std::optional<QString>(f.quick.url()));
    }

    void switchingScopeSearchesTheKeywordAgainAndANewKeywordDropsTheOld()
    {
        FourSources f;
        auto search = f.search();
        search->setSearchText("猫");
        search->submit();
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        QCOMPARE(FourSources::searches(f.quick), 1);
        search->setAllSources(true);
        // Waits until "s2" has been asked for the first keyword, which means its node has been
        // found; the single ping counted below depends on this.
        QTRY_VERIFY_WITH_TIMEOUT(FourSources::searches(f.later) == 1, 5000);
        // A second keyword before the first is in: only its groups show.
        search->setSearchText("狗");
        search->submit();
        QTRY_VERIFY_WITH_TIMEOUT(!search->allSourcesSearch()->running(), 5000);
        // One group per source, all for the second keyword; groups of the first would raise the
        // count.
        QCOMPARE(search->allSourcesSearch()->count(), 4);
        QCOMPARE(search->allSourcesSearch()->keyword(), QStringLiteral("狗"));
        // Each source's node was found once, for the first keyword.
        int pings = 0;
        for (const FakeRequest &r : f.later.server.requests())
            pings += r.query.queryItemValue("ac") == "ping" ? 1 : 0;
        QCOMPARE(pings, 1);
        // Back to the current source: its search again, page 1.
        search->setAllSources(false);
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 5000);
        // The four searches are the first one in the current source, one per keyword across all
        // sources, and the one started by switching back.
        QCOMPARE(FourSources::searches(f.quick), 4);
        QCOMPARE(search->list()->videoCount(), 3);
        QCOMPARE(search->allSourcesSearch()->count(), 0);
    }

    void portraitSourcesShowNoPosterAdvertisements()
    {
        // The source id alone decides the shape: "videov" is treated as portrait and "s1" is not.
        for (const QString &source : {QStringLiteral("videov"), QStringLiteral("s1")}) {
            Services s(source);
            // The advertisements are loaded before either screen is made.
            s.withAds();
            s.node.replies["search"] = page(30, 1, 1, 30);
            s.node.replies["list"] = page(24, 1, 1, 24);
            auto search = s.search("猫");
            auto list = s.filtered("year", "2024");
            QTRY_VERIFY_WITH_TIMEOUT(!search->loading() && !list->list()->loading(), 5000);
            const bool portrait = source == QLatin1String("videov");
            QCOMPARE(search->portraitSource(), portrait);
            QCOMPARE(list->portraitSource(), portrait);
            // Compares two booleans: the list has to be empty for the portrait source and filled
            // for the other.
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
        // Looks at all four keys, so a filter sent under a second name as well would fail too.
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
        // Replaces the node's handling of this path so that the reply depends on the page asked:
        // page 2 after 20 ms, page 3 after 300 ms. Both are inside the shrunk 400 ms limit.
        s.node.server.on("/api/provide/", [&](const FakeRequest &r) {
            const QString p = r.query.queryItemValue("page");
            return p == "2" ? page(24, 2, 5, 120, 20) : page(10, 3, 5, 120, 300);
        });
        list->load(2);
        list->load(3);
        // The first click's answer comes first and is dropped; loading goes on.
        QTest::qWait(150);
        // After 150 ms the answer for page 2 has arrived, yet the list still shows page 1, because
        // only the answer to the latest load may change it.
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
        // Moves off page 1, so the page check at the end shows that a new filter starts from the
        // first page.
        list->load(2);
        QTRY_VERIFY_WITH_TIMEOUT(!list->list()->loading(), 5000);

        // A blank value and the kind "type" are both refused, and a refusal leaves the current
        // filter in place.
        QVERIFY(!list->applyFilterRequest("year", "  "));
        QVERIFY(!list->applyFilterRequest("type", "电影"));
        QCOMPARE(list->title(), QStringLiteral("地区 · 香港"));

        // Kind and value are trimmed before use, as the title and the request show.
        QVERIFY(list->applyFilterRequest(" year ", " 2023 "));
        QCOMPARE(list->title(), QStringLiteral("年份 · 2023"));
        QCOMPARE(list->heading(), QStringLiteral("年份：2023"));
        // The old list is emptied at once, so videos of the former filter never stand under the
        // new title.
        QCOMPARE(list->list()->videoCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!list->list()->loading(), 5000);
        const QUrlQuery q = s.asked("list").last().query;
        QCOMPARE(q.queryItemValue("year"), QStringLiteral("2023"));
        QCOMPARE(q.queryItemValue("page"), QStringLiteral("1"));
        // The new filter replaces the old one; the two are not combined.
        QVERIFY(!q.hasQueryItem("area"));
    }

    void aFailedFirstPageShowsItsText()
    {
        Services s;
        s.node.replies["list"] = FakeReply::raw("oops", "text/plain", 500);
        auto list = s.filtered("class", "剧情");
        QTRY_VERIFY_WITH_TIMEOUT(!list->list()->loading(), 5000);
        // With no earlier page to fall back on, the error text is what the list has to show.
        QVERIFY(!list->list()->error().isEmpty());
        QCOMPARE(list->kindLabel(), QStringLiteral("分类"));
    }
};

QTEST_MAIN(SearchAndFiltersTest)
#include "test_search_and_filters.moc"
