/*
 * Scans replace the table of sources, a selection points into it by id, and resolving asks the
 * nodes of that source until one works, which is then stored and made current. Start-up shows the
 * cached table first and refreshes it in the background, or waits for a scan when there is none.
 * Since other calls can run during every co_await, the coroutines look the source up again by id,
 * compare the selection afterwards and use a life token to notice that the manager is gone.
 * Setters emit only on real changes, so listeners can react to each signal.
 */
#include "services/catalogue/endpoint_manager.h"

#include "core/errors.h"
#include "core/http_client.h"
#include "core/preferences_store.h"
#include "models/api_envelope.h"
#include "services/catalogue/node_address.h"
#include "services/catalogue/recovery_code.h"

#include <QTimer>
#include <algorithm>

// Members are built in the order of their declaration: the HTTP client has to exist before the
// scan and the picker take references to it, and the clock is copied before the parameter is moved
// into the scan.
EndpointManager::EndpointManager(PreferencesStore &preferences, timing::Clock clock, QStringList builtinApiLists,
                                 QObject *parent)
    : QObject(parent)
    , _prefs(preferences)
    , _clock(clock)
    , _http(std::make_unique<HttpClient>())
    , _store(preferences)
    , _scan(preferences, std::move(clock), std::move(builtinApiLists), *_http)
    , _picker(*_http)
{
    // Pings that answer after the choice still show in the node list.
    _picker.setRecorded([this] { emit nodeHealthChanged(); });
}

EndpointManager::~EndpointManager()
{
    // Requests still running end here, while every member is still there:
    // their coroutines see the manager gone and stop.
    _life.end();
    // The callback captures this manager, so it is removed before the abort; a ping that ends
    // because of the abort then emits nothing.
    _picker.setRecorded({});
    _http->abortAll();
}

bool EndpointManager::autoRefreshRunning() const
{
    return _refreshTimer && _refreshTimer->isActive();
}

// Sorting works on a copy and leaves the table in insertion order. The first element of this
// result is also the default selection.
QList<StreamingSource> EndpointManager::sources() const
{
    QList<StreamingSource> sorted = _table;
    std::stable_sort(sorted.begin(), sorted.end(), [](const StreamingSource &a, const StreamingSource &b) {
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    return sorted;
}

// The pointer leads into the table, which a scan clears and refills, so it must not be kept across
// a co_await.
const StreamingSource *EndpointManager::_find(const QString &id) const
{
    for (const StreamingSource &source : _table) {
        if (source.id == id)
            return &source;
    }
    return nullptr;
}

// An id can be selected while the table has no such source; that gives nothing, just as no
// selection does.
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
    _currentNodeUrl = std::move(url);
    emit currentNodeChanged();
}

void EndpointManager::_setSelected(std::optional<QString> id, bool store)
{
    // Written before the comparison, so choosing the source already selected still stores it.
    // Restoring a selection passes false, and an empty selection is never written.
    if (store && id)
        _store.setSelectedSourceId(*id);
    if (_selectedSourceId == id)
        return;
    _selectedSourceId = std::move(id);
    emit selectionChanged();
}

void EndpointManager::_loadCachedSources()
{
    auto stored = _store.load();
    if (!stored)
        return;
    _table = std::move(*stored);
    emit sourcesChanged();
}

// ---- scan ----------------------------------------------------------------

QStringList EndpointManager::effectiveApiLists() const
{
    return _scan.effectiveApiLists();
}

// Replaces the table only after at least one source has arrived; a scan that brings none records a
// failure, throws and leaves the old table in use. A call that finds a scan running does not wait
// for it but gets the table as it stands.
QCoro::Task<QList<StreamingSource>> EndpointManager::refreshSources(bool force)
{
    if (_scanning)
        co_return sources();
    // An empty table overrides the spacing of scans, since there is nothing to fall back on.
    if (!force && !_table.isEmpty() && !_scan.scanDue(_clock()))
        co_return sources();

    _scanning = true;
    // Every way out of the scan ends it, a failed write of the store included:
    // a flag left standing would silently refuse every later scan.
    struct EndScan
    {
        bool &scanning;
        ~EndScan() { scanning = false; }
    } endScan{_scanning};
    const QStringList lists = _scan.effectiveApiLists();
    if (lists.isEmpty())
        throw StateError(QStringLiteral("No APIList URL configured"), FailureKind::NoApiListConfigured);

    const auto alive = _life.token();
    const ApiListScan::Result result = co_await _scan.fetch(lists);
    if (!alive)
        co_return {};

    // A version mismatch is reported only when no document brought a source; one usable document
    // outweighs the others.
    if (result.sources.isEmpty() && result.foreignApiVersion) {
        _scan.recordFailure();
        throw apiVersionMismatch(*result.foreignApiVersion, result.foreignServerVersion.value_or(QString()));
    }
    if (result.sources.isEmpty()) {
        _scan.recordFailure();
        throw StateError(QStringLiteral("All APIList nodes are unavailable or empty"), FailureKind::ApiListsUnavailable);
    }

    _table.clear();
    for (const MutableSource &source : result.sources)
        _table.append(source.freeze());
    try {
        _store.save(sources());
        // The selection survives if its id is still in the new table, otherwise the first source
        // by name takes over and is stored.
        if (!_selectedSourceId || !_find(*_selectedSourceId))
            _setSelected(sources().first().id, true);
        // The chosen node may be missing from the new table, so the next resolve has to pick
        // again.
        _setCurrentNode(std::nullopt);
        // Comes last, so a save that throws does not count as a successful scan.
        _scan.recordSuccess();
    } catch (...) {
        _scanning = false;
        emit sourcesChanged();
        throw;
    }
    // Cleared by hand before the signal, because the guard acts only on leaving the function and
    // listeners would still see scanning() as true.
    _scanning = false;
    emit sourcesChanged();
    co_return sources();
}

QCoro::Task<> EndpointManager::_maybeAutoRefresh()
{
    // The due check is repeated here because refreshSources skips it for an empty table; a timer
    // tick must respect the back-off even then.
    if (_scanning || !_scan.scanDue(_clock()))
        co_return;
    try {
        co_await refreshSources(false);
    } catch (...) {
        // A background refresh that fails changes nothing the user sees; the
        // back-off it recorded spaces out the next attempt.
    }
}

// Selects before any network work, so a cached table is usable at once. If the table is empty and
// the forced scan throws, the exception leaves before the timer is made; resolve() calls this
// again as long as the table stays empty.
QCoro::Task<> EndpointManager::initialize()
{
    _loadCachedSources();
    const auto stored = _store.selectedSourceId();
    if (stored && _find(*stored))
        _setSelected(*stored, false);
    else if (!_table.isEmpty())
        _setSelected(sources().first().id, false);
    else
        _setSelected(std::nullopt, false);

    const auto alive = _life.token();
    if (_table.isEmpty())
        co_await refreshSources(true);
    else
        _maybeAutoRefresh(); // runs on by itself
    if (!alive)
        co_return;

    // Guarded because this can run more than once. A tick only asks whether a scan is due, so the
    // interval sets how often that is checked, not how often lists are fetched.
    if (!_refreshTimer) {
        _refreshTimer = new QTimer(this);
        _refreshTimer->setInterval(timing::scaled(timing::sourceRefreshCheckInterval));
        connect(_refreshTimer, &QTimer::timeout, this, [this] { _maybeAutoRefresh(); });
        _refreshTimer->start();
    }

    if (!_selectedSourceId && !_table.isEmpty())
        _setSelected(sources().first().id, true);
}

QCoro::Task<> EndpointManager::_initializeAndResolve()
{
    const auto alive = _life.token();
    co_await initialize();
    if (alive)
        co_await resolve();
}

// The task starts running here and is kept, so its outcome, an exception included, waits for
// startUp(). Calling this again while it is kept starts nothing.
void EndpointManager::beginStartUp()
{
    if (!_earlyStart)
        _earlyStart.emplace(_initializeAndResolve());
}

QCoro::Task<> EndpointManager::startUp()
{
    if (_earlyStart) {
        // Moved out and reset before the wait, so a later call makes a run of its own instead of
        // awaiting a used task.
        QCoro::Task<> early = std::move(*_earlyStart);
        _earlyStart.reset();
        co_await early;
        co_return;
    }
    co_await _initializeAndResolve();
}

// ---- nodes -----------------------------------------------------------------

QString EndpointManager::_saveWorking(const QString &id, const QString &url)
{
    const QString normalized = nodeaddress::normalizeApi(url);
    // Stored under its source even when the selection has moved on, so it is tried early when that
    // source is next picked.
    _store.setLastWorkingNode(id, normalized);
    // A resolve that finishes after the user switched sources must not point
    // the new source's requests at the old source's node.
    if (_selectedSourceId == id)
        _setCurrentNode(normalized);
    return normalized;
}

// Tries remembered addresses one by one, then lets the picker compare the source's nodes, and
// last, if allowed, scans the lists and compares once more. Gives nothing when no node works or
// the manager is gone; an exception from the scan passes through to the caller.
QCoro::Task<std::optional<QString>> EndpointManager::_pickNode(QString id, bool refreshWhenNoneWorks)
{
    const auto alive = _life.token();
    const StreamingSource *source = _find(id);
    if (!source || source->nodes.isEmpty())
        throw StateError(QStringLiteral("Source ") + id + QStringLiteral(" has no API nodes"), FailureKind::NoApiNodes);
    // Copied because the probes below suspend, and a scan finishing meanwhile would replace the
    // table.
    QList<ApiNode> nodes = source->nodes;

    std::optional<ApiNode> winner;
    // When the pinned node is also the last one that worked, it is probed once, not twice.
    QStringList tried;
    // The pinned node first, then the one that worked last time.
    const QStringList candidates = QStringList() << _store.manualNode(id) << _store.lastWorkingNode(id);
    for (const QString &stored : candidates) {
        if (stored.isEmpty() || tried.contains(stored))
            continue;
        tried << stored;
        winner = co_await _picker.probe(id, stored);
        if (!alive)
            co_return std::nullopt;
        if (winner)
            break;
    }
    if (!winner)
        winner = co_await _picker.pickFastest(id, nodes);
    if (!alive)
        co_return std::nullopt;
    if (!winner && refreshWhenNoneWorks) {
        co_await refreshSources(true);
        if (!alive)
            co_return std::nullopt;
        // Looked up again because the scan rebuilt the table, and the source may have vanished
        // from it.
        if (const StreamingSource *fresh = _find(id))
            winner = co_await _picker.pickFastest(id, fresh->nodes);
        if (!alive)
            co_return std::nullopt;
    }
    const std::optional<QString> working =
        winner ? std::optional<QString>(_saveWorking(id, winner->url)) : std::nullopt;
    emit nodeHealthChanged();
    co_return working;
}

// Asks the nodes even when one is current, unlike resolveSource(), which returns the current node
// of the selected source without a request.
QCoro::Task<QString> EndpointManager::resolve()
{
    const auto alive = _life.token();
    if (_table.isEmpty())
        co_await initialize();
    if (!alive)
        co_return QString();
    if (!_selectedSourceId)
        throw StateError(QStringLiteral("No source selected"), FailureKind::NoSourceSelected);
    const QString id = *_selectedSourceId;
    const StreamingSource *source = _find(id);
    if (!source || source->nodes.isEmpty())
        throw StateError(QStringLiteral("Selected source has no API nodes"), FailureKind::NoApiNodes);
    const std::optional<QString> working = co_await _pickNode(id, true);
    if (!alive)
        co_return QString();
    // The user switched sources while this ran: the caller wants a node of the
    // source selected now, never one of the source it started with.
    if (_selectedSourceId != id)
        co_return co_await resolve();
    // Tested after the selection, so the failure of a source the user has already left is not
    // reported.
    if (!working)
        throw StateError(QStringLiteral("All nodes for source ") + id + QStringLiteral(" are unavailable"),
                         FailureKind::NodesUnavailable);
    co_return *working;
}

QCoro::Task<QString> EndpointManager::resolveSource(QString id)
{
    const auto alive = _life.token();
    if (_table.isEmpty())
        co_await initialize();
    if (!alive)
        co_return QString();
    // Through a local (coroutine rule 3).
    if (_selectedSourceId == id && _currentNodeUrl) {
        const QString current = *_currentNodeUrl;
        co_return current;
    }
    // Another source's nodes are only asked: the lists are not scanned again
    // for a source nobody selected.
    const std::optional<QString> working = co_await _pickNode(id, _selectedSourceId == id);
    if (!alive)
        co_return QString();
    if (!working)
        throw StateError(QStringLiteral("All nodes for source ") + id + QStringLiteral(" are unavailable"),
                         FailureKind::NodesUnavailable);
    co_return *working;
}

// Leaves a pinned node in place, so that one is still probed first at the next pick.
void EndpointManager::forgetWorkingNode(const QString &id)
{
    _store.forgetLastWorkingNode(id);
    if (_selectedSourceId == id)
        _setCurrentNode(std::nullopt);
}

QCoro::Task<> EndpointManager::failover()
{
    _setCurrentNode(std::nullopt);
    if (_selectedSourceId)
        _store.forgetLastWorkingNode(*_selectedSourceId);
    co_await resolve();
}

QCoro::Task<> EndpointManager::selectSource(QString id)
{
    // Refused before anything changes, so an unknown id leaves the selection and the current node
    // intact.
    if (!_find(id))
        throw StateError(QStringLiteral("Unknown source: ") + id, FailureKind::NoApiNodes);
    // Cleared before the selection changes, so listeners to that change never see the new source
    // paired with the old one's node.
    _setCurrentNode(std::nullopt);
    _setSelected(id, true);
    co_await resolve();
}

std::optional<QString> EndpointManager::manualNode(const QString &id) const
{
    const QString stored = _store.manualNode(id);
    if (stored.isEmpty())
        return std::nullopt;
    return stored;
}

void EndpointManager::setManualNode(const QString &id, const QString &url)
{
    const QString normalized = nodeaddress::normalizeApi(url);
    // Blank text removes the pin. No node is asked here; clearing the current node makes the next
    // resolve take the change into account.
    if (normalized.isEmpty())
        _store.clearManualNode(id);
    else
        _store.setManualNode(id, normalized);
    if (_selectedSourceId == id)
        _setCurrentNode(std::nullopt);
}

// ---- recovery codes and discovery -------------------------------------------

QCoro::Task<QList<StreamingSource>> EndpointManager::discoverServices()
{
    co_return co_await refreshSources(true);
}

// Nothing is stored until one address has passed, so a useless code leaves the earlier recovery
// list intact. With three addresses of which the second answers, the third is not asked, yet all
// three are stored.
QCoro::Task<> EndpointManager::importRecoveryCode(QString code)
{
    const RecoveryCode parsed = RecoveryCode::parse(code);

    // One after the other: the first address that answers is enough.
    bool anyPassed = false;
    for (const QString &address : parsed.apiLists) {
        if (co_await _scan.servesDocument(address)) {
            anyPassed = true;
            break;
        }
    }
    if (!anyPassed)
        throw StateError(QStringLiteral("恢复码中的 APIList 均不可用"));

    // Stored before the scan, which reads the recovery list when it begins.
    _scan.setRecoveryApiLists(parsed.apiLists);
    co_await refreshSources(true);
}
