// Pinging catalogue nodes and picking the fastest, over real HTTP on loopback.
#include "core/http_client.h"
#include "models/api_errors.h"
#include "services/catalogue/node_address.h"
#include "services/catalogue/node_picker.h"
#include "test_env.h"

class NodePickerTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { shrinkTime(0.02); }

    void normalisesAddresses_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("directory");
        QTest::newRow("bare host, two slashes")
            << "node.example//" << "https://node.example/api/provide/" << "https://node.example/api_list/";
        QTest::newRow("already complete, three slashes")
            << "http://Node.example/api/provide///" << "http://Node.example/api/provide/"
            << "http://Node.example/api/provide/api_list/";
        QTest::newRow("blanks") << "   " << "" << "";
        QTest::newRow("directory already complete")
            << "https://d.example/api_list/" << "https://d.example/api_list/api/provide/"
            << "https://d.example/api_list/";
    }
    void normalisesAddresses()
    {
        QFETCH(QString, input);
        QFETCH(QString, api);
        QFETCH(QString, directory);
        QCOMPARE(nodeaddress::normalizeApi(input), api);
        QCOMPARE(nodeaddress::normalizeDirectory(input), directory);
    }

    void fastestNodeByRealLatency()
    {
        shrinkTime(1.0); // real 3 s ping limit, so both answers count
        FakeServer slow, fast, liar;
        servePing(slow, "s1", 120);
        servePing(fast, "s1", 80);
        servePing(liar, "s2"); // answers at once, but for another source
        HttpClient http;
        NodePicker picker(http);
        const auto best = sync(picker.pickFastest(
            "s1", {ApiNode{"pool", nodeUrl(slow), -1}, ApiNode{"pool", nodeUrl(liar), -1},
                   ApiNode{"links", fast.base(), -1}, ApiNode{"pool", nodeUrl(slow), -1}}));
        QVERIFY(best);
        QCOMPARE(best->url, nodeUrl(fast));
        QCOMPARE(best->group, QStringLiteral("links"));
        QVERIFY2(best->latencyMs >= 70 && best->latencyMs < 120, qPrintable(QString::number(best->latencyMs)));
        QCOMPARE(slow.requests().size(), 1); // duplicates are pinged once
    }

    void probeAcceptsOnlyWorkingNodesOfThatSource_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << QByteArray("{\"code\":1}") << 200 << true;
        QTest::newRow("same source padded") << QByteArray("{\"code\":1,\"source\":\" s1 \"}") << 200 << true;
        QTest::newRow("other source") << QByteArray("{\"code\":1,\"source\":\"s2\"}") << 200 << false;
        QTest::newRow("code 0") << QByteArray("{\"code\":0}") << 200 << false;
        QTest::newRow("status 201") << QByteArray("{\"code\":1}") << 201 << false;
        QTest::newRow("not json") << QByteArray("pong") << 200 << false;
        QTest::newRow("array") << QByteArray("[1]") << 200 << false;
        QTest::newRow("version as text") << QByteArray("{\"code\":1,\"api_version\":\"2\"}") << 200 << false;
    }
    void probeAcceptsOnlyWorkingNodesOfThatSource()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, accepted);
        FakeServer node;
        node.on("/api/provide/", FakeReply::raw(body, "application/json", status));
        HttpClient http;
        NodePicker picker(http);
        QCOMPARE(sync(picker.probe("s1", node.base())).has_value(), accepted);
        QCOMPARE(node.requests().last().rawQuery(), QStringLiteral("ac=ping"));
    }

    void versionMismatchFromAPingFailsTheResolve()
    {
        shrinkTime(1.0);
        FakeServer node, good;
        node.on("/api/provide/", FakeReply::raw("{\"code\":1,\"api_version\":3,\"server_version\":\"\"}", "application/json"));
        servePing(good, "s1", 150); // the mismatch arrives first
        HttpClient http;
        NodePicker picker(http);
        try {
            sync(picker.pickFastest("s1", {ApiNode{"pool", nodeUrl(good), -1}, ApiNode{"pool", nodeUrl(node), -1}}));
            QFAIL("expected a version mismatch");
        } catch (const ApiVersionMismatchException &e) {
            QCOMPARE(e.serverApiVersion(), 3);
            QVERIFY(!e.serverVersion());
        }
    }

    // The pick ends with the first working answer; slower nodes go on in the
    // background and only record their times, and a mismatch that comes
    // after the winner changes nothing.
    void firstWorkingAnswerDecidesAndTheRestAreRecordedLater()
    {
        shrinkTime(1.0);
        FakeServer fast, slow, mismatch, dead;
        servePing(fast, "s1", 30);
        servePing(slow, "s1", 400);
        mismatch.on("/api/provide/", FakeReply::raw("{\"code\":1,\"api_version\":3}", "application/json").after(200));
        dead.on("/api/provide/", FakeReply::raw("no", "text/plain", 500));
        HttpClient http;
        NodePicker picker(http);
        int recorded = 0;
        picker.setRecorded([&recorded] { ++recorded; });
        QElapsedTimer clock;
        clock.start();
        const auto best = sync(picker.pickFastest(
            "s1", {ApiNode{"pool", nodeUrl(slow), -1}, ApiNode{"pool", nodeUrl(mismatch), -1},
                   ApiNode{"pool", nodeUrl(dead), -1}, ApiNode{"pool", nodeUrl(fast), -1}}));
        QVERIFY(best);
        QCOMPARE(best->url, nodeUrl(fast));
        QVERIFY2(clock.elapsed() < 300, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!picker.latestPing(nodeUrl(slow)));
        QTRY_VERIFY(picker.latestPing(nodeUrl(slow)).has_value());
        QVERIFY(*picker.latestPing(nodeUrl(slow)) >= 400);
        QCOMPARE(*picker.latestPing(nodeUrl(dead)), -1);
        QTRY_COMPARE(picker.latestPing(nodeUrl(mismatch)).value_or(0), -1);
        QCOMPARE(recorded, 4); // each told as it came, the late ones too
    }

    // No working node: the pick waits for every answer and finds nothing;
    // a picker that goes while its pings run records nothing afterwards.
    void noWorkingNodeAndAPickerThatGoesFirst()
    {
        FakeServer dead, slow;
        dead.on("/api/provide/", FakeReply::raw("{\"code\":0}", "application/json"));
        servePing(slow, "s1", 300);
        HttpClient http;
        {
            NodePicker picker(http);
            QVERIFY(!sync(picker.pickFastest("s1", {ApiNode{"pool", nodeUrl(dead), -1}})));
            QVERIFY(!sync(picker.pickFastest("s1", {})));
            picker.pickFastest("s1", {ApiNode{"pool", nodeUrl(slow), -1}});
        }
        http.abortAll();
    }
};

QTEST_GUILESS_MAIN(NodePickerTest)
#include "test_node_picker.moc"
