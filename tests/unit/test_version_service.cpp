// Version figures, accepted service version, runtime configuration and
// download pages.
#include "catalog_node.h"
#include "core/build_config.h"
#include "models/api_errors.h"
#include "services/catalogue/download_link_service.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/runtime_config_service.h"
#include "services/catalogue/streaming_api.h"
#include "services/catalogue/version_service.h"
#include "test_env.h"

namespace {

// Runs version checks against a single fake node and tests the helpers around them: version
// comparison, stored runtime settings and download pages. For a check, a test sets the config
// answer, calls check(), and compares the result with what was left in the prefs. The prefs carry
// the installed build and the accepted service version from one check to the next, so within a
// test the order of checks matters. The comparison, defaults and download tests need no node.
struct Service
{
    CatalogNode node{"s1"};
    TempPrefs prefs;
    std::unique_ptr<EndpointManager> manager;
    std::unique_ptr<StreamingApi> api;

    Service()
    {
        // Must come before the first check, which has only this stored source to work from:
        // initialize() is not called here.
        storeSource(*prefs, {&node});
        manager = std::make_unique<EndpointManager>(*prefs, timing::systemClock(), QStringList{});
        api = std::make_unique<StreamingApi>(*manager);
    }
    // Replaces the node's config reply for later checks. The service version sits beside data in
    // the envelope, and an empty argument leaves the field out entirely.
    void answer(const QJsonObject &data, const QString &serverVersion = {})
    {
        QJsonObject body{{"code", 1}, {"data", data}};
        if (!serverVersion.isEmpty())
            body["server_version"] = serverVersion;
        node.replies["config"] = FakeReply::json(body);
    }
    // A new service object per check shows that the memory between checks is not held in it. The
    // temporary lives to the end of the whole expression, so it is still there while sync() waits.
    VersionCheckResult check(const QString &version, const QString &build = "7")
    {
        return sync(VersionService(*api, version, build).check());
    }
};

} // namespace

class VersionServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { shrinkTime(0.05); }

    // At most three numeric parts count, and missing ones are zero, so "1.2" equals "1.2.0" and ""
    // equals "0.0.0".
    void compare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("trailing zero") << "1.2" << "1.2.0" << 0;
        // As text "10" would sort before "9"; as numbers 10 is the larger.
        QTest::newRow("numeric not textual") << "1.10.0" << "1.9.9" << 1;
        QTest::newRow("prefix and suffix") << "v2.0.1-beta" << "2.0.1" << 0;
        QTest::newRow("fourth part ignored") << "1.2.3.9" << "1.2.3.1" << 0;
        QTest::newRow("lower") << "1.4.0" << "1.5" << -1;
        QTest::newRow("empty is zero") << "" << "0.0.0" << 0;
        // The piece has more digits than a 64-bit integer holds and must still rank above 1, not
        // fail and turn into zero.
        QTest::newRow("huge piece") << "99999999999999999999999" << "1" << 1;
    }
    void compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int got = VersionService::compareVersions(a, b);
        // Reduces the result to -1, 0 or 1, because only its sign is compared.
        QCOMPARE((got > 0) - (got < 0), sign);
    }

    void updateOfferedOrForced_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("forced");
        // 1.4.0 is below the minimum 1.5, which forces the update without any force_update flag.
        QTest::newRow("below minimum") << "1.4.0" << QJsonObject{{"min_version", "1.5"}, {"latest_version", "1.6"}} << true
                                       << true;
        // The flag produces an offer even though 1.6.0 and 1.6 compare as equal.
        QTest::newRow("forced although equal")
            << "1.6.0" << QJsonObject{{"latest_version", "1.6"}, {"force_update", true}} << true << true;
        // With no latest version there is nothing to offer, so the flag alone has no effect.
        QTest::newRow("forced without latest") << "1.6.0" << QJsonObject{{"force_update", true}} << false << false;
        QTest::newRow("newer available") << "1.6.0" << QJsonObject{{"latest_version", " 1.7.0 "}} << true << false;
        QTest::newRow("up to date") << "1.7.0" << QJsonObject{{"latest_version", "1.7"}} << false << false;
        QTest::newRow("force as text is not force")
            << "1.6.0" << QJsonObject{{"latest_version", "1.6"}, {"force_update", "true"}} << false << false;
    }
    void updateOfferedOrForced()
    {
        QFETCH(QString, version);
        QFETCH(QJsonObject, data);
        QFETCH(bool, offered);
        QFETCH(bool, forced);
        Service s;
        // Added to each row with spaces around the text, to check that both fields are trimmed on
        // the way into the offer.
        data["download_url"] = " https://dl.example/x ";
        data["update_message"] = " 修复 ";
        s.answer(data);
        const VersionCheckResult result = s.check(version);
        QCOMPARE(result.update.has_value(), offered);
        // Without an offer there is no object to read, so the forced column is not looked at in
        // those rows.
        if (offered) {
            QCOMPARE(result.update->forceUpdate, forced);
            QCOMPARE(result.update->currentVersion, version);
            QCOMPARE(result.update->downloadUrl, QStringLiteral("https://dl.example/x"));
            QCOMPARE(result.update->updateMessage, QStringLiteral("修复"));
        }
    }

    void acceptedServerVersionFollowsOnlyNewBuilds()
    {
        Service s;
        s.answer({{"support", "https://help.example"}}, "S");

        // First check ever: the service version is accepted.
        VersionCheckResult r = s.check("1.0.0", "7");
        QCOMPARE(r.acceptedServerVersion, std::optional<QString>("S"));
        QVERIFY(!r.serverChanged);
        QCOMPARE(r.support, QStringLiteral("https://help.example"));
        // The identity joins version and build with a plus. A change in the build number alone is
        // therefore enough to count as a new build.
        QCOMPARE(*s.prefs->getString(prefkeys::installedIdentity), QStringLiteral("1.0.0+7"));

        // Same build, service moved on: changed, accepted stays.
        s.answer({}, "T");
        // The stored identity still matches, so the accepted version stays at "S" and the
        // difference from "T" is reported as a change.
        r = s.check("1.0.0", "7");
        QVERIFY(r.serverChanged);
        QCOMPARE(r.acceptedServerVersion, std::optional<QString>("S"));
        QCOMPARE(r.serverVersion, std::optional<QString>("T"));

        // A new build accepts what the service says now.
        r = s.check("1.0.0", "8");
        QVERIFY(!r.serverChanged);
        QCOMPARE(r.acceptedServerVersion, std::optional<QString>("T"));
        QCOMPARE(*s.prefs->getString(prefkeys::installedIdentity), QStringLiteral("1.0.0+8"));
    }

    // With a notice pending, the version before the notice is taken, or the older stored one if
    // that is missing. Without a notice the older version is used and "P" is ignored. With nothing
    // stored, the service's present version is accepted.
    void olderClientKeysDecideTheFirstCheck_data()
    {
        QTest::addColumn<QVariant>("pending");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("older");
        QTest::addColumn<QString>("accepted");
        QTest::newRow("pending notice") << QVariant(true) << "P" << "O" << "P";
        QTest::newRow("pending without previous") << QVariant(true) << "" << "O" << "O";
        QTest::newRow("no notice, older version") << QVariant(false) << "P" << "O" << "O";
        // An invalid QVariant leaves the key unset, which is a different case from storing false.
        QTest::newRow("nothing older") << QVariant() << "" << "" << "NOW";
    }
    void olderClientKeysDecideTheFirstCheck()
    {
        QFETCH(QVariant, pending);
        QFETCH(QString, previous);
        QFETCH(QString, older);
        QFETCH(QString, accepted);
        Service s;
        if (pending.isValid())
            s.prefs->setBool(prefkeys::legacyNoticePending, pending.toBool());
        if (!previous.isEmpty())
            s.prefs->setString(prefkeys::legacyNoticePrevious, previous);
        // Set in all rows but expected as the accepted version in none; it is here to show that
        // the check clears it too.
        s.prefs->setString(prefkeys::legacyNoticeCurrent, "C");
        if (!older.isEmpty())
            s.prefs->setString(prefkeys::legacyServerVersion, older);
        s.answer({}, "NOW");

        const VersionCheckResult r = s.check("1.0.0");
        QCOMPARE(r.acceptedServerVersion, std::optional<QString>(accepted));
        // An accepted version taken from an older client differs from "NOW", so the very first
        // check can already report a change.
        QCOMPARE(r.serverChanged, accepted != "NOW");
        QCOMPARE(*s.prefs->getString(prefkeys::acceptedServerVersion), accepted);
        // The three notice keys are used up by the first check, so they cannot decide a later one.
        QVERIFY(!s.prefs->contains(prefkeys::legacyNoticePending));
        QVERIFY(!s.prefs->contains(prefkeys::legacyNoticePrevious));
        QVERIFY(!s.prefs->contains(prefkeys::legacyNoticeCurrent));
        QCOMPARE(s.prefs->contains(prefkeys::legacyServerVersion), !older.isEmpty()); // never removed
    }

    void noServerVersionLeavesAcceptedEmpty()
    {
        Service s;
        s.answer({});
        const VersionCheckResult r = s.check("1.0.0");
        QVERIFY(!r.acceptedServerVersion);
        QVERIFY(!r.serverVersion);
        QVERIFY(!r.serverChanged);
        // The key must be absent, not stored as an empty text, so that a version arriving later is
        // not compared with a blank one.
        QVERIFY(!s.prefs->contains(prefkeys::acceptedServerVersion));
    }

    void checkFailsWithTheConfigFailure()
    {
        Service s;
        // The config call itself fails on the API version, and check() passes that exception on
        // unchanged.
        s.node.replies["config"] = FakeReply::json({{"code", 1}, {"api_version", 2}});
        QVERIFY_THROWS_EXCEPTION(ApiVersionMismatchException, s.check("1.0.0"));
        // No identity is written on failure, so the next check that succeeds still counts as the
        // first for this build.
        QVERIFY(!s.prefs->contains(prefkeys::installedIdentity));
    }

    void runtimeConfigDefaults()
    {
        TempPrefs prefs;
        // With nothing stored, the release page given by the caller is used, trimmed; a blank one
        // gives an empty list and not a blank entry.
        QCOMPARE(RuntimeConfigService::load(*prefs, "  https://release.example/  ").pages,
                 QStringList{"https://release.example/"});
        QVERIFY(RuntimeConfigService::load(*prefs, "  ").pages.isEmpty());
        QVERIFY(RuntimeConfigService::load(*prefs).pages.isEmpty()); // the default build has no release page
        prefs->setStringList(prefkeys::runtimePages, {"https://stored/"});
        // Stored pages replace the fallback; the two are not joined.
        QCOMPARE(RuntimeConfigService::load(*prefs, "https://release.example/").pages, QStringList{"https://stored/"});
    }

    // A usable support address yields one page on the same domain; anything else falls back to the
    // built-in list.
    void downloadPages_data()
    {
        QTest::addColumn<QString>("support");
        QTest::addColumn<QStringList>("expected");
        const QStringList builtin{"https://download.chengzhou.example", "https://download.chengzhou.test"};
        // The first label "Help" is replaced by "download" and the host is lowercased. The scheme
        // stays http, while port, path and query are dropped.
        QTest::newRow("three labels") << " HTTP://Help.Chengzhou.Example:8080/x?y " << QStringList{"http://download.chengzhou.example/"};
        QTest::newRow("single label") << "https://localhost/" << builtin;
        QTest::newRow("not an address") << "help desk" << builtin;
        // The host has three labels, so it is the scheme alone that rules this address out.
        QTest::newRow("other scheme") << "ftp://a.b.c/" << builtin;
        QTest::newRow("empty") << "" << builtin;
    }
    void downloadPages()
    {
        QFETCH(QString, support);
        QFETCH(QStringList, expected);
        QStringList got;
        // Five built-in entries go in and two come out: repeats are removed with the first one
        // keeping its place, and the ftp address is skipped.
        for (const QUrl &url : DownloadLinkService::resolve(
                 support, {"https://download.chengzhou.example", "https://download.chengzhou.example", "ftp://x/",
                           "https://download.chengzhou.test", "https://download.chengzhou.example"}))
            got << url.toString();
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(VersionServiceTest)
#include "test_version_service.moc"
