// The library document of one source on a WebDAV server: what it reads and
// refuses, and how two computers' changes become one.
#include "services/sync/sync_document.h"

#include <QJsonDocument>
#include <QTest>

using namespace sync_document;

namespace {

// Checks merging and reading of library documents purely in memory, with no server and no real
// clock. The helpers build small documents from live and removed entries, merge() joins two of
// them for a given moment, and keys() flattens the result into strings that are easy to compare.
// The reading tests feed bytes to fromJson() and expect either a refusal with a reason or a
// document in which only the usable entries remain. Times are milliseconds, and most are written
// as distances from one fixed moment.
constexpr qint64 kDay = 24LL * 60 * 60 * 1000;
// The moment handed to merge(). Being fixed, it keeps the age of an entry, and so the outcome, the
// same on any day.
constexpr qint64 kNow = 1'800'000'000'000;

// The name falls back to the key, so that the value is not empty: reading drops a live entry that
// has no value.
Entry live(const QString &key, qint64 at, const QString &name = {})
{
    return Entry{key, QJsonObject{{"name", name.isEmpty() ? key : name}}, at, false};
}

// A removal stays in the list as an entry of its own, without a value, so that it can be weighed
// against a live copy elsewhere.
Entry gone(const QString &key, qint64 at)
{
    return Entry{key, {}, at, true};
}

Document favourites(const QList<Entry> &entries)
{
    Document d;
    d.source = "demo";
    d.favorites = entries;
    return d;
}

// Marks removed entries with a minus, or skips them: a removed "a" and a live "b" give "-a", "b",
// or only "b" when withRemoved is false.
QStringList keys(const QList<Entry> &entries, bool withRemoved = true)
{
    QStringList k;
    for (const Entry &e : entries) {
        if (withRemoved || !e.removed)
            k << (e.removed ? "-" + e.key : e.key);
    }
    return k;
}

} // namespace

class SyncDocumentTest : public QObject
{
    Q_OBJECT

private slots:
    void twoComputersBecomeOne_data()
    {
        QTest::addColumn<QList<Entry>>("local");
        QTest::addColumn<QList<Entry>>("remote");
        QTest::addColumn<QStringList>("merged");
        QTest::newRow("different entries both stay")
            << QList<Entry>{live("a", kNow - 10)} << QList<Entry>{live("b", kNow - 20)} << QStringList{"a", "b"};
        // Without the kept removal, the other computer's older copy of "a" would look like a new
        // addition.
        QTest::newRow("a removal is not brought back")
            << QList<Entry>{gone("a", kNow - 5)} << QList<Entry>{live("a", kNow - 50), live("b", kNow - 60)}
            << QStringList{"-a", "b"};
        QTest::newRow("a newer addition beats an older removal")
            << QList<Entry>{gone("a", kNow - 50)} << QList<Entry>{live("a", kNow - 5)} << QStringList{"a"};
        // A tie needs a fixed winner, or the result would depend on which document is passed
        // first.
        QTest::newRow("at the same moment the removal wins")
            << QList<Entry>{live("a", kNow - 5)} << QList<Entry>{gone("a", kNow - 5)} << QStringList{"-a"};
        // Only removals expire: "a" goes after 31 days, while the live "b" stays at 40.
        QTest::newRow("a removal is forgotten after thirty days")
            << QList<Entry>{gone("a", kNow - 31 * kDay), live("b", kNow - 40 * kDay)} << QList<Entry>{}
            << QStringList{"b"};
        // The order comes from the times, not from the input: 1, 100 and 300 ms before the merge.
        QTest::newRow("newest first") << QList<Entry>{live("old", kNow - 300), live("new", kNow - 1)}
                                      << QList<Entry>{live("mid", kNow - 100)} << QStringList{"new", "mid", "old"};
    }
    void twoComputersBecomeOne()
    {
        QFETCH(QList<Entry>, local);
        QFETCH(QList<Entry>, remote);
        QFETCH(QStringList, merged);
        QCOMPARE(keys(merge(favourites(local), favourites(remote), kNow).favorites), merged);
        // Whichever computer merges, the same document.
        QCOMPARE(merge(favourites(local), favourites(remote), kNow), merge(favourites(remote), favourites(local), kNow));
    }

    // Each entry is decided by itself, so one merge can take the favourite from one side and the
    // place from the other.
    void theNewerChangeOfAnEntryWins()
    {
        Document mine = favourites({live("a", kNow - 100, "旧名")});
        // The later time wins, not the larger position: 60'000 was set 10 ms before the merge and
        // beats 90'000 set 20 ms before it.
        mine.places = {Entry{"a#3", QJsonObject{{"position", 60'000}}, kNow - 10, false}};
        Document theirs = favourites({live("a", kNow - 50, "新名")});
        theirs.places = {Entry{"a#3", QJsonObject{{"position", 90'000}}, kNow - 20, false},
                         Entry{"a#4", QJsonObject{{"position", 5'000}}, kNow - 30, false}};
        const Document merged = merge(mine, theirs, kNow);
        QCOMPARE(merged.favorites.first().value.value("name").toString(), "新名");
        QCOMPARE(merged.places.size(), 2);
        QCOMPARE(merged.places.first().key, "a#3");
        QCOMPARE(merged.places.first().value.value("position").toInt(), 60'000);
    }

    // A computer whose clock is a year ahead: its change counts as made a
    // day after the merge, and a later one of a right clock beats it.
    void aClockFarAheadDoesNotWinForEver()
    {
        const Document first = merge(favourites({gone("a", kNow + 365 * kDay)}), favourites({}), kNow);
        // The year is cut down to the allowed slack in the stored entry itself, so the next merge
        // no longer sees the far time.
        QCOMPARE(first.favorites.first().changedAt, kNow + kClockSlackMs);
        // Two days after the first merge the addition is later than the capped removal. Against
        // the uncapped time it would have lost for the rest of the year.
        const Document later = merge(first, favourites({live("a", kNow + 2 * kDay)}), kNow + 2 * kDay);
        QCOMPARE(keys(later.favorites), QStringList{"a"});
    }

    void theListsKeepTheirLimit()
    {
        QList<Entry> mine, theirs;
        for (int i = 0; i < 15; ++i) {
            // Even distances for one side and odd ones for the other interleave the two lists
            // without a tie.
            mine << live(QStringLiteral("m%1").arg(i), kNow - 2 * i);
            theirs << live(QStringLiteral("t%1").arg(i), kNow - 2 * i - 1);
        }
        // Same time as the live "m0", so the removal wins. That leaves 29 live entries, from which
        // the limit takes the newest.
        theirs << gone("m0", kNow);
        const Document merged = merge(favourites(mine), favourites(theirs), kNow);
        // Only live entries count towards the limit; the removal is kept on top of them and leads
        // the list as the newest change.
        QCOMPARE(keys(merged.favorites, false).size(), kListLimit);
        QCOMPARE(keys(merged.favorites).first(), "-m0");
        QCOMPARE(keys(merged.favorites, false).first(), "t0");
    }

    // Each row is refused for one stated reason. The foreign row also lacks a source, yet it is
    // the format that gets reported.
    void whatAServerHoldsIsReadOrRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("damaged") << QByteArray("{\"format\":\"chengzhou-library\",\"vers") << "not a JSON object";
        QTest::newRow("foreign") << QByteArray("{\"format\":\"other\",\"version\":1}")
                                 << "not a library document of this program";
        QTest::newRow("no version") << QByteArray("{\"format\":\"chengzhou-library\",\"source\":\"demo\"}")
                                    << "no format version";
        // An array holding 1 is not read as version 1; it counts as no version at all.
        QTest::newRow("a version that is no number")
            << QByteArray("{\"format\":\"chengzhou-library\",\"version\":[1],\"source\":\"demo\"}") << "no format version";
        QTest::newRow("a later format") << QByteArray("{\"format\":\"chengzhou-library\",\"version\":2,\"source\":\"demo\"}")
                                        << "format version 2 is newer than this program's 1";
        QTest::newRow("another source's")
            << QByteArray("{\"format\":\"chengzhou-library\",\"version\":1,\"source\":\"classic\"}") << "another source's document";
    }
    void whatAServerHoldsIsReadOrRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        QString said;
        QVERIFY(!fromJson(bytes, "demo", &said));
        QCOMPARE(said, why);
    }

    // Written and read back whole; entries that say nothing are left out,
    // and a key written twice keeps its newer change.
    void aDocumentReadsBackAsWritten()
    {
        Document d = favourites({live("a", kNow - 1), gone("b", kNow - 2)});
        d.history = {live("h", kNow - 3)};
        // With favourites, a removal, history and skip points filled, the comparison below covers
        // the main shapes an entry can take.
        d.skipPoints = {Entry{"v1", QJsonObject{{"opening_end_ms", 90'000}}, kNow - 4, false}};
        QString why;
        QCOMPARE(fromJson(toJson(d), "demo", &why), std::optional<Document>(d));

        // Of the favourites, "a" keeps the change made at 9 and "e" needs no value because it is
        // removed. The empty key, the missing or textual time, the live entry without a value and
        // the bare 7 are dropped one by one.
        const QByteArray loose = R"({"format":"chengzhou-library","version":1,"source":"demo","favorites":[
            {"key":"a","changed_at":5,"value":{"name":"一"}}, {"key":"a","changed_at":9,"value":{"name":"二"}},
            {"key":"","changed_at":1,"value":{"name":"x"}}, {"key":"c","value":{"name":"no time"}},
            {"key":"d","changed_at":3}, 7, {"key":"e","changed_at":4,"removed":true},
            {"key":"f","changed_at":"yesterday","value":{"name":"x"}}],
            "history":"not a list"})";
        const std::optional<Document> read = fromJson(loose, "demo", &why);
        QVERIFY(read);
        QCOMPARE(keys(read->favorites), QStringList({"a", "-e"}));
        QCOMPARE(read->favorites.first().value.value("name").toString(), "二");
        // A list of the wrong type reads as empty and does not cause the document to be refused.
        QVERIFY(read->history.isEmpty());

        // A time too large for a JSON number to hold exactly reads as the
        // largest one that does, and then reads back as itself.
        const QByteArray far = R"({"format":"chengzhou-library","version":1,"source":"demo","favorites":[
            {"key":"a","changed_at":9007199254740993,"value":{"name":"x"}}]})";
        const std::optional<Document> farRead = fromJson(far, "demo", &why);
        QVERIFY(farRead);
        // The number in the text is 2^53 + 1, which a double cannot represent, so 2^53 is the
        // expected time.
        QCOMPARE(farRead->favorites.first().changedAt, 1LL << 53);
        QCOMPARE(fromJson(toJson(*farRead), "demo", &why), farRead);
    }
};

QTEST_GUILESS_MAIN(SyncDocumentTest)
#include "test_sync_document.moc"
