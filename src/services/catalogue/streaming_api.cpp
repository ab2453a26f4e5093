/*
 * Sends catalogue requests and turns the answers into model objects. Most operations build a query
 * and await get(), which finds a node through _baseUrl(), tries it with _attempt() and, when the
 * fault lies with the node, picks afresh and tries once more. reportPlayback() goes its own way,
 * with a form POST and no second try. A client bound to a source keeps its node in _boundNode,
 * while an unbound one follows the endpoint manager's current node. Both get() and _attempt()
 * check a life token after suspending, before they touch members again.
 */
#include "services/catalogue/streaming_api.h"

#include "core/errors.h"
#include "core/json_value.h"
#include "models/api_envelope.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/runtime_config_service.h"

#include <QJsonArray>

namespace {

// Every query is assembled here, outside the coroutines (coroutine rule 1).
QueryItems operation(const char *ac)
{
    return QueryItems{{QStringLiteral("ac"), QString::fromLatin1(ac)}};
}

QueryItems listQuery(int page, const ListFilter &filter)
{
    QueryItems query{
        {QStringLiteral("ac"), QStringLiteral("list")},
        {QStringLiteral("page"), QString::number(page)},
        {QStringLiteral("limit"), QStringLiteral("24")},
    };
    const std::pair<QString, QString> optional[] = {
        {QStringLiteral("type"), filter.type},
        {QStringLiteral("area"), filter.area},
        {QStringLiteral("year"), filter.year},
        {QStringLiteral("class"), filter.videoClass},
    };
    // Blank filters add no parameter: page 2 with only type "1" gives ac=list, page=2, limit=24,
    // type=1.
    for (const auto &[key, value] : optional) {
        if (!value.isEmpty())
            query.append({key, value});
    }
    return query;
}

QueryItems searchQuery(const QString &keyword, int page)
{
    return QueryItems{
        {QStringLiteral("ac"), QStringLiteral("search")},
        {QStringLiteral("q"), keyword},
        {QStringLiteral("page"), QString::number(page)},
        {QStringLiteral("limit"), QStringLiteral("55")},
    };
}

QueryItems detailQuery(const QString &id)
{
    return QueryItems{{QStringLiteral("ac"), QStringLiteral("detail")}, {QStringLiteral("id"), id}};
}

QueryItems reportForm(const QString &content, const QString &play, const QString &title, const QString &url)
{
    return QueryItems{
        {QStringLiteral("play"), play},
        {QStringLiteral("content"), content},
        {QStringLiteral("url"), url},
        {QStringLiteral("title"), title},
    };
}

} // namespace

StreamingApi::StreamingApi(EndpointManager &endpointManager, QObject *parent)
    : QObject(parent)
    , _endpointManager(endpointManager)
    , _http(std::make_unique<HttpClient>())
{
}

StreamingApi::StreamingApi(EndpointManager &endpointManager, QString sourceId, QObject *parent)
    : StreamingApi(endpointManager, parent)
{
    // Set in the body because a delegating constructor cannot initialise members itself.
    _boundSource = std::move(sourceId);
}

StreamingApi::~StreamingApi()
{
    // Ends before the members are destroyed, so a request that resumes during or after that finds
    // its token false.
    _life.end();
}

namespace {

// A screen's own client can go while its requests are on their way: what
// resumes after that must not touch it.
void throwIfGone(const LifeGuard::Token &alive)
{
    if (!alive)
        throw StateError(QStringLiteral("catalogue client closed"), FailureKind::Cancelled);
}

} // namespace

QString StreamingApi::_fallbackSource() const
{
    // A bound client names its own source even while another is selected; with neither, the result
    // is empty.
    if (_boundSource)
        return *_boundSource;
    return _endpointManager.selectedSourceId().value_or(QString());
}

QCoro::Task<QString> StreamingApi::_baseUrl()
{
    // The kept node saves resolving on each request; it holds until get() resets it after a
    // failure.
    if (_boundSource && _boundNode)
        co_return *_boundNode;
    if (_boundSource) {
        // The node goes back from a local (coroutine rule 3).
        const auto alive = _life.token();
        QString node = co_await _endpointManager.resolveSource(*_boundSource);
        throwIfGone(alive);
        // Kept only after the life check, since this writes to a member.
        _boundNode = node;
        co_return node;
    }
    if (const auto &current = _endpointManager.currentNodeUrl())
        co_return *current;
    co_return co_await _endpointManager.resolve();
}

QCoro::Task<QJsonObject> StreamingApi::_attempt(QString base, QueryItems query)
{
    const auto alive = _life.token();
    const HttpResponse response = co_await _http->get(withQuery(QUrl(base), query), HttpOptions::within(timing::requestTimeout));
    throwIfGone(alive);
    // Judged before the body, so any 5xx counts as the node's failure. A 503 makes get() try
    // again; a 404 with a readable envelope ends in ApiBusinessException and no retry; a 404 with
    // an HTML page fails as FormatError and is retried.
    if (response.status >= 500)
        throw StateError(QStringLiteral("server %1").arg(response.status), FailureKind::HttpStatus);
    const auto answer = json::parseObject(response.text());
    if (!answer)
        throw FormatError(QStringLiteral("catalogue answer is not a JSON object"));

    const ApiEnvelope envelope = ApiEnvelope::read(*answer);
    // Noted before the version check, so serverVersion() is known even when a mismatch is thrown.
    // An answer without a version leaves the earlier one in place.
    if (!envelope.serverVersion.isEmpty())
        _serverVersion = envelope.serverVersion;

    if (!envelope.speaksClientVersion())
        throw envelope.versionMismatch();
    if (response.status < 400 && envelope.codeIsOne)
        co_return *answer;
    throw ApiBusinessException(envelope.message);
}

QCoro::Task<QJsonObject> StreamingApi::get(QueryItems query)
{
    const auto alive = _life.token();
    // Outside the try: when no node can be resolved, the error goes straight to the caller.
    QString base = co_await _baseUrl();
    throwIfGone(alive);
    try {
        co_return co_await _attempt(base, query);
    } catch (const ApiBusinessException &) {
        // A business error or a version mismatch comes from a node that answered in the protocol,
        // so it reaches the caller without a second try.
        throw;
    } catch (const ApiVersionMismatchException &) {
        throw;
    } catch (...) {
        // The node misbehaved (time-out, transport, 5xx, garbage): try another.
    }
    // The catch-all above also swallows the Cancelled error from _attempt(), so the token is asked
    // again before any member is used.
    throwIfGone(alive);
    if (_boundSource) {
        // Without the reset, _baseUrl() would hand back the node that has just failed.
        _boundNode.reset();
        _endpointManager.forgetWorkingNode(*_boundSource);
    } else {
        // An unbound client keeps no node of its own, so the manager has to move on before
        // _baseUrl() is asked again.
        co_await _endpointManager.failover();
        throwIfGone(alive);
    }
    base = co_await _baseUrl();
    throwIfGone(alive);
    // Not guarded by a try: whatever this second attempt throws reaches the caller, so one get()
    // sends at most two catalogue requests.
    co_return co_await _attempt(base, query);
}

QCoro::Task<QList<VideoSummary>> StreamingApi::index()
{
    const QJsonObject answer = co_await get(operation("index"));
    co_return VideoPage::fromJson(answer, _fallbackSource()).list;
}

QCoro::Task<QList<VideoCategory>> StreamingApi::categories()
{
    const QJsonObject answer = co_await get(operation("category"));
    const QJsonObject data = json::objectOrEmpty(answer, QStringLiteral("data"));
    QList<VideoCategory> out;
    for (const QJsonValue &item : json::arrayOrEmpty(data, QStringLiteral("types"))) {
        // An entry that is no object, or a category with a blank name, is left out instead of
        // failing the whole list.
        if (!item.isObject())
            continue;
        VideoCategory category = VideoCategory::fromJson(item.toObject());
        if (!category.name.trimmed().isEmpty())
            out.append(std::move(category));
    }
    co_return out;
}

QCoro::Task<VideoPage> StreamingApi::listPage(int page, ListFilter filter)
{
    const QJsonObject answer = co_await get(listQuery(page, filter));
    co_return VideoPage::fromJson(answer, _fallbackSource());
}

QCoro::Task<VideoPage> StreamingApi::searchPage(QString keyword, int page)
{
    const QJsonObject answer = co_await get(searchQuery(keyword, page));
    co_return VideoPage::fromJson(answer, _fallbackSource());
}

QCoro::Task<VideoDetail> StreamingApi::detail(QString id)
{
    const QJsonObject answer = co_await get(detailQuery(id));
    co_return VideoDetail::fromJson(json::requireObject(answer, QStringLiteral("data")), _fallbackSource());
}

QCoro::Task<QJsonObject> StreamingApi::config()
{
    const QJsonObject answer = co_await get(operation("config"));
    const QJsonObject data = json::objectOrEmpty(answer, QStringLiteral("data"));
    // Runs before the data is returned, so a "pages" of the wrong type makes config() itself fail
    // with JsonTypeError.
    RuntimeConfigService::save(_endpointManager.preferences(), data);
    co_return data;
}

QCoro::Task<QString> StreamingApi::reportPlayback(QString content, QString play, QString title, QString url)
{
    const auto alive = _life.token();
    QUrl target(co_await _baseUrl());
    throwIfGone(alive);
    // Only the path, query and fragment change: a base on port 8443 with the path /api keeps its
    // scheme, host and port and gets /watch/report/.
    target.setPath(QStringLiteral("/watch/report/"));
    target.setQuery(QString());
    target.setFragment(QString());
    // No member is read after this await, so the token needs no further check.
    const HttpResponse response =
        co_await _http->postForm(target, reportForm(content, play, title, url), HttpOptions::within(timing::reportTimeout));
    if (!response.isSuccess())
        throw StateError(QStringLiteral("report HTTP %1").arg(response.status));
    const auto answer = json::parseObject(response.text());
    if (!answer)
        throw FormatError(QStringLiteral("report answer is not a JSON object"));
    const QJsonValue code = answer->value(QStringLiteral("code"));
    // Reports have their own success rule: the number 200 in the body's "code", besides a
    // successful HTTP status. The "msg" of the answer is used in both outcomes, with a fixed text
    // when there is none.
    if (code.isDouble() && code.toDouble() == 200.0)
        co_return json::text(*answer, QStringLiteral("msg"), QStringLiteral("收到反馈，将会尽快处理。"));
    throw ApiBusinessException(json::text(*answer, QStringLiteral("msg"), QStringLiteral("报告提交失败")));
}
