#include "models/api_envelope.h"

#include "core/json_value.h"

ApiEnvelope ApiEnvelope::read(const QJsonObject &answer)
{
    ApiEnvelope envelope;
    // The version first: an answer whose version is not a number is unreadable
    // as a whole, so nothing else of it may be taken.
    envelope.apiVersion = json::optionalInteger(answer, QStringLiteral("api_version"));
    envelope.serverVersion = json::text(answer, QStringLiteral("server_version")).trimmed();
    const QJsonValue code = answer.value(QStringLiteral("code"));
    envelope.codeIsOne = code.isDouble() && code.toDouble() == 1.0;
    // Only "message" speaks for the answer: "msg" belongs to other operations.
    envelope.message = json::text(answer, QStringLiteral("message"));
    if (envelope.message.isEmpty())
        envelope.message = QStringLiteral("API error");
    return envelope;
}

ApiVersionMismatchException ApiEnvelope::versionMismatch() const
{
    return apiVersionMismatch(apiVersion.value_or(ApiVersionMismatchException::kClientApiVersion), serverVersion);
}

ApiVersionMismatchException apiVersionMismatch(qint64 serverApiVersion, const QString &serverVersion)
{
    const QString trimmed = serverVersion.trimmed();
    return ApiVersionMismatchException(ApiVersionMismatchException::kClientApiVersion, serverApiVersion,
                                       trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
}
