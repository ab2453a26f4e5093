/*
 * Turns API-list documents into a stored table of sources and finds a node that answers for the
 * selected source. initialize() fills the table from the preferences or, when they hold none, from
 * a scan. resolve() then works from cheap to costly: the remembered nodes, all nodes of the source
 * at once, and finally a forced rescan. Requests that run side by side gather their results in a
 * shared ScanState or PickState, which is read once they have all finished. The _scanning flag
 * admits one scan at a time, and times kept in the preferences space out the unforced ones.
 */
#include "services/endpoint_manager.h"

#include "core/errors.h"
#include "core/http_client.h"
#include "core/json_value.h"
#include "core/preferences_store.h"
#include "core/web_address.h"
#include "models/api_errors.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {

// Matched as whole strings, so the order of the parts counts: "pool,chain" is accepted and
// "chain,pool" is not. Callers trim and lower-case the text first.
const QStringList kAcceptedGroups = {
    QStringLiteral("pool"),
    QStringLiteral("chain"),
    QStringLiteral("links"),
    QStringLiteral("pool,chain"),
    QStringLiteral("pool,links"),
    QStringLiteral("chain,links"),
    QStringLiteral("pool,chain,links"),
};

// Gives different spellings of one address the same text, so that plain string comparison can find
// duplicates. With the path "/api_list", both "host" and " host// " become host with https in
// front and "/api_list/" behind. Blank text gives an empty string, which callers treat as no
// address.
QString normalizeWithPath(const QString &text, const QString &path)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return {};
    if (!s.contains(QStringLiteral("://")))
        s.prepend(QStringLiteral("https://"));
    // The slashes go before the path test, or an address already ending in the path plus a slash
    // would get the path twice.
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    if (!s.endsWith(path))
        s += path;
    return s + QLatin1Char('/');
}

// Built outside the coroutines: g++ 12 cannot compile initializer lists in them.
QUrl pingAddress(const QString &node)
{
    return withQuery(QUrl(node), QueryItems{{QStringLiteral("ac"), QStringLiteral("ping")}});
}

// Accepts only a JSON number: the string "1", true and a missing value all fail.
bool isCodeOne(const QJsonValue &value)
{
    return value.isDouble() && value.toDouble() == 1.0;
}

} // namespace

// Shared by the fetches of one scan. Each fetch writes its own slot in documents, so the merge
// order does not depend on which server answers first.
struct EndpointManager::ScanState
{
    struct Entry
    {
        QString id;
        QString name;
        ApiNode node;
    };
    QList<QList<Entry>> documents; // per address, in address order
    // Set by a document whose api_version is not 1. The scan looks at it only when no document
    // gave a source.
    std::optional<qint64> foreignVersion;
    std::optional<QString> foreignServerVersion;
};

struct EndpointManager::PickState
{
    QList<ApiNode> answered; // in completion order
    // The first exception a ping let through, held back until every ping has finished.
    std::exception_ptr mismatch;
};

EndpointManager::EndpointManager(PreferencesStore &preferences, timing::Clock clock, QStringList builtinApiLists,
                                 QObject *parent)
    : QObject(parent)
    , _prefs(preferences)
    , _clock(std::move(clock))
    , _builtinApiLists(std::move(builtinApiLists))
    , _http(std::make_unique<HttpClient>())
{
}

// Defined here because the header only forward-declares HttpClient, and unique_ptr needs the
// complete type to delete it.
EndpointManager::~EndpointManager() = default;

QString EndpointManager::_normalizeApi(const QString &text)
{
    return normalizeWithPath(text, QStringLiteral("/api/provide"));
}

QString EndpointManager::_normalizeDirectory(const QString &text)
{
    return normalizeWithPath(text, QStringLiteral("/api_list"));
}

bool EndpointManager::isAcceptedGroup(const QString &group)
{
    return kAcceptedGroups.contains(group);
}

// The timer does not exist until initialize() has got past its first load, hence the null test.
bool EndpointManager::autoRefreshRunning() const
{
    return _refreshTimer && _refreshTimer->isActive();
}

// Sorts a copy and leaves _table in its own order. The first element is also the default selection
// wherever no valid one exists.
QList<StreamingSource> EndpointManager::sources() const
{
    QList<StreamingSource> sorted = _table;
    std::stable_sort(sorted.begin(), sorted.end(), [](const StreamingSource &a, const StreamingSource &b) {
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    return sorted;
}

// The pointer leads into _table, which a refresh clears and refills, so it must not be used after
// a co_await.
const StreamingSource *EndpointManager::_find(const QString &id) const
{
    for (const StreamingSource &source : _table) {
        if (source.id == id)
            return &source;
    }
    return nullptr;
}

// Returns a copy, and nothing when the selected id is no longer in the table.
std::optional<StreamingSource> EndpointManager::selectedSource() const
{
    if (!_selectedSourceId)
        return std::nullopt;
    if (const StreamingSource *s = _find(*_selectedSourceId))
        return *s;
    return std::nullopt;
}

QList<ApiNode> EndpointManager::selectedNodes() const
{
    const auto source = selectedSource();
    return source ? source->nodes : QList<ApiNode>{};
}

void EndpointManager::_setCurrentNode(std::optional<QString> url)
{
    if (_currentNodeUrl == url)
        return;
    // Assigned before the signal, so that slots reading currentNodeUrl() see the new value.
    _currentNodeUrl = std::move(url);
    emit currentNodeChanged();
}

void EndpointManager::_setSelected(std::optional<QString> id, bool store)
{
    // Written before the equality test, so choosing the source that is already selected still
    // stores it. An empty id never erases the stored one.
    if (store && id)
        _prefs.setString(prefkeys::selectedSource, *id);
    if (_selectedSourceId == id)
        return;
    _selectedSourceId = std::move(id);
    emit selectionChanged();
}

// ---- stored table -------------------------------------------------------

void EndpointManager::_loadCachedSources()
{
    const auto stored = _prefs.getString(prefkeys::sources);
    if (!stored || stored->isEmpty())
        return;
    // Element by element, so that a damaged or truncated text still gives
    // every source stored before the damage.
    if (!stored->trimmed().startsWith(QLatin1Char('[')))
        return;
    const QJsonArray elements = json::completeArrayElements(stored->toUtf8());
    // Cleared only once the stored text looks like an array; with missing or unusable text the
    // present table stays.
    _table.clear();
    try {
        for (const QJsonValue &element : elements) {
            if (!element.isObject())
                throw JsonTypeError(QStringLiteral("stored source must be an object"));
            const QJsonObject object = element.toObject();
            const QString id = json::text(object, QStringLiteral("id"));
            QList<ApiNode> nodes;
            for (const QJsonValue &nodeValue : json::arrayOrEmpty(object, QStringLiteral("nodes"))) {
                if (!nodeValue.isObject())
                    throw JsonTypeError(QStringLiteral("stored node must be an object"));
                const QJsonObject node = nodeValue.toObject();
                // The latency -1 means not measured; _probe() is where a real time is filled in.
                ApiNode n{json::text(node, QStringLiteral("group")), json::text(node, QStringLiteral("url")), -1};
                if (!n.url.isEmpty())
                    nodes.append(n);
            }
            // A source without an id or without any node could never be resolved, so it is passed
            // over and reading goes on with the next one.
            if (id.isEmpty() || nodes.isEmpty())
                continue;
            _table.append(StreamingSource{id, json::text(object, QStringLiteral("name"), id), nodes});
        }
    } catch (const StreamingError &) {
        // Keep what was read before the bad element.
    }
    emit sourcesChanged();
}

// Writes the sources in name order and leaves out latencies, so a reloaded table is sorted by name
// and its nodes are unmeasured again.
void EndpointManager::_saveSources()
{
    QJsonArray array;
    for (const StreamingSource &source : sources()) {
        QJsonArray nodes;
        for (const ApiNode &node : source.nodes)
            nodes.append(QJsonObject{{QStringLiteral("group"), node.group}, {QStringLiteral("url"), node.url}});
        array.append(QJsonObject{
            {QStringLiteral("id"), source.id},
            {QStringLiteral("name"), source.name},
            {QStringLiteral("nodes"), nodes},
        });
    }
    _prefs.setString(prefkeys::sources, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

// ---- scan ----------------------------------------------------------------

QStringList EndpointManager::_recoveryLists() const
{
    return _prefs.getStringList(prefkeys::recoveryApiLists).value_or(QStringList{});
}

// Recovery lists come before the built-in ones and duplicates keep their first place: recovery B
// with built-in A, B gives B, A. The order matters because the merge takes a source's name from
// the earliest document that has one.
QStringList EndpointManager::effectiveApiLists() const
{
    QStringList out;
    const QStringList all = _recoveryLists() + _builtinApiLists;
    for (const QString &address : all) {
        const QString normalized = _normalizeDirectory(address);
        if (!normalized.isEmpty() && !out.contains(normalized))
            out << normalized;
    }
    return out;
}

// The parameters are taken by value because the coroutine outlives the call that starts it. A
// document that fails any check leaves its slot empty, which the merge reads as no sources.
QCoro::Task<> EndpointManager::_fetchApiList(std::shared_ptr<ScanState> state, int index, QString url)
{
    try {
        const HttpResponse response = co_await _http->get(QUrl(url), HttpOptions::within(timing::apiListFetchTimeout));
        if (!response.isSuccess())
            co_return;
        const auto doc = json::parseObject(response.text());
        if (!doc || !isCodeOne(doc->value(QStringLiteral("code"))))
            co_return;
        const auto apiVersion = json::optionalInteger(*doc, QStringLiteral("api_version"));
        if (!apiVersion)
            co_return;
        // Entries of another API version are not read; the version is only noted, in case the
        // whole scan comes up empty.
        if (*apiVersion != 1) {
            state->foreignVersion = *apiVersion;
            const QString serverVersion = json::text(*doc, QStringLiteral("server_version")).trimmed();
            if (!serverVersion.isEmpty())
                state->foreignServerVersion = serverVersion;
            co_return;
        }
        const QString group = json::text(*doc, QStringLiteral("group")).trimmed().toLower();
        if (!isAcceptedGroup(group))
            co_return;
        const QJsonArray entries = json::arrayOrEmpty(*doc, QStringLiteral("sources"));
        QList<ScanState::Entry> accepted;
        for (const QJsonValue &value : entries) {
            if (!value.isObject())
                continue;
            const QJsonObject entry = value.toObject();
            const QString id = json::text(entry, QStringLiteral("id")).trimmed();
            if (id.isEmpty())
                continue;
            const QString name = json::text(entry, QStringLiteral("name"), id).trimmed();
            const QString nodeUrl = _normalizeApi(json::text(entry, QStringLiteral("url")));
            if (nodeUrl.isEmpty())
                continue;
            // An entry without a group inherits the document's. One naming another group is
            // skipped: in a "pool" document, " Pool " passes and "chain" does not.
            const QString entryGroup = json::text(entry, QStringLiteral("group"), group).trimmed().toLower();
            if (entryGroup != group)
                continue;
            accepted.append({id, name, ApiNode{group, nodeUrl, -1}});
        }
        // Handed over in one step at the end, so an exception halfway through the entries leaves
        // no partial list behind.
        state->documents[index] = std::move(accepted);
    } catch (...) {
        // One broken document never spoils the scan.
    }
}

QCoro::Task<QList<StreamingSource>> EndpointManager::refreshSources(bool force)
{
    // Even a forced call does not wait for the running scan; it gets the table as it stands.
    if (_scanning)
        co_return sources();
    // An empty table skips both time checks, since there is nothing to serve in the meantime.
    if (!force && !_table.isEmpty()) {
        const qint64 now = _clock();
        const auto nextRetry = _prefs.getInt(prefkeys::scanNextRetryAt);
        if (nextRetry && now < *nextRetry)
            co_return sources();
        const auto lastScan = _prefs.getInt(prefkeys::scanLastSuccess);
        if (lastScan && now - *lastScan < timing::scanMinimumAge.count())
            co_return sources();
    }

    // Set before the first co_await, where another call could come in. Every way out below has to
    // reset it, or later refreshes would return at the test above without scanning.
    _scanning = true;
    const QStringList lists = effectiveApiLists();
    if (lists.isEmpty()) {
        _scanning = false;
        throw StateError(QStringLiteral("No APIList URL configured"));
    }

    auto state = std::make_shared<ScanState>();
    state->documents.resize(lists.size());
    // A QCoro task starts running when it is called, so the first loop sends all requests and the
    // second only collects them. The wait is about as long as the slowest fetch, not the sum of
    // them.
    std::vector<QCoro::Task<>> fetches;
    fetches.reserve(lists.size());
    for (int i = 0; i < lists.size(); ++i)
        fetches.push_back(_fetchApiList(state, i, lists[i]));
    for (auto &fetch : fetches)
        co_await fetch;

    QList<MutableSource> merged;
    // Holds positions rather than pointers, because appending to merged may move its elements.
    QHash<QString, qsizetype> byId;
    for (const auto &document : std::as_const(state->documents)) {
        for (const auto &entry : document) {
            auto it = byId.constFind(entry.id);
            if (it == byId.constEnd()) {
                it = byId.insert(entry.id, merged.size());
                merged.append(MutableSource{entry.id, entry.name, {}});
            }
            MutableSource &source = merged[*it];
            if (source.name.isEmpty() && !entry.name.isEmpty())
                source.name = entry.name;
            // Sources with the same id are joined across documents: if one lists node N1 and the
            // next lists N1 and N2 for that id, the result is one source with N1 and N2.
            if (!source.hasNode(entry.node.url))
                source.nodes.append(entry.node);
        }
    }

    // One usable document is enough to keep a version mismatch quiet. On this and the next failure
    // _table has not been touched, so the old sources stay available.
    if (merged.isEmpty() && state->foreignVersion) {
        _recordScanFailure();
        _scanning = false;
        throw ApiVersionMismatchException(ApiVersionMismatchException::kClientApiVersion, *state->foreignVersion,
                                          state->foreignServerVersion);
    }
    if (merged.isEmpty()) {
        _recordScanFailure();
        _scanning = false;
        throw StateError(QStringLiteral("All APIList nodes are unavailable or empty"));
    }

    // Replaced only now that there is something to put in its place.
    _table.clear();
    for (const MutableSource &source : merged)
        _table.append(source.freeze());
    try {
        _saveSources();
        // Keeps the selection if the new table still has it; otherwise the first source by name is
        // selected and stored.
        if (!_selectedSourceId || !_find(*_selectedSourceId))
            _setSelected(sources().first().id, true);
        // Cleared even when the selection stays, because its node may be gone from the new table;
        // resolve() sets it again.
        _setCurrentNode(std::nullopt);
        _recordScanSuccess();
    } catch (...) {
        // The table has already changed by now, so listeners are told even though the caller gets
        // the exception.
        _scanning = false;
        emit sourcesChanged();
        throw;
    }
    // Reset before the signal, so that slots see scanning() as false and may start a refresh
    // themselves.
    _scanning = false;
    emit sourcesChanged();
    co_return sources();
}

void EndpointManager::_recordScanFailure()
{
    // A missing or negative count starts over: stored 2 gives 3, while nothing or -4 gives 1. The
    // back-off is worked out from the new count.
    const qint64 count = std::max<qint64>(0, _prefs.getInt(prefkeys::scanFailureCount).value_or(0)) + 1;
    _prefs.setInt(prefkeys::scanFailureCount, count);
    _prefs.setInt(prefkeys::scanNextRetryAt, _clock() + timing::scanBackoff(count).count());
}

void EndpointManager::_recordScanSuccess()
{
    _prefs.setInt(prefkeys::scanLastSuccess, _clock());
    _prefs.setInt(prefkeys::scanFailureCount, 0);
    _prefs.remove(prefkeys::scanNextRetryAt);
}

// Makes the same time checks as refreshSources(false) but without its exception for an empty
// table, so the timer respects the back-off even when there are no sources.
QCoro::Task<> EndpointManager::_maybeAutoRefresh()
{
    if (_scanning)
        co_return;
    const qint64 now = _clock();
    const auto nextRetry = _prefs.getInt(prefkeys::scanNextRetryAt);
    if (nextRetry && now < *nextRetry)
        co_return;
    const auto lastScan = _prefs.getInt(prefkeys::scanLastSuccess);
    if (lastScan && now - *lastScan < timing::scanMinimumAge.count())
        co_return;
    try {
        co_await refreshSources(false);
    } catch (...) {
        // A background refresh that fails changes nothing the user sees; the
        // back-off it recorded spaces out the next attempt.
    }
}

QCoro::Task<> EndpointManager::initialize()
{
    _loadCachedSources();
    const auto stored = _prefs.getString(prefkeys::selectedSource);
    // Nothing is stored here: a fallback made because the cached table lacks the stored id leaves
    // the user's own choice in the preferences.
    if (stored && _find(*stored))
        _setSelected(*stored, false);
    else if (!_table.isEmpty())
        _setSelected(sources().first().id, false);
    else
        _setSelected(std::nullopt, false);

    // Without cached sources the caller waits for the scan and receives its exception. The timer
    // is then not created, and the next resolve() runs initialize() again because the table is
    // still empty.
    if (_table.isEmpty())
        co_await refreshSources(true);
    else
        _maybeAutoRefresh(); // runs on by itself

    // initialize() can run more than once, through resolve(); the test keeps it to one timer.
    if (!_refreshTimer) {
        _refreshTimer = new QTimer(this);
        _refreshTimer->setInterval(timing::scaled(timing::sourceRefreshCheckInterval));
        connect(_refreshTimer, &QTimer::timeout, this, [this] { _maybeAutoRefresh(); });
        _refreshTimer->start();
    }

    if (!_selectedSourceId && !_table.isEmpty())
        _setSelected(sources().first().id, true);
}

// ---- nodes -----------------------------------------------------------------

QCoro::Task<std::optional<ApiNode>> EndpointManager::_probe(QString sourceId, QString url, QString group)
{
    const QString normalized = _normalizeApi(url);
    if (normalized.isEmpty())
        co_return std::nullopt;

    std::optional<QJsonObject> answer;
    QElapsedTimer stopwatch;
    stopwatch.start();
    try {
        const HttpResponse response = co_await _http->get(
            pingAddress(normalized), HttpOptions::within(timing::pingTimeout));
        if (response.status != 200)
            co_return std::nullopt;
        answer = json::parseObject(response.text());
        if (!answer || !isCodeOne(answer->value(QStringLiteral("code"))))
            co_return std::nullopt;
        const auto apiVersion = json::optionalInteger(*answer, QStringLiteral("api_version"));
        // A ping may leave api_version out and still count, whereas an API-list document without
        // it is rejected.
        if (apiVersion && *apiVersion != 1) {
            const QString serverVersion = json::text(*answer, QStringLiteral("server_version")).trimmed();
            throw ApiVersionMismatchException(ApiVersionMismatchException::kClientApiVersion, *apiVersion,
                                              serverVersion.isEmpty() ? std::nullopt
                                                                      : std::optional<QString>(serverVersion));
        }
    } catch (const ApiVersionMismatchException &) {
        // Must come before the catch-all, which turns every other failure into no node.
        throw;
    } catch (...) {
        co_return std::nullopt;
    }
    const QString answeredSource = json::text(*answer, QStringLiteral("source")).trimmed();
    // A node that names no source is accepted; one that names a different source works but serves
    // the wrong catalogue.
    if (!answeredSource.isEmpty() && answeredSource != sourceId)
        co_return std::nullopt;
    // Carries the normalized address and the time from before the request until the answer was
    // parsed and checked.
    co_return ApiNode{group, normalized, stopwatch.elapsed()};
}

QCoro::Task<> EndpointManager::_probeInto(std::shared_ptr<PickState> state, QString sourceId, ApiNode node)
{
    try {
        const auto answered = co_await _probe(sourceId, node.url, node.group);
        if (answered)
            state->answered.append(*answered);
    } catch (...) {
        // Kept instead of thrown, so that the caller can still await the remaining pings.
        if (!state->mismatch)
            state->mismatch = std::current_exception();
    }
}

QCoro::Task<std::optional<ApiNode>> EndpointManager::_pickFastest(QString sourceId, QList<ApiNode> nodes)
{
    QStringList order;
    QHash<QString, ApiNode> byUrl;
    for (const ApiNode &node : nodes) {
        const QString key = _normalizeApi(node.url);
        if (!byUrl.contains(key))
            order << key;
        // A repeated address keeps its first place in the order but takes the later node's data,
        // and is pinged once.
        byUrl.insert(key, node);
    }

    auto state = std::make_shared<PickState>();
    std::vector<QCoro::Task<>> pings;
    pings.reserve(order.size());
    for (const QString &key : order)
        pings.push_back(_probeInto(state, sourceId, byUrl.value(key)));
    for (auto &ping : pings)
        co_await ping;

    // A version mismatch from any node outweighs the nodes that answered properly.
    if (state->mismatch)
        std::rethrow_exception(state->mismatch);
    if (state->answered.isEmpty())
        co_return std::nullopt;
    // With equal times the node that finished first stays in front: of 40, 25 and 25 ms, the
    // earlier of the two 25s wins.
    std::stable_sort(state->answered.begin(), state->answered.end(),
                     [](const ApiNode &a, const ApiNode &b) { return a.latencyMs < b.latencyMs; });
    co_return state->answered.first();
}

QString EndpointManager::_saveWorking(const QString &id, const QString &url)
{
    const QString normalized = _normalizeApi(url);
    // Stored under the id that was resolved, whichever source is selected by now.
    _prefs.setString(prefkeys::lastWorkingNodePrefix + id, normalized);
    // A resolve that finishes after the user switched sources must not point
    // the new source's requests at the old source's node.
    if (_selectedSourceId == id)
        _setCurrentNode(normalized);
    return normalized;
}

QCoro::Task<QString> EndpointManager::resolve()
{
    if (_table.isEmpty())
        co_await initialize();
    if (!_selectedSourceId)
        throw StateError(QStringLiteral("No source selected"));
    // Copied, because the selection may change during the awaits below.
    const QString id = *_selectedSourceId;
    const StreamingSource *source = _find(id);
    if (!source || source->nodes.isEmpty())
        throw StateError(QStringLiteral("Selected source has no API nodes"));
    // Copied for the same reason: a refresh during an await would leave source dangling.
    QList<ApiNode> nodes = source->nodes;

    std::optional<ApiNode> winner;
    QStringList tried;
    // The manual node goes first, then the one that worked last. If both hold the same address it
    // is probed once.
    const QStringList candidateKeys = QStringList() << prefkeys::manualNodePrefix + id
                                                    << prefkeys::lastWorkingNodePrefix + id;
    for (const QString &key : candidateKeys) {
        const QString stored = _prefs.getString(key).value_or(QString());
        if (stored.isEmpty() || tried.contains(stored))
            continue;
        tried << stored;
        winner = co_await _probe(id, stored);
        if (winner)
            break;
    }
    if (!winner)
        winner = co_await _pickFastest(id, nodes);
    if (!winner) {
        // The last resort, for nodes that have moved. If the scan itself throws, that exception
        // reaches the caller in place of the one below.
        co_await refreshSources(true);
        // Looked up again because the scan rebuilt the table and may have dropped this source.
        if (const StreamingSource *fresh = _find(id))
            winner = co_await _pickFastest(id, fresh->nodes);
    }
    if (!winner)
        throw StateError(QStringLiteral("All nodes for source %1 are unavailable").arg(id));
    co_return _saveWorking(id, winner->url);
}

QCoro::Task<> EndpointManager::failover()
{
    _setCurrentNode(std::nullopt);
    // Forgotten so that resolve() does not go straight back to the failing node. A manual node is
    // kept and is still tried first.
    if (_selectedSourceId)
        _prefs.remove(prefkeys::lastWorkingNodePrefix + *_selectedSourceId);
    co_await resolve();
}

QCoro::Task<> EndpointManager::selectSource(QString id)
{
    if (!_find(id))
        throw StateError(QStringLiteral("Unknown source: ") + id);
    // Cleared before the selection changes, so slots of selectionChanged() never see the old
    // source's node. The choice is stored before resolve() runs and remains if that throws.
    _setCurrentNode(std::nullopt);
    _setSelected(id, true);
    co_await resolve();
}

std::optional<QString> EndpointManager::manualNode(const QString &id) const
{
    const auto stored = _prefs.getString(prefkeys::manualNodePrefix + id);
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return stored;
}

void EndpointManager::setManualNode(const QString &id, const QString &url)
{
    const QString normalized = _normalizeApi(url);
    // Blank text removes the manual node. No probe is made here; a bad address shows only when
    // resolve() tries it.
    if (normalized.isEmpty())
        _prefs.remove(prefkeys::manualNodePrefix + id);
    else
        _prefs.setString(prefkeys::manualNodePrefix + id, normalized);
    if (_selectedSourceId == id)
        _setCurrentNode(std::nullopt);
}

// ---- recovery codes and discovery -------------------------------------------

QCoro::Task<QList<StreamingSource>> EndpointManager::discoverServices()
{
    co_return co_await refreshSources(true);
}

QCoro::Task<bool> EndpointManager::_checkRecoveryList(QString url)
{
    try {
        const HttpResponse response = co_await _http->get(QUrl(url), HttpOptions::within(timing::recoveryCheckTimeout));
        if (response.status != 200)
            co_return false;
        const auto doc = json::parseObject(response.text());
        if (!doc || !isCodeOne(doc->value(QStringLiteral("code"))))
            co_return false;
        const auto apiVersion = json::optionalInteger(*doc, QStringLiteral("api_version"));
        if (!apiVersion || *apiVersion != 1)
            co_return false;
        if (!isAcceptedGroup(json::text(*doc, QStringLiteral("group")).trimmed().toLower()))
            co_return false;
        // The entries are not examined, so an empty sources array passes too.
        co_return doc->value(QStringLiteral("sources")).isArray();
    } catch (...) {
        co_return false;
    }
}

// A code is the prefix followed by URL-safe Base64 of a UTF-8 JSON object with v, type and
// api_list. Nothing is stored until the code has been read and one of its lists has answered
// properly.
QCoro::Task<> EndpointManager::importRecoveryCode(QString code)
{
    static const QString prefix = QStringLiteral("STR1:");
    const QString trimmed = code.trimmed();
    if (!trimmed.startsWith(prefix))
        throw FormatError(QStringLiteral("恢复码前缀错误"));
    QByteArray payload = trimmed.mid(prefix.size()).trimmed().toLatin1();
    // Codes may come without padding: 10 characters get two '=' to reach 12.
    while (payload.size() % 4 != 0)
        payload.append('=');

    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    std::optional<QJsonObject> object;
    // The original text is tested as well, because toLatin1() cannot represent every character and
    // the payload alone might hide a foreign one.
    if (decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok
        && !trimmed.mid(prefix.size()).trimmed().contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9_\\-=]")))) {
        // Stateless makes a sequence cut off at the end an error instead of keeping it for a
        // further call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        // The conversion to QString is what runs the decoder, so hasError() can only be asked
        // afterwards.
        const QString text = utf8.decode(decoded.decoded);
        if (!utf8.hasError())
            object = json::parseObject(text);
    }
    if (!object)
        throw FormatError(QStringLiteral("恢复码无法解码"));

    const auto version = json::optionalInteger(*object, QStringLiteral("v"));
    const QJsonValue v = object->value(QStringLiteral("v"));
    // The number itself is compared, so 1.5 and the string "1" are refused whatever
    // optionalInteger() makes of them.
    if (!version || v.toDouble() != 1.0 || object->value(QStringLiteral("type")) != QStringLiteral("streaming_apilist"))
        throw FormatError(QStringLiteral("恢复码数据格式错误"));

    const QJsonValue list = object->value(QStringLiteral("api_list"));
    if (!list.isArray() || list.toArray().isEmpty())
        throw FormatError(QStringLiteral("恢复码没有 APIList"));

    QStringList addresses;
    for (const QJsonValue &item : list.toArray()) {
        const QString normalized = _normalizeDirectory(json::textOf(item));
        // Unusable and repeated addresses are dropped quietly; the import fails only if none is
        // left.
        if (!normalized.isEmpty() && web::parse(normalized) && !addresses.contains(normalized))
            addresses << normalized;
    }
    if (addresses.isEmpty())
        throw FormatError(QStringLiteral("恢复码 URL 无效"));

    bool anyPassed = false;
    for (const QString &address : std::as_const(addresses)) {
        // One working list is enough, and checking stops there. All the addresses are stored
        // below, including those that failed or were not checked.
        if (co_await _checkRecoveryList(address)) {
            anyPassed = true;
            break;
        }
    }
    if (!anyPassed)
        throw StateError(QStringLiteral("恢复码中的 APIList 均不可用"));

    // Replaces any earlier recovery lists. It has to precede the refresh, which reads them through
    // effectiveApiLists(), and it stays in force if that refresh throws.
    _prefs.setStringList(prefkeys::recoveryApiLists, addresses);
    co_await refreshSources(true);
}
