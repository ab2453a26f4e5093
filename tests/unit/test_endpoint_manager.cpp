// Source discovery, node choice and failover, over real HTTP on loopback.
#include "core/errors.h"
#include "models/api_errors.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/recovery_code.h"
#include "test_env.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The fake list servers answer on this path. Addresses are compared in this full form, so a list
// given by its base alone has to be completed to it first.
QString listUrl(const FakeServer &server)
{
    return server.url(QStringLiteral("/api_list/"));
}

QStringList nodeUrls(const StreamingSource &source)
{
    QStringList out;
    for (const ApiNode &n : source.nodes)
        out << n.group + " " + n.url;
    return out;
}

// Nothing listens on the port, so a ping is refused at once instead of running into its time
// limit. A repeated call may name another port; a test that needs the same dead node twice has to
// keep the result.
QString deadNode()
{
    return QStringLiteral("http://127.0.0.1:%1/api/provide/").arg(unusedPort());
}

} // namespace

// API list servers name sources and their nodes, accepted lists are merged into a table kept in
// the preferences, and resolving pings nodes of the selected source until one answers. The fake
// servers record their requests, and those counts are how a scan or ping that ran is told from one
// that was held back. Time comes in two ways that do not affect each other: shrinkTime scales real
// timers and limits, while a ManualClock supplies the moments that the scan gates compare. Tests
// of a restart build a second manager on the same preferences.
class EndpointManagerTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test, so a test that sets another scale does not pass it on to
    // the next.
    void init() { shrinkTime(0.02); }

    // Only http(s) addresses with a host are nodes, whether they come from
    // the stored table, a pinned or last working node read back, or a pin.
    void storedNodesThatAreNoWebAddressesAreLeftUnread()
    {
        FakeServer node;
        node.on("/api/provide/", FakeReply::json(pingAnswer("s1")));
        TempPrefs prefs;
        // The second address has a scheme and a path but no host. Only the last of the four may
        // survive loading.
        const QJsonArray nodes{QJsonObject{{"group", "pool"}, {"url", "file:///etc/api/provide/"}},
                               QJsonObject{{"group", "pool"}, {"url", "http:/api/provide/"}},
                               QJsonObject{{"group", "pool"}, {"url", "ftp://h/api/provide/"}},
                               QJsonObject{{"group", "pool"}, {"url", nodeUrl(node)}}};
        prefs->setString(prefkeys::sources,
                         QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{{"id", "s1"}, {"name", "One"}, {"nodes", nodes}}})
                                               .toJson(QJsonDocument::Compact)));
        prefs->setString(prefkeys::selectedSource, "s1");
        prefs->setString(prefkeys::manualNodePrefix + QStringLiteral("s1"), "file:///tmp/api/provide/");
        prefs->setString(prefkeys::lastWorkingNodePrefix + QStringLiteral("s1"), "http:/api/provide/");
        // A success just now keeps the table from being due for a scan, which could not work here
        // anyway with no API list configured.
        prefs->setInt(prefkeys::scanLastSuccess, timing::systemNowMs());
        EndpointManager manager(*prefs, timing::systemClock(), QStringList{});
        sync(manager.initialize());
        QCOMPARE(nodeUrls(manager.sources().first()), QStringList{"pool " + nodeUrl(node)});
        QVERIFY(!manager.manualNode("s1"));
        // The unusable pin and remembered node are passed over, and the one node left in the table
        // is pinged.
        QCOMPARE(sync(manager.resolve()), nodeUrl(node));

        // A pin that normalises to no web address is not kept.
        manager.setManualNode("s1", "file:///x");
        QVERIFY(!manager.manualNode("s1"));
        // The refused pin must not reach the preferences either, or it would be read again at the
        // next start.
        QVERIFY(!prefs->contains(prefkeys::manualNodePrefix + QStringLiteral("s1")));
        manager.setManualNode("s1", "http://");
        QVERIFY(!manager.manualNode("s1"));
        manager.setManualNode("s1", nodeUrl(node));
        QCOMPARE(manager.manualNode("s1"), std::optional<QString>(nodeUrl(node)));
    }

    void scanMergesOnlyAcceptedDocuments()
    {
        // Nine list addresses are scanned, these eight servers and an unreachable one, and only
        // pool and links are accepted. The others fail in one way each, and none of them may spoil
        // the result.
        FakeServer pool, links, garbage, wrongOrder, foreign, noVersion, broken, badSources, node1, node2, node3;
        const QString n1 = nodeUrl(node1), n2 = nodeUrl(node2), n3 = nodeUrl(node3);
        // Faulty entries are dropped one by one, while the rest of their document still counts.
        QJsonArray poolSources{
            sourceEntry("s1", "Beta", n1),
            sourceEntry("s1", "Beta", node2.base()), // same source, address without path
            QJsonObject{{"id", "s2"}, {"url", n3}},   // no name: the id; no group: the document's
            QJsonObject{{"id", "sx"}, {"url", n3}, {"group", "chain"}},
            QJsonObject{{"id", "  "}, {"url", n3}},
            QJsonObject{{"id", "sy"}},
            42,
            // Not on the web: never a node.
            QJsonObject{{"id", "sf"}, {"url", "file:///etc"}},
            QJsonObject{{"id", "sf"}, {"url", "ftp://h/api/provide/"}},
            QJsonObject{{"id", "sf"}, {"url", "http:///api/provide/"}},
        };
        // The capital letter and the trailing blank do not matter: these nodes end up in the group
        // "pool".
        pool.on("/api_list/", FakeReply::json(apiListDocument("Pool ", poolSources)));
        // The empty name for s1 must not displace "Beta". Its second node is already known from
        // the pool list, so of this list's s1 entries only n3 is added.
        links.on("/api_list/", FakeReply::json(apiListDocument("links", {sourceEntry("s1", "", n2),
                                                                       sourceEntry("s1", "", n3),
                                                                       sourceEntry("s3", "Alpha", n1)})));
        garbage.on("/api_list/", FakeReply::raw("<html>oops</html>", "text/html"));
        // The document names both groups, and it is refused whole: s9 does not appear in the
        // result.
        wrongOrder.on("/api_list/", FakeReply::json(apiListDocument("chain,pool", {sourceEntry("s9", "X", n1)})));
        foreign.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s8", "Y", n1)}, 2)));
        QJsonObject unversioned = apiListDocument("pool", {sourceEntry("s7", "Z", n1)});
        // A missing version is refused just as the foreign version 2 above is.
        unversioned.remove("api_version");
        noVersion.on("/api_list/", FakeReply::json(unversioned));
        broken.on("/api_list/", FakeReply::raw("{}", "application/json", 500));
        QJsonObject stringSources = apiListDocument("pool", {});
        // A string where the array of sources belongs makes the whole document unusable.
        stringSources["sources"] = "s1";
        badSources.on("/api_list/", FakeReply::json(stringSources));
        const QString unreachable = QStringLiteral("http://127.0.0.1:%1/api_list/").arg(unusedPort());

        TempPrefs prefs;
        ManualClock clock;
        EndpointManager manager(*prefs, clock.fn(),
                                {listUrl(pool), listUrl(links), listUrl(garbage), listUrl(wrongOrder), listUrl(foreign),
                                 listUrl(noVersion), listUrl(broken), listUrl(badSources), unreachable});
        const QList<StreamingSource> sources = sync(manager.refreshSources(true));

        QCOMPARE(sources.size(), 3);
        QCOMPARE(sources[0].id, QStringLiteral("s3")); // sorted by name: Alpha, Beta, s2
        QCOMPARE(sources[1].id, QStringLiteral("s1"));
        QCOMPARE(sources[2].id, QStringLiteral("s2"));
        QCOMPARE(sources[2].name, QStringLiteral("s2"));
        // n1 comes first as the first entry read. The base address of node2 was completed to n2
        // and keeps its group "pool" although links names it too; n3 follows from the second list.
        QCOMPARE(nodeUrls(sources[1]), QStringList({"pool " + n1, "pool " + n2, "links " + n3}));
        // Nothing was selected before, so the first source in sorted order is taken and also
        // stored.
        QCOMPARE(manager.selectedSourceId(), std::optional<QString>("s3"));
        QCOMPARE(prefs->getString(prefkeys::selectedSource), std::optional<QString>("s3"));
        // The clock has not been moved, so the recorded moment equals its present value exactly.
        QCOMPARE(prefs->getInt(prefkeys::scanLastSuccess), std::optional<qint64>(*clock.now));
        QCOMPARE(prefs->getInt(prefkeys::scanFailureCount), std::optional<qint64>(0));

        const QString expected =
            "[{\"id\":\"s3\",\"name\":\"Alpha\",\"nodes\":[{\"group\":\"links\",\"url\":\"" + n1 + "\"}]},"
            "{\"id\":\"s1\",\"name\":\"Beta\",\"nodes\":[{\"group\":\"pool\",\"url\":\"" + n1 + "\"},"
            "{\"group\":\"pool\",\"url\":\"" + n2 + "\"},{\"group\":\"links\",\"url\":\"" + n3 + "\"}]},"
            "{\"id\":\"s2\",\"name\":\"s2\",\"nodes\":[{\"group\":\"pool\",\"url\":\"" + n3 + "\"}]}]";
        // The stored text is compared character by character, because a later start has to read it
        // back. Qt writes an object's keys in alphabetical order, hence group before url.
        QCOMPARE(*prefs->getString(prefkeys::sources), expected);

        // A restart finds everything in the store: no API list is asked again.
        servePing(node1, "s3");
        // Cleared so that the counts below cover the restarted manager alone.
        pool.clearRequests();
        links.clearRequests();
        EndpointManager restarted(prefs.reopen(), clock.fn(), {listUrl(pool), listUrl(links)});
        // The stored selection is s3, whose only node is n1. That server answers pings for s3
        // since the line above.
        QCOMPARE(sync(restarted.resolve()), n1);
        QCOMPARE(restarted.sources().size(), 3);
        QCOMPARE(pool.requests().size() + links.requests().size(), 0);
        QVERIFY(restarted.autoRefreshRunning());
    }

    void backgroundRefreshRunsWhenDueAndOnTheTimer()
    {
        FakeServer list, node;
        list.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "One", nodeUrl(node))})));
        TempPrefs prefs;
        ManualClock clock;
        prefs->setString(prefkeys::sources,
                         "[{\"id\":\"s1\",\"name\":\"One\",\"nodes\":[{\"group\":\"pool\",\"url\":\"" + nodeUrl(node)
                             + "\"}]}]");
        // Seven hours is past the six-hour interval, so the table is usable but due for a scan.
        prefs->setInt(prefkeys::scanLastSuccess, *clock.now - 7 * 3600'000LL);

        // Start-up with a stale table: initialize returns at once, the scan runs behind it.
        {
            // The braces end this manager before the next one is made, so that only one of them
            // can ask the list.
            EndpointManager manager(*prefs, clock.fn(), {listUrl(list)});
            auto start = manager.initialize();
            // The task is complete without the event loop having run, so start-up does not wait
            // for the network when a table is stored.
            QVERIFY(start.isReady());
            QTRY_COMPARE(list.requests().size(), 1);
            QTRY_VERIFY(!manager.scanning());
            // The scan has renewed the success moment, so the second manager below starts with a
            // fresh table and does not scan at once.
            QCOMPARE(*prefs->getInt(prefkeys::scanLastSuccess), *clock.now);
        }

        // Later, the periodic check rescans once six hours have passed. The
        // check is armed at 150 ms; fetches keep their usual shrunk limit.
        EndpointManager manager(*prefs, clock.fn(), {listUrl(list)});
        // At this scale 150 ms stands for a check every five minutes. The scale has to be set
        // before initialize, which arms the timer, and is put back straight after.
        shrinkTime(0.0005);
        sync(manager.initialize());
        shrinkTime(0.02);
        clock.advanceMinutes(5 * 60);
        // 400 ms leaves room for two checks at 150 ms, so the unchanged count shows that they ran
        // into the gate at five hours.
        QTest::qWait(400);
        QCOMPARE(list.requests().size(), 1);
        // Together 6 hours and 1 minute since the last scan, just past the interval.
        clock.advanceMinutes(61);
        QTRY_COMPARE(list.requests().size(), 2);
        // The scan is waited for, so that the manager and the servers do not go while it is still
        // running.
        QTRY_VERIFY(!manager.scanning());
    }

    void damagedStoredTableLoadsUpToTheDamage()
    {
        TempPrefs prefs;
        // The entry with an empty id and the one whose only node has an empty address are skipped,
        // and reading goes on to "c". At "d" the nodes are no array, and there reading stops: "e"
        // is whole but is not loaded, and the text breaks off within "f".
        prefs->setString(prefkeys::sources,
                         "[{\"id\":\"a\",\"name\":\"A\",\"nodes\":[{\"group\":\"pool\",\"url\":\"http://x/api/provide/\"}]},"
                         "{\"id\":\"\",\"nodes\":[{\"url\":\"http://y/api/provide/\"}]},"
                         "{\"id\":\"b\",\"nodes\":[{\"group\":\"pool\",\"url\":\"\"}]},"
                         "{\"id\":\"c\",\"nodes\":[{\"url\":\"http://z/api/provide/\"}]},"
                         "{\"id\":\"d\",\"nodes\":7},"
                         "{\"id\":\"e\",\"nodes\":[{\"url\":\"http://e/api/provide/\"}]},"
                         "{\"id\":\"f\",\"nod");
        prefs->setInt(prefkeys::scanLastSuccess, 1'700'000'000'000LL);
        ManualClock clock;
        EndpointManager manager(*prefs, clock.fn(), {});
        sync(manager.initialize());
        QStringList ids;
        for (const auto &s : manager.sources())
            ids << s.id + ":" + s.name;
        // "c" has no name, so its id takes that place.
        QCOMPARE(ids, QStringList({"a:A", "c:c"}));
        QCOMPARE(manager.selectedSourceId(), std::optional<QString>("a"));
    }

    void gatesAndBackoff()
    {
        FakeServer list;
        FakeServer node;
        bool up = false;
        // The answer is worked out at each request, so switching "up" changes the server without
        // registering it again.
        list.on("/api_list/", [&](const FakeRequest &) {
            return up ? FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "One", nodeUrl(node))}))
                      : FakeReply::raw("down", "text/plain", 503);
        });
        TempPrefs prefs;
        ManualClock clock;
        EndpointManager manager(*prefs, clock.fn(), {listUrl(list)});

        // Consecutive failures space the next automatic scan 5, 15, 30, 60, 60 minutes.
        const qint64 expectedMinutes[] = {5, 15, 30, 60, 60};
        // The clock stands still, yet all five scans run: being forced, they pass over the retry
        // moment that the one before has set. The fifth shows that the wait stays at 60 minutes.
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(failureText(failureOf(manager.refreshSources(true))),
                     QStringLiteral("Bad state: All APIList nodes are unavailable or empty"));
            QCOMPARE(*prefs->getInt(prefkeys::scanFailureCount), i + 1);
            // The third failure, for example, has i = 2 and puts the next try 30 * 60'000 =
            // 1'800'000 ms after the present moment.
            QCOMPARE(*prefs->getInt(prefkeys::scanNextRetryAt), *clock.now + expectedMinutes[i] * 60'000);
        }
        QVERIFY(!manager.scanning());

        up = true;
        sync(manager.refreshSources(true));
        QCOMPARE(*prefs->getInt(prefkeys::scanFailureCount), 0);
        // A success removes the retry moment and zeroes the count, so a later failure starts again
        // at the shortest wait.
        QVERIFY(!prefs->contains(prefkeys::scanNextRetryAt));

        // With a table, an unforced scan waits six hours after the last one.
        list.clearRequests();
        clock.advanceMinutes(5 * 60);
        sync(manager.refreshSources(false));
        QCOMPARE(list.requests().size(), 0);
        // Now exactly six hours have passed, and the scan runs: the limit itself already counts as
        // due.
        clock.advanceMinutes(60);
        sync(manager.refreshSources(false));
        QCOMPARE(list.requests().size(), 1);

        // A failed scan keeps the table and the selection.
        up = false;
        QVERIFY(failureOf(manager.refreshSources(true)));
        QCOMPARE(manager.sources().size(), 1);
        QCOMPARE(manager.selectedSourceId(), std::optional<QString>("s1"));
    }

    void unforcedScanRespectsRetryMomentButEmptyTableIgnoresGates()
    {
        FakeServer list, node;
        list.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "One", nodeUrl(node))})));
        TempPrefs prefs;
        ManualClock clock;
        // Both gates are shut, with a retry only in a minute and a success just now, so the scan
        // below can only be due to the empty table.
        prefs->setInt(prefkeys::scanNextRetryAt, *clock.now + 60'000);
        prefs->setInt(prefkeys::scanLastSuccess, *clock.now);
        EndpointManager manager(*prefs, clock.fn(), {listUrl(list)});
        QCOMPARE(sync(manager.refreshSources(false)).size(), 1); // empty table: scans anyway
        QCOMPARE(list.requests().size(), 1);

        // Set again here because the successful scan above removed it.
        prefs->setInt(prefkeys::scanNextRetryAt, *clock.now + 60'000);
        // By age the table is now due, which leaves the retry moment as the only thing holding the
        // scan back.
        prefs->setInt(prefkeys::scanLastSuccess, *clock.now - 7 * 3600'000LL);
        sync(manager.refreshSources(false));
        QCOMPARE(list.requests().size(), 1); // before the retry moment
        // Two minutes take the clock past the retry moment, which lay one minute ahead, and the
        // table is still older than six hours.
        clock.advanceMinutes(2);
        sync(manager.refreshSources(false));
        QCOMPARE(list.requests().size(), 2);
    }

    void aScanDuringAScanReturnsAtOnce()
    {
        FakeServer list, node;
        // The delay keeps the first scan open while the second is asked for.
        list.on("/api_list/",
                FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "One", nodeUrl(node))})).after(50));
        TempPrefs prefs;
        EndpointManager manager(*prefs, timing::systemClock(), {listUrl(list)});
        auto first = manager.refreshSources(true);
        // The scan is marked as running before refreshSources first waits, so a second call cannot
        // slip in ahead of the mark.
        QVERIFY(manager.scanning());
        auto second = manager.refreshSources(true);
        QVERIFY(second.isReady());
        // The second call, though forced, gives the table as it stands, still empty, and neither
        // waits for the running scan nor fails.
        QCOMPARE(sync(std::move(second)).size(), 0);
        QCOMPARE(sync(std::move(first)).size(), 1);
        QVERIFY(!manager.scanning());
        // A single request shows that the second call did not scan on its own.
        QCOMPARE(list.requests().size(), 1);
    }

    void aFailedStoreWriteStillEndsTheScan()
    {
        FakeServer list;
        list.on("/api_list/", FakeReply::raw("down", "text/plain", 503));
        TempPrefs prefs;
        EndpointManager manager(*prefs, timing::systemClock(), {listUrl(list)});
        // A folder where the store's file was: recording the failure throws.
        QVERIFY(QDir().mkdir(prefs.path()));
        // The error that comes out is the store's, not the usual one about unavailable lists,
        // because recording the failure breaks off first.
        QVERIFY(failureText(failureOf(manager.refreshSources(true))).startsWith("Bad state: Cannot write preferences"));
        // The mark must be cleared even though recording threw. If it stayed, each later refresh
        // would return at once and no scan would run again.
        QVERIFY(!manager.scanning());
        // The next scan runs.
        QVERIFY(QDir().rmdir(prefs.path()));
        // This scan fails as well, since the server still answers 503; that it ran at all is shown
        // by the second request.
        failureOf(manager.refreshSources(true));
        QCOMPARE(list.requests().size(), 2);
    }

    void scanFailures()
    {
        TempPrefs prefs;
        ManualClock clock;
        // Blank entries are dropped, which leaves no address to ask.
        EndpointManager none(*prefs, clock.fn(), {" ", ""});
        QCOMPARE(failureText(failureOf(none.refreshSources(true))), QStringLiteral("Bad state: No APIList URL configured"));
        // A missing configuration is not counted as a failed scan, so it brings no waiting time
        // either.
        QVERIFY(!prefs->contains(prefkeys::scanFailureCount));
        QVERIFY(!none.scanning());

        FakeServer a, b;
        QJsonObject doc = apiListDocument("pool", {}, 2);
        // The blanks are there to be trimmed: the exception below reports "2.0.0".
        doc["server_version"] = " 2.0.0 ";
        a.on("/api_list/", FakeReply::json(doc));
        b.on("/api_list/", FakeReply::json(doc));
        // Both lists are refused for their version, and the caller then gets the mismatch itself
        // instead of the general text about unavailable lists.
        EndpointManager foreign(*prefs, clock.fn(), {listUrl(a), listUrl(b)});
        try {
            sync(foreign.refreshSources(true));
            QFAIL("expected a version mismatch");
        } catch (const ApiVersionMismatchException &e) {
            QCOMPARE(e.serverApiVersion(), 2);
            QCOMPARE(e.serverVersion(), std::optional<QString>("2.0.0"));
        }
        // The count is 1 because the manager without addresses, using the same preferences,
        // recorded nothing.
        QCOMPARE(*prefs->getInt(prefkeys::scanFailureCount), 1);
        QVERIFY(!foreign.scanning());
    }

    void resolvePrefersPinnedThenRememberedThenFastest()
    {
        FakeServer remembered, other;
        servePing(remembered, "s1");
        servePing(other, "s1");
        TempPrefs prefs;
        prefs->setString(prefkeys::sources,
                         "[{\"id\":\"s1\",\"name\":\"One\",\"nodes\":[{\"group\":\"pool\",\"url\":\"" + nodeUrl(other)
                             + "\"}]}]");
        prefs->setInt(prefkeys::scanLastSuccess, timing::systemNowMs());
        // The pin leads nowhere, so the first resolve has to move on to the remembered node.
        prefs->setString(prefkeys::manualNodePrefix + "s1", deadNode());
        // The address is stored without its path and is completed when read. It is not in the
        // table either: a remembered node is tried all the same.
        prefs->setString(prefkeys::lastWorkingNodePrefix + "s1", remembered.base());
        EndpointManager manager(*prefs, timing::systemClock(), {});

        QCOMPARE(sync(manager.resolve()), nodeUrl(remembered));
        QCOMPARE(manager.currentNodeUrl(), std::optional<QString>(nodeUrl(remembered)));
        QVERIFY(prefs->contains(prefkeys::manualNodePrefix + "s1")); // the pin stays
        QCOMPARE(other.requests().size(), 0);                         // one ping was enough
        QCOMPARE(remembered.requests().last().rawQuery(), QStringLiteral("ac=ping"));

        // Pinned node up: it wins even over a remembered one.
        manager.setManualNode("s1", other.base());
        // Setting a pin drops the node in use, so the next resolve asks again instead of keeping
        // the old one.
        QVERIFY(!manager.currentNodeUrl());
        QCOMPARE(manager.manualNode("s1"), std::optional<QString>(nodeUrl(other)));
        QCOMPARE(sync(manager.resolve()), nodeUrl(other));

        // Failover forgets the remembered node and asks again, pin first.
        prefs->setString(prefkeys::lastWorkingNodePrefix + "s1", nodeUrl(remembered));
        sync(manager.failover());
        // The remembered address was put back just before. Afterwards it is the pinned node, which
        // answered first and was recorded in its place.
        QCOMPARE(*prefs->getString(prefkeys::lastWorkingNodePrefix + "s1"), nodeUrl(other));
        QCOMPARE(manager.currentNodeUrl(), std::optional<QString>(nodeUrl(other)));

        // Unpinning the selected source clears the node in use.
        manager.setManualNode("s1", "");
        QVERIFY(!manager.currentNodeUrl());
        // An empty address removes the pin; it is not stored as one.
        QVERIFY(!manager.manualNode("s1"));
    }

    void aRescanInsideResolveFindsTheNewNode()
    {
        FakeServer list, fresh;
        servePing(fresh, "s1");
        list.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "One", deadNode())})));
        TempPrefs prefs;
        EndpointManager manager(*prefs, timing::systemClock(), {listUrl(list)});
        // With no stored table this scans the list, which is the first of the two requests counted
        // at the end.
        sync(manager.initialize());
        // The service moved: the list now names a node that answers.
        list.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "One", nodeUrl(fresh))})));
        // A single call does it all: the dead node fails, the list is scanned again and the newly
        // named node is pinged.
        QCOMPARE(sync(manager.resolve()), nodeUrl(fresh));
        QCOMPARE(list.requests().size(), 2);
    }

    void discoveryScansEvenWhenBackedOff()
    {
        FakeServer list, node;
        list.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "One", nodeUrl(node))})));
        TempPrefs prefs;
        ManualClock clock;
        EndpointManager manager(*prefs, clock.fn(), {listUrl(list)});
        sync(manager.initialize());
        // A scan is not due for hours, and one was just refused by the gate.
        prefs->setInt(prefkeys::scanNextRetryAt, *clock.now + 3'600'000);
        sync(manager.refreshSources(false));
        // Still the one request from initialize: both the retry moment and the fresh table hold
        // the unforced scan back.
        QCOMPARE(list.requests().size(), 1);
        // Discovery passes both gates, which stay as they were a moment ago.
        const QList<StreamingSource> found = sync(manager.discoverServices());
        QCOMPARE(found.size(), 1);
        QCOMPARE(list.requests().size(), 2);
    }

    void resolveRescansWhenNoNodeAnswersThenGivesUp()
    {
        FakeServer list;
        // Kept in a variable so that the rescan names the same dead node as the first scan.
        const QString dead = deadNode();
        list.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "One", dead)})));
        TempPrefs prefs;
        EndpointManager manager(*prefs, timing::systemClock(), {listUrl(list)});
        sync(manager.initialize());
        QCOMPARE(list.requests().size(), 1);
        // After one rescan without a working node the resolve ends in an error and does not go
        // round again.
        QCOMPARE(failureText(failureOf(manager.resolve())),
                 QStringLiteral("Bad state: All nodes for source s1 are unavailable"));
        QCOMPARE(list.requests().size(), 2); // the forced rescan
    }

    // The start begun early is taken over once, failure included; the next
    // start-up runs afresh. A manager that goes mid-start stops quietly.
    void anEarlyStartIsTakenOverOnce()
    {
        FakeServer list, node;
        servePing(node, "s1");
        list.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "One", nodeUrl(node))})));
        TempPrefs prefs;
        {
            EndpointManager manager(*prefs, timing::systemClock(), {listUrl(list)});
            manager.beginStartUp();
            // The second call must not start another run; the single request to the list and to
            // the node below shows it.
            manager.beginStartUp();
            sync(manager.startUp());
            QCOMPARE(manager.currentNodeUrl(), std::optional<QString>(nodeUrl(node)));
            QCOMPARE(list.requests().size(), 1);
            QCOMPARE(node.requests().size(), 1);
            sync(manager.startUp()); // no early run left: the remembered node is pinged again
            QCOMPARE(node.requests().size(), 2);
        }
        {
            FakeServer down;
            down.on("/api_list/", FakeReply::raw("down", "text/plain", 503));
            TempPrefs empty;
            EndpointManager manager(*empty, timing::systemClock(), {listUrl(down)});
            manager.beginStartUp();
            // The early run may fail before anyone waits for it. Its error is kept and comes out
            // of startUp.
            QCOMPARE(failureText(failureOf(manager.startUp())),
                     QStringLiteral("Bad state: All APIList nodes are unavailable or empty"));
        }
        {
            FakeServer slow;
            slow.on("/api_list/", FakeReply::raw("{}", "application/json").after(300));
            TempPrefs empty;
            // Held by pointer so that it can be destroyed at a chosen moment in the middle of its
            // start.
            auto manager = std::make_unique<EndpointManager>(*empty, timing::systemClock(), QStringList{listUrl(slow)});
            manager->beginStartUp();
            // Once the list has been asked, the run is certainly under way, with its answer 300 ms
            // off.
            QTRY_COMPARE(slow.requests().size(), 1);
            // No check follows: what counts is that the manager can go while an answer is
            // outstanding without a crash.
            manager.reset();
        }
    }

    void resolveAndSelectErrors()
    {
        TempPrefs prefs;
        EndpointManager empty(*prefs, timing::systemClock(), {});
        // Without a table, resolve tries a scan first, and the scan's own error reaches the
        // caller.
        QCOMPARE(failureText(failureOf(empty.resolve())), QStringLiteral("Bad state: No APIList URL configured"));
        QCOMPARE(failureText(failureOf(empty.selectSource("nope"))), QStringLiteral("Bad state: Unknown source: nope"));
    }

    void selectingASourceResolvesItsNode()
    {
        FakeServer list, a, b;
        servePing(a, "sa");
        servePing(b, "sb");
        list.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("sa", "A", nodeUrl(a)),
                                                                      sourceEntry("sb", "B", nodeUrl(b))})));
        TempPrefs prefs;
        EndpointManager manager(*prefs, timing::systemClock(), {listUrl(list)});
        // This first call has no table yet, so it scans, selects "A" as the first by name and
        // pings its node.
        QCOMPARE(sync(manager.resolve()), nodeUrl(a));
        sync(manager.selectSource("sb"));
        // selectSource has resolved the node by the time it ends; no separate resolve is needed.
        QCOMPARE(manager.currentNodeUrl(), std::optional<QString>(nodeUrl(b)));
        QCOMPARE(*prefs->getString(prefkeys::selectedSource), QStringLiteral("sb"));
        // Only the nodes of the source just selected are given, not those of the whole table.
        QCOMPARE(manager.selectedNodes().size(), 1);
    }

    void aLateResolveDoesNotPointTheNewSourceAtTheOldNode()
    {
        FakeServer list, a, b;
        servePing(a, "sa", 60);
        servePing(b, "sb");
        list.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("sa", "A", nodeUrl(a)),
                                                                      sourceEntry("sb", "B", nodeUrl(b))})));
        // At the usual 0.02 a limit of less than 3 s would shrink to under 60 ms and could end the
        // delayed ping. Real time leaves it room.
        shrinkTime(1.0);
        TempPrefs prefs;
        EndpointManager manager(*prefs, timing::systemClock(), {listUrl(list)});
        sync(manager.initialize());
        // Not waited for yet: its ping must still be out when the selection changes on the next
        // line.
        auto slowResolve = manager.resolve(); // source sa, answers after 60 ms
        sync(manager.selectSource("sb"));
        // Its caller sends the new source's requests to what it returns.
        QCOMPARE(sync(std::move(slowResolve)), nodeUrl(b));
        QCOMPARE(manager.currentNodeUrl(), std::optional<QString>(nodeUrl(b)));
        // The late answer is still recorded, but under the source it was asked for, so returning
        // to "sa" can start from it.
        QCOMPARE(*prefs->getString(prefkeys::lastWorkingNodePrefix + "sa"), nodeUrl(a));
    }

    // How the text of a code is read is the recovery code's own test; here,
    // that a failing import stores nothing.
    void recoveryCodeErrors_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        // The prefix is matched with its case, so this code is refused before any address is
        // asked.
        QTest::newRow("lower-case prefix") << "str1:abc" << "FormatException: 恢复码前缀错误";
        // The code itself is well formed; the import fails only because its one address does not
        // answer.
        QTest::newRow("nothing answers")
            << RecoveryCode{{QStringLiteral("http://127.0.0.1:%1/api_list/").arg(unusedPort())}}.toText()
            << "Bad state: 恢复码中的 APIList 均不可用";
    }
    void recoveryCodeErrors()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        TempPrefs prefs;
        EndpointManager manager(*prefs, timing::systemClock(), {});
        QCOMPARE(failureText(failureOf(manager.importRecoveryCode(code))), text);
        // Addresses are stored only after the check has succeeded, so a failed import leaves no
        // key behind.
        QVERIFY(!prefs->contains(prefkeys::recoveryApiLists));
    }

    void recoveryCodeStoresEveryAddressAndRescans()
    {
        FakeServer bad1, bad2, good, node;
        // This document is refused for naming both groups and the next for lacking its sources.
        // Only "good" can make the import succeed.
        bad1.on("/api_list/", FakeReply::json(apiListDocument("chain,pool", {})));
        QJsonObject noSources = apiListDocument("pool", {});
        noSources.remove("sources");
        bad2.on("/api_list/", FakeReply::json(noSources));
        good.on("/api_list/", FakeReply::json(apiListDocument("pool", {sourceEntry("s1", "One", nodeUrl(node))})));
        TempPrefs prefs;
        ManualClock clock;
        EndpointManager manager(*prefs, clock.fn(), {"http://127.0.0.1:1/api_list/"});

        // Blanks and a line break around the code; a payload without padding.
        const QString code =
            "  \n" + RecoveryCode{{bad1.base(), listUrl(bad2), good.base() + "/", good.base()}}.toText() + " \n";
        sync(manager.importRecoveryCode(code));
        // Four addresses went in, but the last two are the same once completed, so three are
        // stored in the order of the code. The two unusable ones are kept as well: one accepted
        // list carries the whole import.
        const QStringList stored{listUrl(bad1), listUrl(bad2), listUrl(good)};
        QCOMPARE(*prefs->getStringList(prefkeys::recoveryApiLists), stored);
        // Imported addresses come ahead of the configured one, which stays in the list.
        QCOMPARE(manager.effectiveApiLists(), stored + QStringList{"http://127.0.0.1:1/api_list/"});
        QCOMPARE(manager.sources().size(), 1);
        QCOMPARE(good.requests().size(), 2); // one check, one scan

        // A second import replaces the first list entirely.
        sync(manager.importRecoveryCode(RecoveryCode{{good.base()}}.toText()));
        // The stored list shrinks from three addresses to one, so an import replaces and does not
        // add.
        QCOMPARE(*prefs->getStringList(prefkeys::recoveryApiLists), QStringList{listUrl(good)});
    }
};

// Servers, manager and timers all live in this process and share one event loop. A check that
// waits therefore has to let the loop run, as sync and the QTRY macros do; a blocking wait would
// stop the servers too.
QTEST_GUILESS_MAIN(EndpointManagerTest)
#include "test_endpoint_manager.moc"
