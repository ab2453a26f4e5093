#pragma once

#include "core/life_guard.h"
#include "services/cache_maintenance_service.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include <qqmlintegration.h>

class AdService;
class EndpointManager;
class PreferencesStore;
class UpdateNotice;
class UrlOpener;

// The settings destination: the status line and its busy flag, the nine
// tiles, the runtime configuration the tiles open, the node choice, recovery
// codes, service discovery and cache cleaning.
class SettingsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the home screen")
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY statusChanged)
    Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY versionLabelChanged)
    Q_PROPERTY(QString supportUrl READ supportUrl NOTIFY runtimeConfigChanged)
    Q_PROPERTY(QStringList releasePages READ releasePages NOTIFY runtimeConfigChanged)
    Q_PROPERTY(QVariantList tiles READ tiles CONSTANT)
    Q_PROPERTY(QVariantMap tileEnabled READ tileEnabled NOTIFY tilesChanged)
    Q_PROPERTY(QVariantList nodeEntries READ nodeEntries NOTIFY nodesChanged)
    Q_PROPERTY(int currentNodeEntry READ currentNodeEntry NOTIFY nodesChanged)
    Q_PROPERTY(UpdateNotice *updateNotice READ updateNotice CONSTANT)
    Q_PROPERTY(bool autoPlayNext READ autoPlayNext WRITE setAutoPlayNext NOTIFY autoPlayNextChanged)
    Q_PROPERTY(bool recovering READ recovering NOTIFY recoveringChanged)
public:
    // What the settings need from the screen that owns them.
    struct Catalogue
    {
        std::function<bool()> loading;
        std::function<void(bool)> setLoading;
        std::function<QCoro::Task<>()> reloadIndex;
        std::function<QCoro::Task<>()> reloadCategories;
        std::function<QCoro::Task<>()> restart;
    };

    SettingsState(UpdateNotice &notice, QObject *parent = nullptr);
    ~SettingsState() override;

    QString status() const { return _status; }
    bool busy() const { return _busy; }
    QString versionLabel() const { return _versionLabel; }
    QString supportUrl() const { return _support.trimmed(); }
    QStringList releasePages() const { return _pages; }
    QVariantList tiles() const;
    QVariantMap tileEnabled() const;
    QVariantList nodeEntries() const;
    int currentNodeEntry() const;
    UpdateNotice *updateNotice() const { return &_notice; }
    // A recovery code is being imported.
    bool recovering() const { return _recovering; }
    // "澄舟 " and the program's own version.
    Q_INVOKABLE QString applicationTitle() const;
    const std::optional<QString> &manualNode() const { return _manualNode; }
    // "自动播放下一集": on unless turned off.
    bool autoPlayNext() const;
    void setAutoPlayNext(bool on);

    // The services arrive once, before the first action.
    void attach(PreferencesStore &prefs, EndpointManager &endpoints, AdService &ads, UrlOpener &opener,
                Catalogue catalogue);

    // The manual node of the selected source, as stored.
    void reloadManualNode();
    // The settings destination was opened: fresh configuration and version.
    void refresh();
    void setImageCaches(CacheMaintenanceService::ImageCaches caches) { _imageCaches = std::move(caches); }


    Q_INVOKABLE void selectNode(int index);
    Q_INVOKABLE void discoverAvailableServices() { _discoverAvailableServices(); }
    Q_INVOKABLE void clearNonCoreCache() { _clearNonCoreCache(); }
    Q_INVOKABLE void importRecoveryCode(const QString &code);
    Q_INVOKABLE void openExternal(const QString &address);

signals:
    void autoPlayNextChanged();
    void statusChanged();
    void versionLabelChanged();
    void runtimeConfigChanged();
    void tilesChanged();
    void nodesChanged();
    void recoveryFinished(bool ok);
    void recoveringChanged();

private:
    // The asynchronous operations and choices behind the invokables.
    QCoro::Task<> _selectNode(int index);
    QCoro::Task<> _discoverAvailableServices();
    QCoro::Task<> _clearNonCoreCache();
    QCoro::Task<bool> _importRecoveryCode(QString code);
    void setRecovering(bool on);
    void loadRuntimeConfig();
    void setStatus(const QString &status);
    void setVersionLabel();
    // Runs one long settings action: busy with its status text while it runs,
    // then the text it returns, or the failure text. Refused while another runs.
    QCoro::Task<> runBusy(QString working, std::function<QCoro::Task<QString>()> work, QString failed);
    void onChecked(bool succeeded);

    LifeGuard _life;
    bool attached() const { return _endpoints != nullptr; }

    PreferencesStore *_prefs = nullptr;
    EndpointManager *_endpoints = nullptr;
    AdService *_ads = nullptr;
    UrlOpener *_opener = nullptr;
    UpdateNotice &_notice;
    Catalogue _catalogue;
    CacheMaintenanceService::ImageCaches _imageCaches;
    QString _status = QStringLiteral("服务正常");
    bool _busy = false;
    bool _recovering = false;
    QString _versionLabel = QStringLiteral("澄舟");
    QString _support;
    QStringList _pages;
    std::optional<QString> _manualNode;
};
