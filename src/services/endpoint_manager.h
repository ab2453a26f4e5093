#pragma once

#include "core/build_config.h"
#include "core/timing.h"
#include "models/source.h"

#include <QObject>
#include <QStringList>
#include <optional>
#include <qcorotask.h>

class HttpClient;
class PreferencesStore;
class QTimer;

namespace prefkeys {
inline const QString sources = QStringLiteral("streaming.sources.v3");
inline const QString selectedSource = QStringLiteral("streaming.selected_source.v3");
inline const QString manualNodePrefix = QStringLiteral("streaming.manual_node.v3.");
inline const QString lastWorkingNodePrefix = QStringLiteral("streaming.last_working_node.v3.");
inline const QString scanFailureCount = QStringLiteral("streaming.apilist.failure_count.v1");
inline const QString scanNextRetryAt = QStringLiteral("streaming.apilist.next_retry_at.v1");
inline const QString scanLastSuccess = QStringLiteral("streaming.apilist.last_scan.v1");
inline const QString recoveryApiLists = QStringLiteral("streaming.recovery_api_lists.v1");
} // namespace prefkeys

// Decides which catalogue node the client talks to: merges the API-list
// documents into a table of sources, keeps it in the preferences store, and
// picks, remembers and fails over the working node of the selected source.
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
    QList<ApiNode> selectedNodes() const;
    const std::optional<QString> &selectedSourceId() const { return _selectedSourceId; }
    const std::optional<QString> &currentNodeUrl() const { return _currentNodeUrl; }
    bool scanning() const { return _scanning; }
    bool autoRefreshRunning() const;

    static QString _normalizeApi(const QString &text);
    static QString _normalizeDirectory(const QString &text);
    static bool isAcceptedGroup(const QString &group);

    // Pings one node; no node unless it answers as a working node of that
    // source. Throws only ApiVersionMismatchException.
    QCoro::Task<std::optional<ApiNode>> _probe(QString sourceId, QString url, QString group = {});
    // Pings every node at once and returns the fastest that answered.
    QCoro::Task<std::optional<ApiNode>> _pickFastest(QString sourceId, QList<ApiNode> nodes);

signals:
    void sourcesChanged();
    void selectionChanged();
    void currentNodeChanged();

private:
    struct ScanState;
    struct PickState;

    void _loadCachedSources();
    void _saveSources();
    QCoro::Task<> _maybeAutoRefresh();
    void _recordScanFailure();
    void _recordScanSuccess();
    QString _saveWorking(const QString &id, const QString &url);
    QStringList _recoveryLists() const;
    QCoro::Task<> _fetchApiList(std::shared_ptr<ScanState> state, int index, QString url);
    QCoro::Task<> _probeInto(std::shared_ptr<PickState> state, QString sourceId, ApiNode node);
    QCoro::Task<bool> _checkRecoveryList(QString url);
    void _setCurrentNode(std::optional<QString> url);
    void _setSelected(std::optional<QString> id, bool store);
    const StreamingSource *_find(const QString &id) const;

    PreferencesStore &_prefs;
    timing::Clock _clock;
    QStringList _builtinApiLists;
    std::unique_ptr<HttpClient> _http;
    QList<StreamingSource> _table; // insertion order
    std::optional<QString> _selectedSourceId;
    std::optional<QString> _currentNodeUrl;
    QTimer *_refreshTimer = nullptr;
    bool _scanning = false;
};
