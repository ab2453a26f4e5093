#pragma once

#include "core/build_config.h"
#include "core/life_guard.h"
#include "core/timing.h"
#include "models/source.h"
#include "services/catalogue/api_list_scan.h"
#include "services/catalogue/node_picker.h"
#include "services/catalogue/source_table_store.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcorotask.h>

class HttpClient;
class PreferencesStore;
class QTimer;

// Decides which catalogue node the client talks to: keeps the table of
// sources the API-list scans produce, and picks, remembers and fails over the
// working node of the selected source.
class EndpointManager : public QObject
{
    Q_OBJECT
public:
    explicit EndpointManager(PreferencesStore &preferences,
                             timing::Clock clock = timing::systemClock(),
                             QStringList builtinApiLists = BuildConfig::builtinApiLists(),
                             QObject *parent = nullptr);
    ~EndpointManager() override;

    PreferencesStore &preferences() const { return _prefs; }

    QCoro::Task<> initialize();
    QCoro::Task<QString> resolve();
    // The working node of any source, the selected one or another, picked
    // as resolve() picks it; the selection stays as it is.
    QCoro::Task<QString> resolveSource(QString id);
    // A node of this source misbehaved: the next resolve picks afresh.
    void forgetWorkingNode(const QString &id);
    // Runs initialize() and resolve() now, before the first screen exists,
    // so that the network work of a start overlaps with building the window.
    void beginStartUp();
    // initialize() then resolve(); the first call after beginStartUp() takes
    // over that run (waiting for it, or throwing what it threw) instead of
    // starting another.
    QCoro::Task<> startUp();
    QCoro::Task<> failover();
    QCoro::Task<QList<StreamingSource>> refreshSources(bool force);
    QCoro::Task<> selectSource(QString id);
    std::optional<QString> manualNode(const QString &id) const;
    void setManualNode(const QString &id, const QString &url);
    QStringList effectiveApiLists() const;

    // Recovery codes and discovery.
    QCoro::Task<QList<StreamingSource>> discoverServices();
    QCoro::Task<> importRecoveryCode(QString code);

    // The table's sources sorted by name (code-unit order, stable).
    QList<StreamingSource> sources() const;
    std::optional<StreamingSource> selectedSource() const;
    // Whether the table knows a source of this id: catalogue records often
    // name an upstream site in their "source" field, not one of ours.
    bool hasSource(const QString &id) const { return _find(id) != nullptr; }
    QList<ApiNode> selectedNodes() const;
    const std::optional<QString> &selectedSourceId() const { return _selectedSourceId; }
    const std::optional<QString> &currentNodeUrl() const { return _currentNodeUrl; }
    bool scanning() const { return _scanning; }
    // The latest ping of a node: milliseconds, -1 for no working answer,
    // nothing when it was not pinged in this run.
    std::optional<qint64> latestPing(const QString &url) const { return _picker.latestPing(url); }
    bool autoRefreshRunning() const;

signals:
    void sourcesChanged();
    void selectionChanged();
    void currentNodeChanged();
    // New ping results: after each resolve, and as pings that answer after
    // the choice arrive.
    void nodeHealthChanged();

private:
    void _loadCachedSources();
    QCoro::Task<> _maybeAutoRefresh();
    QString _saveWorking(const QString &id, const QString &url);
    void _setCurrentNode(std::optional<QString> url);
    void _setSelected(std::optional<QString> id, bool store);
    const StreamingSource *_find(const QString &id) const;

    QCoro::Task<> _initializeAndResolve();
    // The pinned node, the last working one or the fastest of the source;
    // with refreshWhenNoneWorks, the lists are scanned again when none works.
    QCoro::Task<std::optional<QString>> _pickNode(QString id, bool refreshWhenNoneWorks);

    PreferencesStore &_prefs;
    timing::Clock _clock;
    // One HTTP client for the scan, the pings and the recovery check.
    std::unique_ptr<HttpClient> _http;
    SourceTableStore _store;
    ApiListScan _scan;
    NodePicker _picker;
    QList<StreamingSource> _table; // insertion order
    std::optional<QString> _selectedSourceId;
    std::optional<QString> _currentNodeUrl;
    QTimer *_refreshTimer = nullptr;
    bool _scanning = false;
    std::optional<QCoro::Task<>> _earlyStart;
    LifeGuard _life;
};
