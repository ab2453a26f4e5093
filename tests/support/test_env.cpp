/*
 * Builds the JSON documents that tests serve as source lists and ping answers, puts a ping route
 * on a FakeServer, and hands failure text and time scaling on to the core helpers. servePing and
 * nodeUrl use the same path, so a client given nodeUrl reaches that route.
 */
#include "test_env.h"

#include "core/errors.h"

QString failureText(const std::exception_ptr &error)
{
    if (!error)
        return {};
    return errorText(error);
}

QJsonObject apiListDocument(const QString &group, const QJsonArray &sources, int apiVersion)
{
    return QJsonObject{
        {QStringLiteral("code"), 1},
        {QStringLiteral("api_version"), apiVersion},
        {QStringLiteral("group"), group},
        {QStringLiteral("sources"), sources},
    };
}

QJsonObject sourceEntry(const QString &id, const QString &name, const QString &url)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("url"), url}};
}

QJsonObject pingAnswer(const QString &sourceId)
{
    return QJsonObject{{QStringLiteral("code"), 1}, {QStringLiteral("api_version"), 1}, {QStringLiteral("source"), sourceId}};
}

void servePing(FakeServer &server, const QString &sourceId, int delayMs)
{
    // The values are captured by copy because the handler runs later, per request; an ac other
    // than ping gets a 400.
    server.on(QStringLiteral("/api/provide/"), [sourceId, delayMs](const FakeRequest &request) {
        if (request.query.queryItemValue(QStringLiteral("ac")) == QLatin1String("ping"))
            return FakeReply::json(pingAnswer(sourceId)).after(delayMs);
        return FakeReply::raw("unexpected", "text/plain", 400);
    });
}

QString nodeUrl(const FakeServer &server)
{
    return server.url(QStringLiteral("/api/provide/"));
}

void shrinkTime(double factor)
{
    timing::setTimeScale(factor);
}
