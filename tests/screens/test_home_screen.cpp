// The home screen's state against fake catalogue services on loopback.
#include "catalog_node.h"
#include "models/api_errors.h"
#include "screens/home_screen.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/streaming_api.h"
#include "test_env.h"

#include <QSignalSpy>

namespace {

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

QStringList operations(const CatalogNode &node)
{
    QStringList out;
    for (const FakeRequest &r : node.server.requests())
        out << r.query.queryItemValue("ac");
    return out;
}

struct Home
{
    FakeServer lists;
    CatalogNode a{"s1"};
    CatalogNode b{"s2"};
    TempPrefs prefs;
    std::unique_ptr<EndpointManager> manager;
    std::unique_ptr<StreamingApi> api;
    std::unique_ptr<HomeScreenState> state;
    QList<QUrl> opened;

    explicit Home(bool start = true)
    {
        lists.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "A源", a.url()),
                                                                         sourceEntry("s2", "B源", b.url())})));
        a.replies["index"] = json(page("a", 24));
        a.replies["category"] = json("{\"code\":1,\"data\":{\"types\":[{\"name\":\"电影\"},{\"name\":\"剧集\"}]}}");
        b.replies["index"] = json(page("b", 5));
        manager = std::make_unique<EndpointManager>(*prefs, timing::systemClock(), QStringList{lists.url("/api_list/")});
        api = std::make_unique<StreamingApi>(*manager);
        QTemporaryDir *ads = new QTemporaryDir;
        api->ads().setDataDirectory(ads->path());
        QObject::connect(api.get(), &QObject::destroyed, [ads] { delete ads; });
        state = std::make_unique<HomeScreenState>();
        state->setUrlOpener([this](const QUrl &u) { opened << u; });
        state->setClientVersion("1.0.0", "1");
        if (start)
            begin();
    }
    void begin()
    {
        state->setApi(api.get());
        settle();
    }
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 5000); }
};

} // namespace

class HomeScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { shrinkTime(0.05); }

    void bootstrapLoadsTheCatalogueInOrder()
    {
        Home h;
        QCOMPARE(h.state->error(), QString());
        QCOMPARE(h.state->videoCount(), 24);
        QCOMPARE(h.state->categoryList(), QStringList({"电影", "剧集"}));
        QCOMPARE(h.state->selectedSourceId(), QStringLiteral("s1"));
        QCOMPARE(h.state->sourceIndex(), 0);
        QCOMPARE(h.state->sources().size(), 2);
        QCOMPARE(h.state->status(), QStringLiteral("服务正常"));
        QCOMPARE(h.state->versionLabel(), QStringLiteral("澄舟 1.0.0"));
        // Resolve, version check, categories, index: in that order.
        QStringList ops = operations(h.a);
        ops.removeAll("config");
        QCOMPARE(ops, QStringList({"ping", "category", "index"}));
        QVERIFY(operations(h.a).indexOf("config") < operations(h.a).indexOf("category"));
        QCOMPARE(h.state->grid()->rowCount(), 24);
    }

    void bootstrapFailureShowsTheBanner()
    {
        Home h(false);
        h.lists.on("/api_list/", FakeReply::raw("down", "text/plain", 503));
        h.begin();
        QCOMPARE(h.state->error(), QStringLiteral("Bad state: All APIList nodes are unavailable or empty"));
        QVERIFY(!h.state->apiMismatch());

        // The banner's refresh runs the whole bootstrap again.
        h.lists.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "A源", h.a.url())})));
        h.state->bootstrap();
        h.settle();
        QCOMPARE(h.state->error(), QString());
        QCOMPARE(h.state->videoCount(), 24);
    }

    void versionMismatchAnywhereShowsTheUpgradeScreen_data()
    {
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
        const QByteArray foreign = "{\"code\":1,\"api_version\":2,\"server_version\":\"9.0\"}";
        if (where == "scan")
            h.lists.on("/api_list/", FakeReply::json(apiListDocument("pool", {}, 2)));
        else if (where == "ping")
            h.a.server.on("/api/provide/", json(foreign));
        else
            h.a.replies[where] = json(foreign);
        h.begin();
        if (where == "index") {
            // A failed index load shows the banner, whatever the failure.
            QVERIFY(!h.state->apiMismatch());
            QVERIFY(h.state->error().startsWith("API 版本不兼容"));
            return;
        }
        QVERIFY(h.state->apiMismatch());
        QCOMPARE(h.state->serverApiVersion(), 2);
        QCOMPARE(h.state->error(), QString());
    }

    void changingSource()
    {
        Home h;
        const int before = h.a.server.requests().size();
        h.state->changeSource("s1"); // already selected: nothing at all
        QVERIFY(!h.state->loading());
        QCOMPARE(h.a.server.requests().size(), before);

        const int generation = h.state->libraryGeneration();
        h.state->setSearchText("旧词");
        h.state->changeSource("s2");
        QVERIFY(h.state->loading());
        QCOMPARE(h.state->videoCount(), 0);
        h.settle();
        QCOMPARE(h.state->selectedSourceId(), QStringLiteral("s2"));
        QCOMPARE(h.state->videoCount(), 5);
        QCOMPARE(h.state->libraryGeneration(), generation + 1);
        QCOMPARE(h.state->searchText(), QString());
        QVERIFY(h.state->categoryList().isEmpty()); // s2 has none
        QVERIFY(operations(h.b).contains("config"));
    }

    void categoryPaging()
    {
        Home h;
        h.a.replies["list"] = json(page("c", 24, 1, 3, 70));
        h.state->openCategory("电影");
        h.settle();
        QCOMPARE(h.state->categoryName(), QStringLiteral("电影"));
        QCOMPARE(h.state->pageCount(), 3);
        QCOMPARE(h.state->total(), 70);
        QCOMPARE(h.a.lastQuery(), QStringLiteral("ac=list&page=1&limit=24&type=%E7%94%B5%E5%BD%B1"));

        const int before = h.a.operations();
        h.state->gotoPage(0);
        h.state->gotoPage(4);
        QVERIFY(!h.state->loading());
        QCOMPARE(h.a.operations(), before);
        h.a.replies["list"] = json(page("c", 24, 2, 3, 70));
        h.state->gotoPage(2);
        h.settle();
        QCOMPARE(h.state->page(), 2);
        QVERIFY(h.a.lastQuery().contains("page=2"));

        // While the service reports no page count, any page from 1 up is asked for.
        h.a.replies["list"] = json(page("c", 3, 7, 0, 3));
        h.state->gotoPage(3);
        h.settle();
        QCOMPARE(h.state->pageCount(), 0);
        h.state->gotoPage(9);
        h.settle();
        QVERIFY(h.a.lastQuery().contains("page=9"));

        // A failed page keeps the grid; "返回首页" goes back to the index.
        h.a.replies["list"] = FakeReply::raw("{\"code\":0,\"message\":\"维护\"}", "application/json");
        h.state->gotoPage(1);
        h.settle();
        QCOMPARE(h.state->error(), QStringLiteral("维护"));
        QCOMPARE(h.state->videoCount(), 3);
        h.state->backToIndex();
        h.settle();
        QVERIFY(!h.state->inCategory());
        QCOMPARE(h.state->videoCount(), 24);
    }

    void overlappingLoadsShowTheLastToFinish()
    {
        Home h;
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
        h.state->openCategory("剧集");
        QTest::qWait(400);
        h.settle();
        QCOMPARE(h.state->videoCount(), 2); // the slow answer came last
        QCOMPARE(h.state->categoryName(), QStringLiteral("剧集"));
    }

    void navigation()
    {
        Home h;
        QSignalSpy search(h.state.get(), &HomeScreenState::searchRequested);
        QSignalSpy pop(h.state.get(), &HomeScreenState::popToRootRequested);

        h.state->selectNarrowDestination(2);
        QCOMPARE(h.state->navIndex(), 3);
        QCOMPARE(h.state->narrowBarIndex(), 2);
        h.state->globalNavigate(4);
        QCOMPARE(h.state->navIndex(), 4);
        QCOMPARE(h.state->narrowBarIndex(), 0); // history highlights 首页
        h.state->globalNavigate(9);
        QCOMPARE(h.state->navIndex(), 5);
        QCOMPARE(pop.count(), 2);

        h.state->setSearchText("  长安 ");
        h.state->globalNavigate(2);
        QCOMPARE(search.count(), 0); // after the pops have run
        QTRY_COMPARE(search.count(), 1);
        QCOMPARE(search.last().first().toString(), QStringLiteral("长安"));

        h.state->selectWideDestination(2);
        QCOMPARE(search.count(), 2);
        h.state->selectWideDestination(1);
        QCOMPARE(h.state->navIndex(), 1);
        h.state->logoClicked();
        QCOMPARE(h.state->navIndex(), 0);
        QVERIFY(h.state->loading());
        h.settle();

        // Nothing opens while the catalogue loads; an empty box searches for "".
        h.state->loadIndex();
        QVERIFY(!h.state->openSearch());
        h.settle();
        h.state->setSearchText("");
        QVERIFY(h.state->openSearch());
        QCOMPARE(search.last().first().toString(), QString());

        QSignalSpy detail(h.state.get(), &HomeScreenState::detailRequested);
        h.state->openVideo(3, 0);
        QCOMPARE(detail.last().first().toMap().value("id").toString(), QStringLiteral("a3"));
        const int generation = h.state->libraryGeneration();
        h.state->detailClosed();
        QCOMPARE(h.state->libraryGeneration(), generation + 1);
    }

    void searchBoxWidth()
    {
        Home h;
        h.state->searchFocusChanged(true, 759);
        QVERIFY(!h.state->searchExpanded());
        h.state->searchFocusChanged(true, 760);
        QVERIFY(h.state->searchExpanded());
        h.state->setSearchText("x");
        h.state->searchFocusChanged(false, 1000);
        QVERIFY(h.state->searchExpanded()); // text keeps it wide
        h.state->clearSearch(false);
        QVERIFY(!h.state->searchExpanded());
    }

    void versionCheckAndRequiredUpdate()
    {
        Home h(false);
        h.a.replies["config"] = FakeReply::json(
            {{"code", 1}, {"data", QJsonObject{{"latest_version", "2.0.0"}, {"min_version", "1.5.0"},
                                               {"support", "https://help.chengzhou.example/"}}}});
        h.state->setApi(h.api.get());
        // Start-up waits on the required-update dialog.
        QTRY_VERIFY(h.state->requiredUpdateVisible());
        QVERIFY(h.state->loading());
        QCOMPARE(h.state->requiredUpdateText(), QStringLiteral("当前版本：1.0.0\n最新版本：2.0.0"));
        QCOMPARE(h.state->requiredUpdateAction(), QStringLiteral("打开下载页"));
        QCOMPARE(h.state->status(), QStringLiteral("有新版可用"));
        QVERIFY(h.state->attention());
        QCOMPARE(h.state->downloadLinks(), QStringList{"https://download.chengzhou.example/"});
        h.state->closeRequiredUpdate(true);
        h.settle();
        QCOMPARE(h.opened, QList<QUrl>{QUrl("https://download.chengzhou.example/")});
        QCOMPARE(h.state->videoCount(), 24);
        QCOMPARE(h.state->supportUrl(), QStringLiteral("https://help.chengzhou.example/"));
    }

    void nodeDialogAndChoice()
    {
        Home h;
        QVariantList entries = h.state->nodeEntries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].toMap().value("title").toString(), QStringLiteral("节点 1"));
        QCOMPARE(entries[0].toMap().value("subtitle").toString(), QString()); // stored nodes are unmeasured
        QCOMPARE(h.state->currentNodeEntry(), -1);

        h.state->selectNode(0);
        h.settle();
        QCOMPARE(h.state->manualNode(), std::optional<QString>(h.a.url()));
        QCOMPARE(h.state->currentNodeEntry(), 0);
        QCOMPARE(h.manager->manualNode("s1"), std::optional<QString>(h.a.url()));
        const int before = h.a.operations();
        h.state->selectNode(0); // already chosen
        QCOMPARE(h.a.operations(), before);
        h.state->selectNode(-1);
        h.settle();
        QVERIFY(!h.manager->manualNode("s1"));
        QCOMPARE(h.state->currentNodeEntry(), -1);
    }

    void recoveryDiscoveryAndCache()
    {
        Home h;
        QSignalSpy recovery(h.state.get(), &HomeScreenState::recoveryFinished);
        h.state->importRecoveryCode("STR1:nonsense");
        QTRY_COMPARE(recovery.count(), 1);
        QCOMPARE(recovery.last().first().toBool(), false);

        const QByteArray payload = QJsonDocument(QJsonObject{{"v", 1}, {"type", "streaming_apilist"},
                                                            {"api_list", QJsonArray{h.lists.url("/api_list/")}}})
                                       .toJson(QJsonDocument::Compact);
        h.state->importRecoveryCode("STR1:" + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding)));
        QTRY_COMPARE(recovery.count(), 2);
        QCOMPARE(recovery.last().first().toBool(), true);
        QCOMPARE(h.state->status(), QStringLiteral("恢复成功"));
        QVERIFY(h.state->loading()); // the bootstrap runs again
        h.settle();

        h.state->discoverAvailableServices();
        QVERIFY(h.state->busy());
        QCOMPARE(h.state->status(), QStringLiteral("正在查找服务..."));
        QTRY_VERIFY(!h.state->busy());
        QCOMPARE(h.state->status(), QStringLiteral("已找到可用服务"));

        // A second click while the cleaning runs does nothing, and discovery waits.
        int memory = 0, disk = 0;
        bool discoveryStarted = true;
        h.state->setImageCaches({[&] {
                                     ++memory;
                                     h.state->clearNonCoreCache();
                                     const QString before = h.state->status();
                                     h.state->discoverAvailableServices();
                                     discoveryStarted = h.state->status() != before;
                                 },
                                 [&] { ++disk; }});
        h.state->clearNonCoreCache();
        QTRY_VERIFY(!h.state->busy());
        QCOMPARE(memory, 1);
        QCOMPARE(disk, 1);
        QCOMPARE(h.state->status(), QStringLiteral("缓存已清理"));
        QVERIFY(!discoveryStarted);
    }
};

QTEST_GUILESS_MAIN(HomeScreenTest)
#include "test_home_screen.moc"
