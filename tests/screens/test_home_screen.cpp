// The home screen's state against fake catalogue services on loopback.
#include "catalog_node.h"
#include "models/api_errors.h"
#include "screens/home/home_screen_state.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/streaming_api.h"
#include "test_env.h"

#include <QMetaMethod>

#include "core/url_opener.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

namespace {

// Item i gets the prefix plus i as both id and name, so page("a", 24) runs from a0 to a23. A
// negative total means the item count itself; a test passes a larger one when the page is part of
// a longer list.
QByteArray page(const QString &prefix, int count, int pageNo = 1, int pagecount = 1, int total = -1)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"id", QStringLiteral("%1%2").arg(prefix).arg(i)}, {"name", prefix + QString::number(i)}});
    return QJsonDocument(QJsonObject{{"code", 1}, {"list", list}, {"page", pageNo}, {"pagecount", pagecount},
                                     {"total", total < 0 ? count : total}})
        .toJson(QJsonDocument::Compact);
}

FakeReply json(const QByteArray &body, int delay = 0)
{
    return FakeReply::raw(body, "application/json").after(delay);
}

// Returns the "ac" value of each request the node's server has recorded, pings included, in
// recorded order. A request without one adds an empty string.
QStringList operations(const CatalogNode &node)
{
    QStringList out;
    for (const FakeRequest &r : node.server.requests())
        out << r.query.queryItemValue("ac");
    return out;
}

// One complete home screen with its own servers, preferences and services, so tests share nothing.
// Members are destroyed in reverse order: state goes before opener, ads, api, manager and prefs,
// whose raw pointers it received in attach(). Keep it declared below them.
struct Home
{
    FakeServer lists;
    CatalogNode a{"s1"};
    CatalogNode b{"s2"};
    TempPrefs prefs;
    QTemporaryDir adsDir;
    std::unique_ptr<EndpointManager> manager;
    std::unique_ptr<StreamingApi> api;
    std::unique_ptr<AdService> ads;
    UrlOpener opener;
    std::unique_ptr<HomeScreenState> state;
    QList<QUrl> opened;

    // With start false, nothing is attached yet and the state has loaded nothing: a test can
    // replace the answers or connect a spy first, then call begin() or attach().
    explicit Home(bool start = true)
    {
        // The list offers one node for each of two sources. s1 has 24 videos and two categories,
        // s2 has 5 videos and no category answer, so the counts alone tell a test which source
        // filled the grid.
        lists.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "A源", a.url()),
                                                                         sourceEntry("s2", "B源", b.url())})));
        a.replies["index"] = json(page("a", 24));
        a.replies["category"] = json("{\"code\":1,\"data\":{\"types\":[{\"name\":\"电影\"},{\"name\":\"剧集\"}]}}");
        b.replies["index"] = json(page("b", 5));
        manager = std::make_unique<EndpointManager>(*prefs, timing::systemClock(), QStringList{lists.url("/api_list/")});
        api = std::make_unique<StreamingApi>(*manager);
        // The advertisement service asks for the configuration through this plain pointer when it
        // needs it. That holds because api is declared before ads and so is destroyed after it.
        StreamingApi *client = api.get();
        ads = std::make_unique<AdService>([client]() { return client->config(); }, *manager);
        ads->setDataDirectory(adsDir.path());
        // Addresses are recorded rather than opened, so a test can compare exactly what would have
        // been shown to the user.
        opener.setHandler([this](const QUrl &u) {
            opened << u;
            return true;
        });
        state = std::make_unique<HomeScreenState>();
        state->updateNotice()->setClientVersion("1.0.0", "1");
        if (start)
            begin();
    }
    // componentComplete() comes last, once the services and preferences are set. No QML engine
    // creates the state here, so nothing else would make that call, and the first load runs
    // without any test calling bootstrap().
    void attach()
    {
        state->setApi(api.get());
        state->setEndpoints(manager.get());
        state->setAds(ads.get());
        state->setPreferences(&*prefs);
        state->setOpener(&opener);
        state->componentComplete();
    }
    void begin()
    {
        attach();
        settle();
    }
    SettingsState *settings() { return state->settings(); }
    NavigationState *nav() { return state->navigation(); }
    PagedVideoList *list() { return state->list(); }
    // Runs the event loop until loading drops, for at most five seconds. It returns at once if
    // loading is already false, so it means something only after a call that raises loading before
    // returning.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 5000); }
};

// Counts every parameterless signal of the objects it watches.
class SignalCounter : public QObject
{
    Q_OBJECT
public:
    int count = 0;
    // Connects by meta-object, so a signal added to the watched class later is counted without
    // touching this helper. Signals with parameters are left out.
    void watch(QObject *object)
    {
        const QMetaObject *meta = object->metaObject();
        // Connecting a signal found at run time needs the slot as a QMetaMethod too. The lookup is
        // by the text "hit()", so renaming the slot means changing this string as well.
        const QMetaMethod hit = metaObject()->method(metaObject()->indexOfSlot("hit()"));
        // Starting after QObject's own methods leaves out destroyed(), which fires on each
        // deletion and would spoil a test that expects a count of zero.
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0)
                connect(object, method, this, hit);
        }
    }
public slots:
    void hit() { ++count; }
};

} // namespace

// Qt Test runs each private slot as a test, apart from init() and the _data slots, which supply
// rows to the test of the same name. The class has no members: each test that needs a screen
// builds its own Home.
class HomeScreenTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and again before each data row, so the time factor never
    // depends on which tests ran earlier.
    void init() { shrinkTime(0.05); }

    void bootstrapLoadsTheCatalogueInOrder()
    {
        // Every answer but the ping's comes late, and each request notes
        // when it arrived and what had been answered by then.
        Home h(false);
        // The handler captures both lists by reference. Each arrival stores a copy of what had
        // been answered at that moment, so an empty copy proves that the request did not wait for
        // another.
        QStringList answered;
        QList<QPair<QString, QStringList>> arrivals;
        h.a.server.on("/api/provide/", [&](const FakeRequest &r) {
            const QString ac = r.query.queryItemValue("ac");
            arrivals << qMakePair(ac, answered);
            // The ping returns before the timer below is set, so it never enters answered.
            // Otherwise each later request would seem to have waited for it.
            if (ac == "ping")
                return FakeReply::json(pingAnswer("s1"));
            const int delay = 150;
            // The timer uses the same delay as the reply, so the operation counts as answered at
            // about the time its answer goes out, not when the request came in.
            QTimer::singleShot(delay, [&answered, ac] { answered << ac; });
            if (ac == "index")
                return json(page("a", 24), delay);
            if (ac == "category")
                return json("{\"code\":1,\"data\":{\"types\":[{\"name\":\"电影\"},{\"name\":\"剧集\"}]}}", delay);
            return FakeReply::json({{"code", 1}}).after(delay);
        });
        h.begin();
        QCOMPARE(h.state->error(), QString());
        QCOMPARE(h.list()->videoCount(), 24);
        QCOMPARE(h.state->categoryList(), QStringList({"电影", "剧集"}));
        QCOMPARE(h.state->selectedSourceId(), QStringLiteral("s1"));
        QCOMPARE(h.state->sourceIndex(), 0);
        QCOMPARE(h.state->sources().size(), 2);
        QCOMPARE(h.settings()->status(), QStringLiteral("服务正常"));
        QCOMPARE(h.settings()->versionLabel(), QStringLiteral("澄舟 1.0.0"));
        // Resolve first, answered before anything else is asked; then the
        // configuration (the version check and the advertisements), the
        // categories and the index, all asked before any of them has been
        // answered: none waits for another. Over several connections the
        // service may see those in any order.
        QCOMPARE(arrivals.first().first, QStringLiteral("ping"));
        QStringList rest;
        // Index 0 is the ping checked above. Only node a records arrivals, so a ping sent to s2's
        // node does not show up here.
        for (qsizetype i = 1; i < arrivals.size(); ++i) {
            QVERIFY2(arrivals[i].second.isEmpty(), qPrintable(arrivals[i].first + " waited for " + arrivals[i].second.join(',')));
            rest << arrivals[i].first;
        }
        QCOMPARE(rest.count("config"), 2);
        QCOMPARE(rest.count("category"), 1);
        QCOMPARE(rest.count("index"), 1);
        // Two config requests, one category and one index make four; the total also rules out any
        // operation not named above.
        QCOMPARE(rest.size(), 4);
        QCOMPARE(h.list()->grid()->rowCount(), 24);
    }
    // A catalogue listing thousands of categories shows them all.
    void thousandsOfCategoriesShowAll()
    {
        // The category answer has to be replaced before the first load, hence the delayed start.
        Home h(false);
        QJsonArray types;
        for (int i = 0; i < 3000; ++i)
            types.append(QJsonObject{{"name", QStringLiteral("类%1").arg(i)}});
        h.a.replies["category"] = json(QJsonDocument(QJsonObject{{"code", 1}, {"data", QJsonObject{{"types", types}}}})
                                           .toJson(QJsonDocument::Compact));
        h.begin();
        // The size is polled, so the test does not rely on the categories being complete at the
        // moment loading ends.
        QTRY_COMPARE_WITH_TIMEOUT(h.state->categoryList().size(), 3000, 5000);
        QCOMPARE(h.state->categoryList().last(), QStringLiteral("类2999"));
    }


    // The drop-down's text when it has no value: "暂无数据源" only when there
    // is no source at all and none is coming; a selection that is not among
    // the sources leaves it empty.
    void sourceBoxWithoutAValue_data()
    {
        QTest::addColumn<int>("sources");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unknown selection") << 2 << false << "";
        QTest::newRow("still loading") << 0 << true << "";
        QTest::newRow("no source") << 0 << false << "暂无数据源";
    }
    void sourceBoxWithoutAValue()
    {
        QFETCH(int, sources);
        QFETCH(bool, loading);
        QFETCH(QString, shown);
        // The choice depends only on the number of sources and the loading flag, so it is tested
        // as a static function without building a screen. The selection itself is not an argument.
        QCOMPARE(HomeScreenState::sourcePlaceholderFor(sources, loading), shown);
    }
    void sourceBoxPlaceholderFollowsTheSources()
    {
        Home withSources;
        QCOMPARE(withSources.state->sourcePlaceholder(), QString());
        // The spy must be connected before start-up, and the source list must already be failing,
        // so this second screen is started by hand.
        Home none(false);
        none.lists.on("/api_list/", FakeReply::raw("down", "text/plain", 503));
        QSignalSpy changed(none.state.get(), &HomeScreenState::sourcePlaceholderChanged);
        none.begin();
        QCOMPARE(none.state->sourcePlaceholder(), QStringLiteral("暂无数据源"));
        // Exactly one signal for the whole failed start-up: the message does not flicker on and
        // off while the source list is being tried.
        QCOMPARE(changed.count(), 1);
    }

    void bootstrapFailureShowsTheBanner()
    {
        Home h(false);
        h.lists.on("/api_list/", FakeReply::raw("down", "text/plain", 503));
        h.begin();
        QCOMPARE(h.state->error(), QStringLiteral("Bad state: All APIList nodes are unavailable or empty"));
        // An unreachable list is an ordinary error. It must not be taken for a version mismatch,
        // which would show the upgrade screen instead of the banner.
        QVERIFY(!h.state->apiMismatch());

        // The banner's refresh runs the whole bootstrap again.
        h.lists.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "A源", h.a.url())})));
        h.state->bootstrap();
        h.settle();
        QCOMPARE(h.state->error(), QString());
        QCOMPARE(h.list()->videoCount(), 24);
    }

    // "刷新" is always there: pressed again while a start-up runs, the newer
    // one owns the loading state and the older one ending changes nothing.
    void aSecondRefreshOwnsTheLoadingState()
    {
        Home h;
        // Timeline: the first index answer takes 100 ms and the second 300 ms. After the waits of
        // 20 and 180 ms the first has come in and the second is still on its way, so loading may
        // only be held up by the newer run.
        h.a.replies["index"] = json(page("a", 24), 100);
        h.state->bootstrap();
        // Gives the first start-up time to send its index request before the prepared answer is
        // swapped; without it both runs could receive the seven-item page.
        QTest::qWait(20);
        h.a.replies["index"] = json(page("n", 7), 300);
        h.state->bootstrap();
        QTest::qWait(180); // the first index has answered
        QVERIFY(h.state->loading());
        h.settle();
        // Seven items come from the second answer; 24 would mean that the older run had the last
        // word.
        QCOMPARE(h.list()->videoCount(), 7);
        QCOMPARE(h.state->error(), QString());
    }

    void versionMismatchAnywhereShowsTheUpgradeScreen_data()
    {
        // The value selects the place of the mismatch. For "config" and "index" it is also the key
        // under which the node's answer is replaced.
        QTest::addColumn<QString>("where");
        QTest::newRow("scan") << "scan";
        QTest::newRow("ping") << "ping";
        QTest::newRow("version check") << "config";
        QTest::newRow("index") << "index";
    }
    void versionMismatchAnywhereShowsTheUpgradeScreen()
    {
        QFETCH(QString, where);
        Home h(false);
        // The answer reports success with code 1, so only its api_version of 2 can trigger the
        // mismatch.
        const QByteArray foreign = "{\"code\":1,\"api_version\":2,\"server_version\":\"9.0\"}";
        if (where == "scan")
            h.lists.on("/api_list/", FakeReply::json(apiListDocument("pool", {}, 2)));
        else if (where == "ping")
            h.a.server.on("/api/provide/", json(foreign));
        else
            h.a.replies[where] = json(foreign);
        // In the ping case the whole handler was replaced, so any operation on that node would get
        // the foreign answer; the others change one answer only.
        h.begin();
        if (where == "index") {
            // A failed index load shows the banner, whatever the failure.
            QVERIFY(!h.state->apiMismatch());
            QVERIFY(h.state->error().startsWith("API 版本不兼容"));
            return;
        }
        QVERIFY(h.state->apiMismatch());
        QCOMPARE(h.state->serverApiVersion(), 2);
        // The mismatch has its own screen, so the error text that feeds the banner stays empty.
        QCOMPARE(h.state->error(), QString());

        // Checking again keeps the upgrade screen, busy, until the service has
        // answered: the home screen does not flash up in between.
        h.state->bootstrap();
        // Both flags are read before the event loop runs again, so they show what bootstrap() sets
        // by itself, before any answer can arrive.
        QVERIFY(h.state->loading());
        QVERIFY(h.state->apiMismatch());
        h.settle();
        QVERIFY(h.state->apiMismatch());
        QCOMPARE(h.state->serverApiVersion(), 2);
        // Only this row goes on to test recovery, because removing one entry is enough to undo its
        // mismatch.
        if (where != "config")
            return;
        // Once the service speaks our version, one more check leaves the screen.
        h.a.replies.remove("config");
        h.state->bootstrap();
        // Starting the check does not clear the mismatch; only the finished check does.
        QVERIFY(h.state->apiMismatch());
        h.settle();
        QVERIFY(!h.state->apiMismatch());
        QCOMPARE(h.list()->videoCount(), 24);
    }

    void changingSource()
    {
        Home h;
        // Counts all requests, pings included, so that even a new probe of the node would be
        // noticed.
        const int before = h.a.server.requests().size();
        h.state->changeSource("s1"); // already selected: nothing at all
        QVERIFY(!h.state->loading());
        QCOMPARE(h.a.server.requests().size(), before);

        const int generation = h.state->libraryGeneration();
        h.state->setSearchText("旧词");
        h.state->changeSource("s2");
        // Loading is raised and the old source's videos are gone before changeSource() returns, so
        // the user never sees them under the new source's name.
        QVERIFY(h.state->loading());
        QCOMPARE(h.list()->videoCount(), 0);
        h.settle();
        QCOMPARE(h.state->selectedSourceId(), QStringLiteral("s2"));
        QCOMPARE(h.list()->videoCount(), 5);
        // The generation rises by exactly one per source change, and the search text typed for the
        // old source is dropped.
        QCOMPARE(h.state->libraryGeneration(), generation + 1);
        QCOMPARE(h.state->searchText(), QString());
        QVERIFY(h.state->categoryList().isEmpty()); // s2 has none
        // The configuration is asked again from the new source's node, not carried over from the
        // old one.
        QVERIFY(operations(h.b).contains("config"));
    }

    void categoryPaging()
    {
        Home h;
        // The answer describes page 1 of 3, with 24 of 70 videos. The grid has to take its page
        // count and total from these fields, not from the items received.
        h.a.replies["list"] = json(page("c", 24, 1, 3, 70));
        h.state->openCategory("电影");
        h.settle();
        QCOMPARE(h.state->categoryName(), QStringLiteral("电影"));
        QCOMPARE(h.list()->pageCount(), 3);
        QCOMPARE(h.list()->total(), 70);
        // The whole query is compared, so parameter order and the page size of 24 count too. The
        // category name travels as percent-encoded UTF-8, three bytes for each character.
        QCOMPARE(h.a.lastQuery(), QStringLiteral("ac=list&page=1&limit=24&type=%E7%94%B5%E5%BD%B1"));

        const int before = h.a.operations();
        // With three pages known, 0 and 4 are both outside the range 1 to 3 and are refused
        // without loading or sending anything.
        h.state->gotoPage(0);
        h.state->gotoPage(4);
        QVERIFY(!h.state->loading());
        QCOMPARE(h.a.operations(), before);
        h.a.replies["list"] = json(page("c", 24, 2, 3, 70));
        h.state->gotoPage(2);
        h.settle();
        QCOMPARE(h.list()->page(), 2);
        QVERIFY(h.a.lastQuery().contains("page=2"));

        // While the service reports no page count, any page from 1 up is asked for.
        h.a.replies["list"] = json(page("c", 3, 7, 0, 3));
        h.state->gotoPage(3);
        h.settle();
        QCOMPARE(h.list()->pageCount(), 0);
        // The last answer gave a page count of 0, so there is no upper limit to check against.
        // Page 9 is sent, though 4 was refused while the count was 3.
        h.state->gotoPage(9);
        h.settle();
        QVERIFY(h.a.lastQuery().contains("page=9"));

        // A failed page keeps the grid; "返回首页" goes back to the index.
        h.a.replies["list"] = FakeReply::raw("{\"code\":0,\"message\":\"维护\"}", "application/json");
        h.state->gotoPage(1);
        h.settle();
        QCOMPARE(h.state->error(), QStringLiteral("维护"));
        // The three videos are those of the last page that loaded. The error is shown beside them,
        // with the service's own message as its text.
        QCOMPARE(h.list()->videoCount(), 3);
        h.state->backToIndex();
        h.settle();
        // Returning to the index also leaves the category, and the 24 videos below come from a
        // fresh index answer.
        QVERIFY(!h.state->inCategory());
        QCOMPARE(h.list()->videoCount(), 24);
    }

    void overlappingLoadsShowTheLastAskedFor()
    {
        Home h;
        // The category opened first answers after 150 ms with two videos, the second at once with
        // four. The answers therefore arrive in the opposite order to the requests.
        h.a.server.on("/api/provide/", [](const FakeRequest &r) {
            const QString ac = r.query.queryItemValue("ac");
            if (ac == "ping")
                return FakeReply::json(pingAnswer("s1"));
            if (ac == "list" && r.query.queryItemValue("type", QUrl::FullyDecoded) == "电影")
                return json(page("slow", 2), 150);
            if (ac == "list")
                return json(page("fast", 4));
            return FakeReply::json({{"code", 1}});
        });
        h.state->openCategory("电影");
        // No event loop runs between the two calls, so the second category is opened while the
        // first load is still pending.
        h.state->openCategory("剧集");
        h.settle();
        QCOMPARE(h.list()->videoCount(), 4);
        QCOMPARE(h.state->categoryName(), QStringLiteral("剧集"));
        // The older answer arrives later and is dropped: the grid still shows
        // the category whose name is on screen.
        QTest::qWait(400);
        // The 400 ms wait is well past the slow answer's 150 ms. A count of 2 here would mean that
        // the late answer had overwritten the newer category.
        QCOMPARE(h.list()->videoCount(), 4);
        QVERIFY(!h.state->loading());
    }

    void deletingTheScreenMidRequestIsClean()
    {
        Home h;
        h.a.replies["list"] = json(page("c", 3), 100);
        h.state->openCategory("电影");
        QVERIFY(h.state->loading());
        // Every signal of the screen and its list, from the moment it goes.
        SignalCounter counter;
        // The screen and its list are watched separately, because signals of the list are not
        // signals of the screen. Both must be connected before the reset, when the pointers are
        // still valid.
        counter.watch(h.state.get());
        counter.watch(h.list());
        // Waits until the request has really reached the server. Deleting the screen earlier might
        // stop the request from being sent, and the test would then prove nothing about a late
        // answer.
        QTRY_VERIFY(operations(h.a).contains("list"));
        // Taken with the request already recorded, so any growth after the deletion is a new
        // request.
        const qsizetype asked = h.a.server.requests().size();
        h.state.reset();
        QTest::qWait(300); // the answer arrives for a screen that is gone
        QCOMPARE(counter.count, 0);
        // The answer was there to be taken, and nothing asked again.
        QCOMPARE(h.a.server.requests().size(), asked);
        QCOMPARE(h.a.server.requests().last().query.queryItemValue("ac"), QStringLiteral("list"));

        // Same while the settings wait on the service.
        Home again;
        again.settings()->discoverAvailableServices();
        // Confirms that the discovery is still running; otherwise the deletion below would not
        // interrupt anything.
        QVERIFY(again.settings()->busy());
        SignalCounter settingsCounter;
        settingsCounter.watch(again.settings());
        settingsCounter.watch(again.state.get());
        again.state.reset();
        QTest::qWait(300);
        QCOMPARE(settingsCounter.count, 0);
    }

    void changeSignalsMeanSomething()
    {
        Home h;
        // The spies are connected after start-up, so its signals are not in the counts below.
        QSignalSpy sources(h.state.get(), &HomeScreenState::sourcesChanged);
        QSignalSpy loading(h.state.get(), &HomeScreenState::loadingChanged);
        QSignalSpy search(h.state.get(), &HomeScreenState::searchChanged);
        // Typing changes the search box only.
        h.state->setSearchText("a");
        h.state->setSearchText("a");
        // Setting the same text twice gives one signal: a setter that changes nothing stays
        // silent.
        QCOMPARE(search.count(), 1);
        QCOMPARE(loading.count(), 0);
        // A page load flips loading once each way, and the source list stays.
        h.a.replies["list"] = json(page("c", 3));
        h.state->openCategory("电影");
        h.settle();
        QCOMPARE(loading.count(), 2);
        QCOMPARE(sources.count(), 0);
    }

    void navigation()
    {
        Home h;
        QSignalSpy search(h.nav(), &NavigationState::searchRequested);
        QSignalSpy pop(h.nav(), &NavigationState::popToRootRequested);

        // The narrow bar has fewer entries than there are destinations, so its index 2 means
        // Favorites, while 2 in selectWide() and globalNavigate() below means Search.
        h.nav()->selectNarrow(2);
        QCOMPARE(h.nav()->destination(), NavigationState::Favorites);
        QCOMPARE(h.nav()->narrowBarIndex(), 2);
        h.nav()->globalNavigate(4);
        QCOMPARE(h.nav()->destination(), NavigationState::History);
        QCOMPARE(h.nav()->narrowBarIndex(), 2); // the history is a tab of 收藏
        h.nav()->globalNavigate(9);
        QCOMPARE(h.nav()->destination(), NavigationState::Settings);
        // The two globalNavigate() calls each asked for a return to the root screen;
        // selectNarrow() did not.
        QCOMPARE(pop.count(), 2);

        h.state->setSearchText("  长安 ");
        h.nav()->globalNavigate(2);
        // globalNavigate() must not request the search before it returns: the pops it asks for
        // would otherwise close the search screen too. The request follows once the event loop
        // runs.
        QCOMPARE(search.count(), 0); // after the pops have run
        QTRY_COMPARE(search.count(), 1);
        QCOMPARE(search.last().first().toString(), QStringLiteral("长安"));

        h.nav()->selectWide(2);
        // The wide rail has no screens to pop first, so its search request is already there when
        // the call returns.
        QCOMPARE(search.count(), 2);
        h.nav()->selectWide(1);
        QCOMPARE(h.nav()->destination(), NavigationState::Categories);
        h.state->logoClicked();
        // The logo does two things: it goes to Home and reloads the index, which is why the test
        // has to settle again.
        QCOMPARE(h.nav()->destination(), NavigationState::Home);
        QVERIFY(h.state->loading());
        h.settle();

        // Nothing opens while the catalogue loads; an empty box searches for "".
        h.state->loadIndex();
        // openSearch() reports by its return value whether a search was opened.
        QVERIFY(!h.state->openSearch());
        h.settle();
        h.state->setSearchText("");
        QVERIFY(h.state->openSearch());
        QCOMPARE(search.last().first().toString(), QString());

        QSignalSpy detail(h.nav(), &NavigationState::detailRequested);
        h.state->openVideo(3, 0);
        // Index 3 of the index page is a3, since the ids count from 0.
        QCOMPARE(detail.last().first().value<VideoSummary>().id, QStringLiteral("a3"));
        const int generation = h.state->libraryGeneration();
        h.state->detailClosed();
        // Closing a detail screen raises the generation by one, just as a source change does,
        // though no source has changed.
        QCOMPARE(h.state->libraryGeneration(), generation + 1);
    }

    // The keyword goes with the search screen: the home box is empty and
    // narrow when the person comes back, however the search was opened.
    void theHomeBoxIsEmptyAfterASearch_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("search button or Enter") << 0;
        QTest::newRow("rail") << 1;
        QTest::newRow("from a detail screen") << 2;
    }
    void theHomeBoxIsEmptyAfterASearch()
    {
        QFETCH(int, how);
        Home h;
        QSignalSpy search(h.nav(), &NavigationState::searchRequested);
        // At width 1280 focus widens the box. It stays wide when focus goes, because there is text
        // in it; this sets up the state that the search must then undo.
        h.state->searchFocusChanged(true, 1280);
        h.state->setSearchText(" 长安 ");
        h.state->searchFocusChanged(false, 1280);
        QVERIFY(h.state->searchExpanded());
        if (how == 0)
            QVERIFY(h.state->openSearch());
        else if (how == 1)
            h.nav()->selectWide(NavigationState::Search);
        else
            h.nav()->globalNavigate(NavigationState::Search);
        // The route through globalNavigate() sends its request later, so all three routes are
        // polled for it.
        QTRY_COMPARE(search.count(), 1);
        QCOMPARE(search.last().first().toString(), QStringLiteral("长安"));
        QCOMPARE(h.state->searchText(), QString());
        QVERIFY(!h.state->searchExpanded());
    }

    void narrowBarMapping()
    {
        // The history is the library page's second tab: "收藏" stays lit.
        const int highlight[] = {0, 1, 0, 2, 2, 3};
        // The position in the array is the destination's number. Search, number 2, has no entry of
        // its own on the narrow bar and lights up Home; Favorites and History, 3 and 4, share
        // entry 2.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(NavigationState::narrowBarIndexOf(NavigationState::Destination(i)), highlight[i]);
        // Indexes outside the bar are clamped to its ends: -1 gives Home and 9 gives Settings,
        // like the last real index, 3.
        QCOMPARE(NavigationState::narrowDestination(-1), NavigationState::Home);
        QCOMPARE(NavigationState::narrowDestination(2), NavigationState::Favorites);
        QCOMPARE(NavigationState::narrowDestination(3), NavigationState::Settings);
        QCOMPARE(NavigationState::narrowDestination(9), NavigationState::Settings);
    }

    void searchBoxWidth()
    {
        Home h;
        // 760 is the first width at which the focused box may expand; 759 is just below it.
        h.state->searchFocusChanged(true, 759);
        QVERIFY(!h.state->searchExpanded());
        h.state->searchFocusChanged(true, 760);
        QVERIFY(h.state->searchExpanded());
        h.state->setSearchText("x");
        h.state->searchFocusChanged(false, 1000);
        QVERIFY(h.state->searchExpanded()); // text keeps it wide
        h.state->clearSearch(false);
        // The box has neither focus nor text any more, so nothing is left to keep it wide.
        QVERIFY(!h.state->searchExpanded());
    }

    void versionCheckAndRequiredUpdate()
    {
        Home h(false);
        // Client version 1.0.0 is below the minimum of 1.5.0, which makes the update required, and
        // below the latest, 2.0.0, which is the version the dialog names.
        h.a.replies["config"] = FakeReply::json(
            {{"code", 1}, {"data", QJsonObject{{"latest_version", "2.0.0"}, {"min_version", "1.5.0"},
                                               {"support", "https://help.chengzhou.example/"}}}});
        h.a.replies["index"] = json(page("a", 24), 150);
        // attach() is used because begin() would also wait for loading to end, and loading lasts
        // until the dialog is closed.
        h.attach();
        // Start-up waits on the required-update dialog: the index arrives
        // meanwhile, but the grid stays hidden until the dialog is closed.
        QTRY_VERIFY(h.state->updateNotice()->requiredVisible());
        QVERIFY(h.state->loading());
        QTRY_COMPARE(h.list()->videoCount(), 24);
        // Allows some time after the videos have arrived, so that a loading flag dropping slightly
        // late would still be caught.
        QTest::qWait(50);
        QVERIFY(h.state->loading());
        QCOMPARE(h.state->updateNotice()->requiredText(), QStringLiteral("当前版本：1.0.0\n最新版本：2.0.0"));
        QCOMPARE(h.state->updateNotice()->requiredAction(), UpdateNotice::OpenDownloadPage);
        QCOMPARE(h.state->updateNotice()->requiredActionLabel(), QStringLiteral("打开下载页"));
        QCOMPARE(h.settings()->status(), QStringLiteral("有新版可用"));
        QVERIFY(h.state->updateNotice()->attention());
        QCOMPARE(h.state->updateNotice()->downloadLinks(), QStringList{"https://download.chengzhou.example/"});
        // Closing the dialog carries out its action, here opening the download page, and releases
        // the start-up that was waiting for it.
        h.state->updateNotice()->closeRequired();
        h.settle();
        QCOMPARE(h.opened, QList<QUrl>{QUrl("https://download.chengzhou.example/")});
        QCOMPARE(h.list()->videoCount(), 24);
        QCOMPARE(h.settings()->supportUrl(), QStringLiteral("https://help.chengzhou.example/"));
    }

    void nodeDialogAndChoice()
    {
        Home h;
        QVariantList entries = h.settings()->nodeEntries();
        // Only nodes of the selected source are listed: s2's node is known too but does not
        // appear.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].toMap().value("title").toString(), QStringLiteral("节点 1"));
        QVERIFY(QRegularExpression("^\\d+ ms$").match(entries[0].toMap().value("subtitle").toString()).hasMatch());
        QCOMPARE(entries[0].toMap().value("note").toString(), QStringLiteral("使用中"));
        // -1 means that no node is pinned. The entry is still marked as in use, because the node
        // was picked automatically.
        QCOMPARE(h.settings()->currentNodeEntry(), -1);

        h.settings()->selectNode(0);
        h.settle();
        QCOMPARE(h.settings()->manualNode(), std::optional<QString>(h.a.url()));
        QCOMPARE(h.settings()->currentNodeEntry(), 0);
        // The choice is checked in the manager as well as in the settings, since the manager is
        // the object that serves the requests' node.
        QCOMPARE(h.manager->manualNode("s1"), std::optional<QString>(h.a.url()));
        const int before = h.a.operations();
        h.settings()->selectNode(0); // already chosen
        QCOMPARE(h.a.operations(), before);
        // Selecting -1 removes the pin and returns to automatic choice.
        h.settings()->selectNode(-1);
        h.settle();
        QVERIFY(!h.manager->manualNode("s1"));
        QCOMPARE(h.settings()->currentNodeEntry(), -1);
    }

    void nodeDialogMarksAPinnedNodeThatStoppedAnswering()
    {
        Home h(false);
        // The second node of A源 answers its ping as another source: not a
        // working node of A源.
        CatalogNode silent{"elsewhere"};
        h.lists.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "A源", h.a.url()),
                                                                           sourceEntry("s1", "A源", silent.url())})));
        h.begin();
        QCOMPARE(h.settings()->nodeEntries().size(), 2);
        // The order of the two entries is not assumed; the silent node is found by its address,
        // and the other is then 1 minus its index.
        const int silentEntry = h.settings()->nodeEntries()[0].toMap().value("url") == silent.url() ? 0 : 1;
        h.settings()->selectNode(silentEntry);
        h.settle();

        const QVariantList entries = h.settings()->nodeEntries();
        const QVariantMap pinned = entries[silentEntry].toMap();
        const QVariantMap working = entries[1 - silentEntry].toMap();
        QCOMPARE(h.settings()->currentNodeEntry(), silentEntry); // still the user's choice
        QCOMPARE(pinned.value("subtitle").toString(), QStringLiteral("不可用"));
        QVERIFY(pinned.value("failed").toBool());
        QCOMPARE(pinned.value("note").toString(), QString());
        // The pin and the node in use are separate things: the selection stays on the failed node
        // while requests go through the working one.
        QCOMPARE(working.value("note").toString(), QStringLiteral("使用中"));
        QVERIFY(!working.value("failed").toBool());
    }

    void recoveryDiscoveryAndCache()
    {
        Home h;
        QSignalSpy recovery(h.settings(), &SettingsState::recoveryFinished);
        // The code has the right prefix but no readable content. The import must still finish with
        // a signal, carrying false.
        h.settings()->importRecoveryCode("STR1:nonsense");
        QTRY_COMPARE(recovery.count(), 1);
        QCOMPARE(recovery.last().first().toBool(), false);

        // A valid code is "STR1:" followed by this JSON in URL-safe base64. It points back at the
        // same loopback list, so the bootstrap after the import finds the same sources.
        const QByteArray payload = QJsonDocument(QJsonObject{{"v", 1}, {"type", "streaming_apilist"},
                                                            {"api_list", QJsonArray{h.lists.url("/api_list/")}}})
                                       .toJson(QJsonDocument::Compact);
        // What the user sees when the import succeeds; the bootstrap that
        // follows may finish soon after.
        QString statusThen;
        bool loadingThen = false;
        connect(h.settings(), &SettingsState::recoveryFinished, this, [&] {
            statusThen = h.settings()->status();
            // Loading is read one turn of the event loop after the signal, when the bootstrap that
            // follows the import has had a chance to start.
            QTimer::singleShot(0, this, [&] { loadingThen = h.state->loading(); });
        });
        h.settings()->importRecoveryCode("STR1:" + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding)));
        QTRY_COMPARE(recovery.count(), 2);
        QCOMPARE(recovery.last().first().toBool(), true);
        QCOMPARE(statusThen, QStringLiteral("恢复成功"));
        QTRY_VERIFY(loadingThen); // the bootstrap runs again
        h.settle();

        h.settings()->discoverAvailableServices();
        QVERIFY(h.settings()->busy());
        QCOMPARE(h.settings()->status(), QStringLiteral("正在查找服务..."));
        QTRY_VERIFY(!h.settings()->busy());
        QCOMPARE(h.settings()->status(), QStringLiteral("已找到可用服务"));

        // A second click while the cleaning runs does nothing, and discovery waits.
        int memory = 0, disk = 0;
        // Starts as true, so the final check also fails if the callback never ran.
        bool discoveryStarted = true;
        // The memory callback runs in the middle of the cleaning and tries both actions from
        // there. Discovery would replace the status text, so an unchanged text shows that it was
        // turned away.
        h.settings()->setImageCaches({[&] {
                                     ++memory;
                                     h.settings()->clearNonCoreCache();
                                     const QString before = h.settings()->status();
                                     h.settings()->discoverAvailableServices();
                                     discoveryStarted = h.settings()->status() != before;
                                 },
                                 [&] { ++disk; }});
        h.settings()->clearNonCoreCache();
        QTRY_VERIFY(!h.settings()->busy());
        // A nested cleaning that was let in would have run the callbacks again and raised these
        // counts above one.
        QCOMPARE(memory, 1);
        QCOMPARE(disk, 1);
        QCOMPARE(h.settings()->status(), QStringLiteral("缓存已清理"));
        QVERIFY(!discoveryStarted);
    }
};

// The tests need an event loop for timers and sockets but no window, so a core application is
// enough. The .moc include below supplies the meta-object code for the Q_OBJECT classes defined in
// this source file.
QTEST_GUILESS_MAIN(HomeScreenTest)
#include "test_home_screen.moc"
