/*
 * Works out whether an update should be offered and whether the server's version has changed since
 * it was last accepted. check() awaits config(), decides on the update from its data, then brings
 * the stored identity and accepted server version up to date and drops the legacy notice entries.
 * Because it writes this state as it goes, a result depends on the checks before it.
 */
#include "services/catalogue/version_service.h"

#include "core/build_config.h"
#include "core/json_value.h"
#include "core/preferences_store.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/streaming_api.h"

#include <QRegularExpression>

VersionService::VersionService(StreamingApi &api)
    : VersionService(api, BuildConfig::appVersion(), BuildConfig::buildNumber())
{
}

VersionService::VersionService(StreamingApi &api, QString clientVersion, QString buildNumber)
    : _api(api)
    , _version(std::move(clientVersion))
    , _build(std::move(buildNumber))
{
}

int VersionService::compareVersions(const QString &a, const QString &b)
{
    static const QRegularExpression nonDigits(QStringLiteral("[^0-9]+"));
    auto parts = [](const QString &text) {
        QList<quint64> out;
        // Only the first three numbers count, and everything between digits separates:
        // "v1.10.2-beta4" becomes 1, 10, 2.
        for (const QString &piece : text.split(nonDigits, Qt::SkipEmptyParts)) {
            if (out.size() == 3)
                break;
            bool ok = false;
            const quint64 value = piece.toULongLong(&ok);
            // A number too large for quint64 ranks as the highest value; the failed conversion
            // itself would give 0.
            out << (ok ? value : std::numeric_limits<quint64>::max());
        }
        return out;
    };
    const QList<quint64> pa = parts(a);
    const QList<quint64> pb = parts(b);
    for (int i = 0; i < 3; ++i) {
        // Missing parts count as 0, so "1.2" equals "1.2.0", and parts compare as numbers, so 1.10
        // is newer than 1.9.
        const quint64 x = pa.value(i, 0);
        const quint64 y = pb.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

QCoro::Task<VersionCheckResult> VersionService::check()
{
    PreferencesStore &prefs = _api.endpointManager().preferences();
    // The build number is included, so a new build of the same version counts as a different
    // installation.
    const QString identity = _version + QLatin1Char('+') + _build;

    // Must come before serverVersion() is read below, as this request is what refreshes it.
    const QJsonObject data = co_await _api.config();
    const QString support = json::text(data, QStringLiteral("support")).trimmed();
    const QString latest = json::text(data, QStringLiteral("latest_version")).trimmed();
    const QString minimum = json::text(data, QStringLiteral("min_version")).trimmed();
    // Only a JSON true forces the update, not 1 or "true"; so does running 1.2.0 when the minimum
    // is 1.3.0.
    const bool force = data.value(QStringLiteral("force_update")) == QJsonValue(true)
        || (!minimum.isEmpty() && compareVersions(_version, minimum) < 0);

    VersionCheckResult result;
    result.support = support;
    // A forced update is offered even when the latest version is not newer, but without a latest
    // version there is none at all.
    if (!latest.isEmpty() && (force || compareVersions(_version, latest) < 0)) {
        result.update = UpdateInfo{
            _version,
            latest,
            json::text(data, QStringLiteral("download_url")).trimmed(),
            json::text(data, QStringLiteral("update_message")).trimmed(),
            force,
        };
    }

    const QString server = _api.serverVersion().value_or(QString()).trimmed();
    const QString installed = prefs.getString(prefkeys::installedIdentity).value_or(QString()).trimmed();
    QString accepted = prefs.getString(prefkeys::acceptedServerVersion).value_or(QString()).trimmed();

    if (!installed.isEmpty() && installed == identity) {
        // Same installation as at the last check: the accepted version is only filled in when
        // missing, so a later difference stays visible.
        if (accepted.isEmpty() && !server.isEmpty()) {
            accepted = server;
            prefs.setString(prefkeys::acceptedServerVersion, accepted);
        }
    } else if (!installed.isEmpty()) {
        // A changed installation accepts the current server version, so no change is reported for
        // it. If the server gave none, the earlier accepted version stays.
        prefs.setString(prefkeys::installedIdentity, identity);
        if (!server.isEmpty()) {
            accepted = server;
            prefs.setString(prefkeys::acceptedServerVersion, accepted);
        }
    } else {
        const bool pending = prefs.getBool(prefkeys::legacyNoticePending).value_or(false);
        const QString previous = prefs.getString(prefkeys::legacyNoticePrevious).value_or(QString()).trimmed();
        const QString older = prefs.getString(prefkeys::legacyServerVersion).value_or(QString()).trimmed();
        // No identity is stored yet, so the legacy entries decide. A pending notice comes first to
        // stay visible: with previous "5" and server "6", "5" is accepted and the change is
        // reported.
        if (pending && !previous.isEmpty())
            accepted = previous;
        else if (!older.isEmpty())
            accepted = older;
        else if (!server.isEmpty())
            accepted = server;
        prefs.setString(prefkeys::installedIdentity, identity);
        if (!accepted.isEmpty())
            prefs.setString(prefkeys::acceptedServerVersion, accepted);
    }

    // Removed only now, after the branch above has had its chance to read them.
    prefs.remove(prefkeys::legacyNoticePending);
    prefs.remove(prefkeys::legacyNoticePrevious);
    prefs.remove(prefkeys::legacyNoticeCurrent);

    // Both versions must be known. The new server version is not stored as accepted here, so later
    // checks report the change again while the stored values stay as they are.
    result.serverChanged = !server.isEmpty() && !accepted.isEmpty() && server != accepted;
    if (!accepted.isEmpty())
        result.acceptedServerVersion = accepted;
    if (!server.isEmpty())
        result.serverVersion = server;
    co_return result;
}
