#pragma once

#include "models/api_errors.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// The fields every catalogue answer carries around its data: API-list
// documents, pings, the recovery check and the protocol operations read them
// the same way.
struct ApiEnvelope
{
    bool codeIsOne = false;             // "code" is the number 1
    std::optional<qint64> apiVersion;   // absent or null: nullopt
    QString serverVersion;              // trimmed; empty when absent
    QString message;                    // "message", else (absent or empty) "API error"

    // Throws JsonTypeError when "api_version" is present but not a number;
    // nothing else about the envelope can fail.
    static ApiEnvelope read(const QJsonObject &answer);

    // An answer without a version speaks ours.
    bool speaksClientVersion() const
    {
        return !apiVersion || *apiVersion == ApiVersionMismatchException::kClientApiVersion;
    }
    // Only meaningful when the answer named another version.
    ApiVersionMismatchException versionMismatch() const;
};

// The one place the mismatch failure is built; a blank server version is
// reported as none.
ApiVersionMismatchException apiVersionMismatch(qint64 serverApiVersion, const QString &serverVersion);
