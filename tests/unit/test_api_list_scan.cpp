// When unforced scans may run, and how failures space them out.
#include "core/http_client.h"
#include "services/catalogue/api_list_scan.h"
#include "test_env.h"

namespace {
// The lowest 64-bit value stands for "not stored". Zero and small negative numbers are real
// offsets in the table, so they could not serve.
constexpr qint64 kAbsent = std::numeric_limits<qint64>::min();
constexpr qint64 kMinute = 60'000;
constexpr qint64 kHour = 60 * kMinute;
} // namespace

// Checks the scan's bookkeeping, which lives in the preferences, by moving a manual clock. No scan
// is started here.
class ApiListScanTest : public QObject
{
    Q_OBJECT

private slots:
    void scanDue_data()
    {
        // Stored moments relative to now; kAbsent when nothing is stored.
        QTest::addColumn<qint64>("retryAt");
        QTest::addColumn<qint64>("lastScan");
        QTest::addColumn<bool>("due");
        QTest::newRow("never scanned") << kAbsent << kAbsent << true;
        // One millisecond ahead still blocks, while a moment equal to now, in the next row, no
        // longer does.
        QTest::newRow("retry moment ahead") << 1LL << kAbsent << false;
        QTest::newRow("retry moment reached") << 0LL << kAbsent << true;
        // Six hours are 21,600,000 ms. At 21,599,999 ms the scan is not due yet, at the full six
        // hours it is.
        QTest::newRow("last scan just under six hours ago") << kAbsent << -(6 * kHour - 1) << false;
        QTest::newRow("last scan six hours ago") << kAbsent << -6 * kHour << true;
        // Both conditions have to be met: a retry moment that has passed does not shorten the six
        // hours after a success.
        QTest::newRow("retry passed, last scan recent") << -kMinute << -kHour << false;
        QTest::newRow("retry ahead, last scan old") << kMinute << -7 * kHour << false;
        QTest::newRow("both passed") << -kMinute << -7 * kHour << true;
    }
    void scanDue()
    {
        QFETCH(qint64, retryAt);
        QFETCH(qint64, lastScan);
        QFETCH(bool, due);
        TempPrefs prefs;
        ManualClock clock;
        if (retryAt != kAbsent)
            prefs->setInt(prefkeys::scanNextRetryAt, *clock.now + retryAt);
        if (lastScan != kAbsent)
            prefs->setInt(prefkeys::scanLastSuccess, *clock.now + lastScan);
        HttpClient http;
        const ApiListScan scan(*prefs, clock.fn(), {}, http);
        QCOMPARE(scan.scanDue(*clock.now), due);
    }

    void failuresSpaceOutScansUntilOneSucceeds()
    {
        TempPrefs prefs;
        ManualClock clock;
        prefs->setInt(prefkeys::scanFailureCount, -3); // a damaged count counts as none
        HttpClient http;
        ApiListScan scan(*prefs, clock.fn(), {}, http);
        // The wait grows from 5 to 60 minutes and then stays there, so the fifth failure again
        // gives 60. No success is stored yet, so the retry moment alone decides whether a scan is
        // due.
        for (const qint64 minutes : {5, 15, 30, 60, 60}) {
            scan.recordFailure();
            QCOMPARE(*prefs->getInt(prefkeys::scanNextRetryAt), *clock.now + minutes * kMinute);
            QVERIFY(!scan.scanDue(*clock.now + minutes * kMinute - 1));
            QVERIFY(scan.scanDue(*clock.now + minutes * kMinute));
        }
        QCOMPARE(*prefs->getInt(prefkeys::scanFailureCount), 5);

        // Moves the clock so that the time of the success differs from that of the failures.
        clock.advanceMinutes(90);
        scan.recordSuccess();
        QCOMPARE(*prefs->getInt(prefkeys::scanFailureCount), 0);
        QCOMPARE(*prefs->getInt(prefkeys::scanLastSuccess), *clock.now);
        QVERIFY(!prefs->contains(prefkeys::scanNextRetryAt));
        // The count was reset, so the next failure starts again at 5 minutes.
        scan.recordFailure();
        QCOMPARE(*prefs->getInt(prefkeys::scanNextRetryAt), *clock.now + 5 * kMinute);
    }

    void recoveryAddressesComeFirst()
    {
        TempPrefs prefs;
        ManualClock clock;
        HttpClient http;
        ApiListScan scan(*prefs, clock.fn(), {"b.example", " ", "https://r.example/api_list/"}, http);
        scan.setRecoveryApiLists({"https://r.example/api_list/"});
        QCOMPARE(scan.effectiveApiLists(),
                 QStringList({"https://r.example/api_list/", "https://b.example/api_list/"}));
    }
};

QTEST_GUILESS_MAIN(ApiListScanTest)
#include "test_api_list_scan.moc"
