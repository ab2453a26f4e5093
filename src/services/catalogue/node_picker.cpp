/*
 * Pings catalogue nodes over HTTP and keeps the latest answer time of each address. pickFastest()
 * starts one _probeInto() per distinct address; each goes through probe(), which normalises the
 * address, awaits _ping() and records the outcome. The pings of one pick share a PickState, held
 * by shared_ptr so that it outlives the pick while late pings still run. The first working answer,
 * the first version mismatch or the end of the last ping settles it and lets the pick go on.
 */
#include "services/catalogue/node_picker.h"

#include "core/http_client.h"
#include "core/json_value.h"
#include "core/timing.h"
#include "models/api_envelope.h"
#include "services/catalogue/node_address.h"

#include <QElapsedTimer>
#include <QObject>
#include <QHash>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <qcorosignal.h>

namespace {

// Built outside the coroutines (coroutine rule 1).
QUrl pingAddress(const QString &node)
{
    return withQuery(QUrl(node), QueryItems{{QStringLiteral("ac"), QStringLiteral("ping")}});
}

} // namespace

namespace nodepicking {

// Announces that a pick is decided.
class Decision : public QObject
{
    Q_OBJECT
signals:
    void settled();
};

} // namespace nodepicking

// What a pick waits for: the first working answer, a version mismatch before
// it, or the end of every ping.
struct NodePicker::PickState
{
    // Pings of this pick that have not ended yet; the one that brings it to 0 settles the pick
    // even without a winner.
    int pending = 0;
    bool decided = false;
    std::optional<ApiNode> winner;
    std::exception_ptr mismatch;
    nodepicking::Decision decision;

    void decide()
    {
        // Only the first call emits. The flag is set before the signal, so whatever resumes from
        // it already sees the pick as decided.
        if (decided)
            return;
        decided = true;
        emit decision.settled();
    }
};

NodePicker::NodePicker(HttpClient &http)
    : _http(http)
{
}

NodePicker::~NodePicker()
{
    _life.end();
}

QCoro::Task<std::optional<ApiNode>> NodePicker::probe(QString sourceId, QString url, QString group)
{
    const QString normalized = nodeaddress::normalizeApi(url);
    if (normalized.isEmpty())
        co_return std::nullopt;
    // Taken before the await, because the picker may be gone when the ping resumes; after that,
    // members are touched only while the token holds.
    const auto alive = _life.token();
    try {
        const std::optional<ApiNode> answered = co_await _ping(sourceId, normalized, group);
        if (alive)
            _record(normalized, answered ? answered->latencyMs : -1);
        co_return answered;
    } catch (...) {
        if (alive)
            _record(normalized, -1);
        throw;
    }
}

void NodePicker::_record(const QString &normalized, qint64 latencyMs)
{
    // Stored before the callback runs, so a listener that calls latestPing() gets the new value.
    _latest.insert(normalized, latencyMs);
    if (_recorded)
        _recorded();
}

std::optional<qint64> NodePicker::latestPing(const QString &url) const
{
    const auto found = _latest.constFind(nodeaddress::normalizeApi(url));
    if (found == _latest.constEnd())
        return std::nullopt;
    return *found;
}

QCoro::Task<std::optional<ApiNode>> NodePicker::_ping(QString sourceId, QString normalized, QString group)
{
    std::optional<QJsonObject> answer;
    QElapsedTimer stopwatch;
    stopwatch.start();
    try {
        const HttpResponse response = co_await _http.get(pingAddress(normalized), HttpOptions::within(timing::pingTimeout));
        if (response.status != 200)
            co_return std::nullopt;
        answer = json::parseObject(response.text());
        if (!answer)
            co_return std::nullopt;
        const ApiEnvelope envelope = ApiEnvelope::read(*answer);
        if (!envelope.codeIsOne)
            co_return std::nullopt;
        if (!envelope.speaksClientVersion())
            throw envelope.versionMismatch();
    } catch (const ApiVersionMismatchException &) {
        // Must come before the catch-all, which turns time-outs and transport errors into "no
        // node" and would hide the mismatch.
        throw;
    } catch (...) {
        co_return std::nullopt;
    }
    const QString answeredSource = json::text(*answer, QStringLiteral("source")).trimmed();
    // An answer that names no source is accepted; one that names another source is not.
    if (!answeredSource.isEmpty() && answeredSource != sourceId)
        co_return std::nullopt;
    co_return ApiNode{group, normalized, stopwatch.elapsed()};
}

QCoro::Task<> NodePicker::_probeInto(std::shared_ptr<PickState> state, QString sourceId, ApiNode node)
{
    try {
        const auto answered = co_await probe(sourceId, node.url, node.group);
        if (answered && !state->decided) {
            state->winner = answered;
            state->decide();
        }
    } catch (...) {
        if (!state->decided) {
            // pickFastest() does not await this coroutine, so the exception travels in the shared
            // state and is rethrown there.
            state->mismatch = std::current_exception();
            state->decide();
        }
    }
    if (--state->pending == 0)
        state->decide();
}

QCoro::Task<std::optional<ApiNode>> NodePicker::pickFastest(QString sourceId, QList<ApiNode> nodes)
{
    QStringList order;
    QHash<QString, ApiNode> byUrl;
    for (const ApiNode &node : nodes) {
        const QString key = nodeaddress::normalizeApi(node.url);
        if (!byUrl.contains(key))
            order << key;
        // For a repeated address the first entry sets the place and the last one the node: A, B, A
        // with another group pings A, B, with A in the later group.
        byUrl.insert(key, node);
    }

    auto state = std::make_shared<PickState>();
    // Set to the full count before any ping starts: an address that normalises to nothing ends
    // without suspending, and counting up one by one could reach 0 too early.
    state->pending = int(order.size());
    if (order.isEmpty())
        co_return std::nullopt;
    // Every ping leaves before the first answer can be taken; the ones still
    // running when the pick is decided run on by themselves.
    for (const QString &key : order)
        _probeInto(state, sourceId, byUrl.value(key));
    // If the pick was settled while the loop still ran, the signal is already past and waiting for
    // it would never end.
    if (!state->decided)
        co_await qCoro(&state->decision, &nodepicking::Decision::settled);

    if (state->mismatch)
        std::rethrow_exception(state->mismatch);
    co_return state->winner;
}

#include "node_picker.moc"
