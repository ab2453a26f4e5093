#pragma once

#include <QString>
#include <optional>
#include <qcorotask.h>

class StreamingApi;

struct UpdateInfo
{
    QString currentVersion;
    QString latestVersion;
    QString downloadUrl;
    QString updateMessage;
    bool forceUpdate = false;
};

struct VersionCheckResult
{
    std::optional<UpdateInfo> update;
    std::optional<QString> acceptedServerVersion;
    std::optional<QString> serverVersion;
    bool serverChanged = false;
    QString support;
};

namespace prefkeys {
inline const QString installedIdentity = QStringLiteral("streaming.client.installed.identity.v1");
inline const QString acceptedServerVersion = QStringLiteral("streaming.server.accepted.version.v2");
inline const QString legacyNoticePending = QStringLiteral("streaming.server.notice.pending.v1");
inline const QString legacyNoticePrevious = QStringLiteral("streaming.server.notice.previous.v1");
inline const QString legacyNoticeCurrent = QStringLiteral("streaming.server.notice.current.v1");
inline const QString legacyServerVersion = QStringLiteral("streaming.server.version.v1");
} // namespace prefkeys

// Compares this client with the service's version figures and keeps track of
// which service version the user has accepted. One instance per check.
class VersionService
{
public:
    explicit VersionService(StreamingApi &api);
    VersionService(StreamingApi &api, QString clientVersion, QString buildNumber);

    QCoro::Task<VersionCheckResult> check();

    // Negative, zero or positive as a is below, equal to or above b, over the
    // first three numeric parts.
    static int compareVersions(const QString &a, const QString &b);

private:
    StreamingApi &_api;
    QString _version;
    QString _build;
};
