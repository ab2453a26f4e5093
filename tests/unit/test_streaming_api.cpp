// The catalogue protocol client against fake nodes on loopback.
#include "core/errors.h"
#include "models/api_errors.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/runtime_config_service.h"
#include "services/catalogue/streaming_api.h"
#include "catalog_node.h"
#include "test_env.h"

#include <QStringEncoder>

namespace {

// Drives the client over real sockets through success, refusal, failover and badly shaped data. A
// test typically builds a Fixture, puts a canned reply for one operation on the primary node, runs
// the call with sync() or failureOf(), and then checks the decoded value, the query the node saw
// or the operations counted on both nodes. A reply must be in place before the call it is meant
// for. One rule runs through the catalogue calls: an envelope that can be read settles the call on
// that node, even as a failure, while an unreadable or lost reply moves it to the backup.
struct Fixture
{
    // Both nodes serve the same source, s1, which is also the name the client fills in for videos
    // that carry none. The tests count on the primary being the selected node once the constructor
    // is done.
    CatalogNode primary{"s1", 40};
    CatalogNode backup{"s1", 0};
    TempPrefs prefs;
    // Declaration order matters: the client is built on the manager and the manager on the prefs,
    // and members are destroyed in reverse, so the client goes first and the nodes last.
    std::unique_ptr<EndpointManager> manager;
    std::unique_ptr<StreamingApi> api;

    Fixture()
    {
        // The source must be in the prefs before initialize() runs, because the address list
        // handed to the manager below is empty.
        storeSource(*prefs, {&primary, &backup});
        manager = std::make_unique<EndpointManager>(*prefs, timing::systemClock(), QStringList{});
        api = std::make_unique<StreamingApi>(*manager);
        sync(manager->initialize());
    }
};

// Builds a successful one-page answer in which each name doubles as the id: "a,b" gives two videos
// and a total of 2, "" gives an empty list. It carries neither api_version nor server_version, and
// some tests depend on their absence.
QByteArray page(const QString &names)
{
    QJsonArray list;
    for (const QString &name : names.split(',', Qt::SkipEmptyParts))
        list.append(QJsonObject{{"id", name}, {"name", name}});
    return QJsonDocument(QJsonObject{{"code", 1}, {"list", list}, {"page", 1}, {"pagecount", 1}, {"total", list.size()}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class StreamingApiTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { shrinkTime(0.05); } // ping limit 150 ms, request limit 400 ms

    void envelopeAndFailover_data()
    {
        QTest::addColumn<FakeReply>("first");
        QTest::addColumn<QString>("failure"); // "" = success
        QTest::addColumn<bool>("failsOver");

        const QByteArray ok = page("a,b");
        QTest::newRow("no api_version") << FakeReply::raw(ok, "application/json") << "" << false;
        QTest::newRow("code 0 without message")
            << FakeReply::raw("{\"code\":0,\"api_version\":1}", "application/json") << "API error" << false;
        QTest::newRow("msg is not the message")
            << FakeReply::raw("{\"code\":-1,\"msg\":\"维护中\"}", "application/json") << "API error" << false;
        QTest::newRow("empty message")
            << FakeReply::raw("{\"code\":-1,\"message\":\"\",\"msg\":\"维护中\"}", "application/json") << "API error" << false;
        QTest::newRow("404 with code 1")
            << FakeReply::raw("{\"code\":1,\"message\":\"没有\"}", "application/json", 404) << "没有" << false;
        QTest::newRow("version 2, blank server version")
            << FakeReply::raw("{\"code\":1,\"api_version\":2,\"server_version\":\" \"}", "application/json")
            << "API 版本不兼容：当前客户端 API v1，服务器 API v2。请升级客户端。" << false;
        QTest::newRow("502 then success") << FakeReply::raw("bad gateway", "text/html", 502) << "" << true;
        QTest::newRow("not json") << FakeReply::raw("<html>", "text/html") << "" << true;
        QTest::newRow("json array") << FakeReply::raw("[]", "application/json") << "" << true;
        QTest::newRow("api_version as text")
            << FakeReply::raw("{\"code\":1,\"api_version\":\"1\"}", "application/json") << "" << true;
        QTest::newRow("bad utf-8") << FakeReply::raw("{\"code\":1,\"x\":\"\xff\"}", "application/json") << "" << true;
        QTest::newRow("empty body") << FakeReply::raw("", "application/json") << "" << true;
        QTest::newRow("huge numbers")
            << FakeReply::raw("{\"code\":1,\"list\":[{\"id\":1e300,\"pid\":1e300}],\"page\":-1e300}", "application/json")
            << "" << false;
        QTest::newRow("dropped") << FakeReply::dropped() << "" << true;
        QTest::newRow("time-out") << FakeReply::raw(ok, "application/json").after(1500) << "" << true;
    }
    void envelopeAndFailover()
    {
        QFETCH(FakeReply, first);
        QFETCH(QString, failure);
        QFETCH(bool, failsOver);
        Fixture f;
        f.primary.replies["index"] = first;
        f.backup.replies["index"] = FakeReply::raw(page("c"), "application/json");

        const auto error = failureOf(f.api->index());
        QCOMPARE(failureText(error), failure);
        QCOMPARE(f.backup.operations(), failsOver ? 1 : 0);
        // Qt resends a GET once by itself when a kept-alive connection is cut.
        QVERIFY(f.primary.operations() >= 1);
        QCOMPARE(*f.manager->currentNodeUrl(), failsOver ? f.backup.url() : f.primary.url());
    }

    void failureOfBothAttemptsReachesTheCaller()
    {
        Fixture f;
        f.primary.replies["index"] = FakeReply::raw("", "text/plain", 502);
        f.backup.replies["index"] = FakeReply::raw("", "text/plain", 502);
        const auto error = failureOf(f.api->index());
        QCOMPARE(failureText(error), QStringLiteral("Bad state: server 502"));
        QVERIFY_THROWS_EXCEPTION(StateError, std::rethrow_exception(error));
        // Two operations over both nodes together: the client stops after the second attempt and
        // does not go round again.
        QCOMPARE(f.primary.operations() + f.backup.operations(), 2);
    }

    // The manager has neither a stored source nor a list to start from, so the call must fail with
    // a clear message and not wait for a time-out.
    void noNodeMeansNoRequest()
    {
        TempPrefs prefs;
        EndpointManager manager(*prefs, timing::systemClock(), {});
        StreamingApi api(manager);
        QCOMPARE(failureText(failureOf(api.categories())), QStringLiteral("Bad state: No APIList URL configured"));
    }

    // Compares whole query strings, so parameter order, the fixed limits (24 for lists, 55 for
    // searches) and the encoding all count.
    void queriesInProtocolOrder()
    {
        Fixture f;
        f.primary.replies["list"] = FakeReply::raw(page("x"), "application/json");
        f.primary.replies["search"] = FakeReply::raw(page("x"), "application/json");
        f.primary.replies["detail"] = FakeReply::json({{"code", 1}, {"data", QJsonObject{{"id", 5}}}});

        // Empty filter fields are left out of the query altogether; only the year remains.
        sync(f.api->listPage(3, ListFilter{"", "", "", "2020"}));
        QCOMPARE(f.primary.lastQuery(), QStringLiteral("ac=list&page=3&limit=24&year=2020"));
        // The filter is filled as area, type, class, year, but the query puts them as type, area,
        // year, class. Swapping two fields of the struct would show up here.
        sync(f.api->listPage(1, ListFilter{"香港", "电影", "动作", "2021"}));
        QCOMPARE(f.primary.lastQuery(),
                 QStringLiteral("ac=list&page=1&limit=24&type=%E7%94%B5%E5%BD%B1&area=%E9%A6%99%E6%B8%AF&year=2021&class=%E5%8A%A8%E4%BD%9C"));
        // A literal plus must become %2B because a space is sent as a plus: "C++ 你" turns into
        // C%2B%2B+%E4%BD%A0.
        sync(f.api->searchPage("C++ 你", 2));
        QCOMPARE(f.primary.lastQuery(), QStringLiteral("ac=search&q=C%2B%2B+%E4%BD%A0&page=2&limit=55"));
        sync(f.api->detail("5"));
        QCOMPARE(f.primary.lastQuery(), QStringLiteral("ac=detail&id=5"));
        sync(f.api->categories());
        QCOMPARE(f.primary.lastQuery(), QStringLiteral("ac=category"));
        sync(f.api->config());
        QCOMPARE(f.primary.lastQuery(), QStringLiteral("ac=config"));
        sync(f.api->index());
        QCOMPARE(f.primary.lastQuery(), QStringLiteral("ac=index"));
    }

    // The body is GBK and says so only in the content type; read as UTF-8 it would be refused like
    // the "bad utf-8" row above.
    void pagesCarryTheSelectedSourceAndDecodeByCharset()
    {
        Fixture f;
        QStringEncoder gbk("GBK");
        const QByteArray body = gbk.encode(
            QStringLiteral("{\"code\":1,\"list\":[{\"id\":1,\"name\":\"长安十二时辰\"},{\"id\":2,\"source\":\"own\"}],\"pagecount\":4}"));
        f.primary.replies["search"] = FakeReply::raw(body, "application/json; charset=gbk");
        const VideoPage result = sync(f.api->searchPage("长安", 1));
        QCOMPARE(result.list.size(), 2);
        QCOMPARE(result.list[0].name, QStringLiteral("长安十二时辰"));
        // A video without a source gets the selected one, while a source given by the server is
        // kept.
        QCOMPARE(result.list[0].source, QStringLiteral("s1"));
        QCOMPARE(result.list[1].source, QStringLiteral("own"));
        QCOMPARE(result.pagecount, 4);
        // The body has no total, so the length of the list stands in for it.
        QCOMPARE(result.total, 2);
    }

    void categoriesAndDetailShapes()
    {
        Fixture f;
        // Of four entries two survive: the bare 7 is no object and the second name is blank. A
        // missing id is no reason to drop an entry, as the last one shows.
        f.primary.replies["category"] = FakeReply::raw(
            "{\"code\":1,\"data\":{\"types\":[{\"id\":1,\"name\":\"电影\"},7,{\"id\":2,\"name\":\"  \"},{\"name\":\"剧集\"}]}}",
            "application/json");
        QList<VideoCategory> categories = sync(f.api->categories());
        QCOMPARE(categories.size(), 2);
        QCOMPARE(categories[1].name, QStringLiteral("剧集"));

        // Missing data means no categories, but data of the wrong type, such as the array below,
        // is an error.
        f.primary.replies["category"] = FakeReply::raw("{\"code\":1}", "application/json");
        QVERIFY(sync(f.api->categories()).isEmpty());
        f.primary.replies["category"] = FakeReply::raw("{\"code\":1,\"data\":[]}", "application/json");
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, sync(f.api->categories()));

        // Episodes are separated by # and each is a title and an address joined by $, so this
        // string gives two.
        f.primary.replies["detail"] = FakeReply::raw(
            "{\"code\":1,\"data\":{\"id\":9,\"name\":\"片\",\"play\":\"第1集$http://v/1.m3u8#第2集$http://v/2.m3u8\"}}",
            "application/json");
        const VideoDetail detail = sync(f.api->detail("9"));
        QCOMPARE(detail.episodes.size(), 2);
        QCOMPARE(detail.video.source, QStringLiteral("s1"));
        f.primary.replies["detail"] = FakeReply::raw("{\"code\":1,\"data\":\"none\"}", "application/json");
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, sync(f.api->detail("9")));
        QCOMPARE(f.backup.operations(), 0); // a shape error after the envelope never fails over
    }

    void serverVersionIsKeptFromAnyAnswer()
    {
        Fixture f;
        // Nothing is known yet, although the constructor has already run initialize().
        QVERIFY(!f.api->serverVersion());
        f.primary.replies["index"] = FakeReply::raw("{\"code\":0,\"server_version\":\" 3.1.0 \"}", "application/json");
        // The version is taken, trimmed, even from an answer that fails the call; the later
        // success without one leaves it in place.
        QVERIFY(failureOf(f.api->index()));
        QCOMPARE(f.api->serverVersion(), std::optional<QString>("3.1.0"));
        f.primary.replies["index"] = FakeReply::raw(page(""), "application/json");
        sync(f.api->index());
        QCOMPARE(f.api->serverVersion(), std::optional<QString>("3.1.0"));
    }

    void configStoresSupportAndPages()
    {
        Fixture f;
        // Support is trimmed; in pages the blank entry and the repeated address go, and the first
        // occurrence keeps its place.
        f.primary.replies["config"] = FakeReply::json(
            {{"code", 1},
             {"data", QJsonObject{{"support", " https://help.example/ "},
                                  {"pages", QJsonArray{"https://a/", " ", "https://b/", "https://a/"}},
                                  {"latest_version", "1.2.0"}}}});
        const QJsonObject data = sync(f.api->config());
        QCOMPARE(data.value("latest_version").toString(), QStringLiteral("1.2.0"));
        // The empty fallback ensures that the pages compared here can only come from the prefs.
        const RuntimeClientConfig stored = RuntimeConfigService::load(*f.prefs, "");
        QCOMPARE(stored.support, QStringLiteral("https://help.example/"));
        QCOMPARE(stored.pages, QStringList({"https://a/", "https://b/"}));

        // Empty values never erase; a non-array "pages" fails the call.
        f.primary.replies["config"] = FakeReply::json({{"code", 1}, {"data", QJsonObject{{"pages", QJsonArray{}}}}});
        sync(f.api->config());
        QCOMPARE(RuntimeConfigService::load(*f.prefs, "").pages, QStringList({"https://a/", "https://b/"}));
        f.primary.replies["config"] = FakeReply::json({{"code", 1}, {"data", QJsonObject{{"pages", "x"}}}});
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, sync(f.api->config()));
        // A config answer without data is valid and yields an empty object.
        f.primary.replies["config"] = FakeReply::json({{"code", 1}});
        QVERIFY(sync(f.api->config()).isEmpty());
    }

    void problemReport()
    {
        Fixture f;
        QString answer;
        // The handler reads answer by reference on each request, so assigning a new text is enough
        // to change the next reply.
        f.primary.server.on("/watch/report/", [&](const FakeRequest &) {
            return FakeReply::raw(answer.toUtf8(), "application/json");
        });

        // Reports have their own success code, 200; the 1 that means success in the catalogue is a
        // failure here.
        answer = "{\"code\":200}";
        QCOMPARE(sync(f.api->reportPlayback("line 1\nline 2", "无法播放", "片名 & 续", "s1:42")),
                 QStringLiteral("收到反馈，将会尽快处理。"));
        const FakeRequest sent = f.primary.server.requests().last();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path, QStringLiteral("/watch/report/"));
        QCOMPARE(sent.rawQuery(), QString());
        // The form order, play, content, url, title, differs from the argument order, content,
        // play, title, url. The line break is sent as %0A.
        QCOMPARE(sent.body, QByteArray("play=%E6%97%A0%E6%B3%95%E6%92%AD%E6%94%BE&content=line+1%0Aline+2&url=s1%3A42"
                                       "&title=%E7%89%87%E5%90%8D+%26+%E7%BB%AD"));

        answer = "{\"code\":200,\"msg\":\"谢谢\"}";
        QCOMPARE(sync(f.api->reportPlayback("c", "p", "t", "u")), QStringLiteral("谢谢"));
        answer = "{\"code\":500,\"msg\":\"太频繁\"}";
        QCOMPARE(failureText(failureOf(f.api->reportPlayback("c", "p", "t", "u"))), QStringLiteral("太频繁"));
        answer = "{\"code\":1}";
        QCOMPARE(failureText(failureOf(f.api->reportPlayback("c", "p", "t", "u"))), QStringLiteral("报告提交失败"));

        // Replaces the handler. Unlike in the catalogue calls, the HTTP status decides first: a
        // 404 fails although the body says 200.
        f.primary.server.on("/watch/report/", FakeReply::raw("{\"code\":200}", "application/json", 404));
        QCOMPARE(failureText(failureOf(f.api->reportPlayback("c", "p", "t", "u"))),
                 QStringLiteral("Bad state: report HTTP 404"));
        QCOMPARE(f.backup.server.requests().size(), 0); // reports never fail over
    }
};

QTEST_GUILESS_MAIN(StreamingApiTest)
#include "test_streaming_api.moc"
