/*
 * Holds everything a home view displays and turns the view's input into coroutine calls. Every
 * property except api and grid reports through the same changed() signal, so one emission makes
 * all their bindings read again. Most getters just return a member, or a neutral value where an
 * optional is unset. Many invokables are thin wrappers that start a coroutine and return at once,
 * so results reach the view through the stored state and not through the call. Requests that
 * concern other screens, such as opening a detail page or a search, are declared as signals.
 */
#pragma once

#include "models/video.h"
#include "screens/video_grid_model.h"
#include "services/ads/ad_service.h"
#include "services/cache_maintenance_service.h"
#include "services/version_service.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include <qqmlintegration.h>

#include "services/streaming_api.h"
class EndpointManager;

// State of the home screen: start-up, the source bar, the catalogue (index or
// one category page by page), the destinations and the settings. The view
// binds to the properties and forwards input to the invokables.
class HomeScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(StreamingApi *api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool apiMismatch READ apiMismatch NOTIFY changed)
    Q_PROPERTY(int clientApiVersion READ clientApiVersion NOTIFY changed)
    Q_PROPERTY(int serverApiVersion READ serverApiVersion NOTIFY changed)
    Q_PROPERTY(QString serverVersion READ serverVersion NOTIFY changed)
    Q_PROPERTY(QString categoryName READ categoryName NOTIFY changed)
    Q_PROPERTY(QStringList categoryList READ categoryList NOTIFY changed)
    Q_PROPERTY(int navIndex READ navIndex NOTIFY changed)
    Q_PROPERTY(int narrowBarIndex READ narrowBarIndex NOTIFY changed)
    Q_PROPERTY(int libraryGeneration READ libraryGeneration NOTIFY changed)
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(QVariantList sources READ sources NOTIFY changed)
    Q_PROPERTY(int sourceIndex READ sourceIndex NOTIFY changed)
    Q_PROPERTY(QString selectedSourceId READ selectedSourceId NOTIFY changed)
    Q_PROPERTY(bool portraitSource READ portraitSource NOTIFY changed)
    Q_PROPERTY(VideoGridModel *grid READ grid CONSTANT)
    Q_PROPERTY(int videoCount READ videoCount NOTIFY changed)
    Q_PROPERTY(QVariantList bannerAds READ bannerAds NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    Q_PROPERTY(bool searchExpanded READ searchExpanded NOTIFY changed)
    // Settings.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString versionLabel READ versionLabel NOTIFY changed)
    Q_PROPERTY(bool attention READ attention NOTIFY changed)
    Q_PROPERTY(QString supportUrl READ supportUrl NOTIFY changed)
    Q_PROPERTY(QStringList releasePages READ releasePages NOTIFY changed)
    Q_PROPERTY(QStringList downloadLinks READ downloadLinks NOTIFY changed)
    Q_PROPERTY(QVariantList nodeEntries READ nodeEntries NOTIFY changed)
    Q_PROPERTY(int currentNodeEntry READ currentNodeEntry NOTIFY changed)
    Q_PROPERTY(bool requiredUpdateVisible READ requiredUpdateVisible NOTIFY changed)
    Q_PROPERTY(QString requiredUpdateText READ requiredUpdateText NOTIFY changed)
    Q_PROPERTY(QString requiredUpdateAction READ requiredUpdateAction NOTIFY changed)

public:
    explicit HomeScreenState(QObject *parent = nullptr);
    ~HomeScreenState() override;

    StreamingApi *api() const { return _api; }
    // Setting the service client starts the bootstrap (once).
    void setApi(StreamingApi *api);

    bool loading() const { return _loading; }
    // No error and an empty error text both read as an empty string here.
    QString error() const { return _error.value_or(QString()); }
    bool apiMismatch() const { return _mismatch.has_value(); }
    // Both version numbers read 0 when there is no mismatch, so test apiMismatch before showing
    // them. With client 1 and server 3 stored the pair reads 1 and 3; once the optional is reset
    // it reads 0 and 0.
    int clientApiVersion() const { return _mismatch ? _mismatch->client : 0; }
    int serverApiVersion() const { return _mismatch ? int(_mismatch->server) : 0; }
    QString serverVersion() const { return _mismatch ? _mismatch->serverVersion : QString(); }
    QString categoryName() const { return _categoryName.value_or(QString()); }
    // Decided by whether a name is set, not by its text: a category with an empty name still
    // counts, although categoryName() returns an empty string in both cases.
    bool inCategory() const { return _categoryName.has_value(); }
    QStringList categoryList() const { return _categoryList; }
    int navIndex() const { return _navIndex; }
    int narrowBarIndex() const;
    int libraryGeneration() const { return _libraryGeneration; }
    int page() const { return _page; }
    int pageCount() const { return _pageCount; }
    int total() const { return _total; }
    QVariantList sources() const;
    int sourceIndex() const;
    QString selectedSourceId() const;
    bool portraitSource() const;
    // Hands out the address of a member, so the pointer never changes, which is what lets the
    // property be CONSTANT. Callers must not delete it or keep it longer than this object.
    VideoGridModel *grid() { return &_grid; }
    // The reference shows later changes to the list. Copy it if a page has to stay the same across
    // a co_await.
    const QList<VideoSummary> &videos() const { return _videos; }
    int videoCount() const { return int(_videos.size()); }
    QVariantList bannerAds() const;
    const QList<AdItem> &posterAds() const { return _posterAds; }
    QString searchText() const { return _searchText; }
    void setSearchText(const QString &text);
    bool searchExpanded() const { return _searchExpanded; }
    QString status() const { return _status; }
    bool busy() const { return _busy; }
    QString versionLabel() const { return _versionLabel; }
    // Either condition is enough, so clearing one leaves this true for as long as the other holds.
    bool attention() const { return _update.has_value() || _serverChanged; }
    QString supportUrl() const;
    QStringList releasePages() const;
    QStringList downloadLinks() const;
    QVariantList nodeEntries() const;
    int currentNodeEntry() const;
    bool requiredUpdateVisible() const { return _requiredUpdateVisible; }
    QString requiredUpdateText() const;
    QString requiredUpdateAction() const;
    const std::optional<QString> &manualNode() const { return _manualNode; }

    // The asynchronous operations; the invokables below start them.
    QCoro::Task<> _bootstrap();
    // Text arguments of these coroutines are taken by value on purpose. The invokable that starts
    // one returns at the first suspension, and a reference to its argument could dangle after
    // that; a copy lives in the coroutine frame.
    QCoro::Task<> _changeSource(QString id);
    QCoro::Task<> _loadIndex(bool resetLoading = true);
    QCoro::Task<> _reloadCategories();
    QCoro::Task<> _loadCategory(QString name, int page = 1);
    QCoro::Task<> _gotoPage(int page);
    QCoro::Task<> _openCategory(QString name);
    QCoro::Task<> _checkVersions();
    QCoro::Task<> _openSettings();
    QCoro::Task<> _selectNode(int index);
    QCoro::Task<> _discoverAvailableServices();
    QCoro::Task<> _clearNonCoreCache();
    // The bool exists only once the task has finished. The invokable of the same purpose returns
    // void, so the view cannot read the result from its call.
    QCoro::Task<bool> _importRecoveryCode(QString code);
    void _selectPageAds(bool reset = false);

    // The returned task is dropped here and in the wrappers below. A QCoro task starts running
    // immediately and carries on without its handle, but an exception that leaves it is then seen
    // by nobody, so a failure has to be put into the state to be shown.
    Q_INVOKABLE void bootstrap() { _bootstrap(); }
    Q_INVOKABLE void changeSource(const QString &id) { _changeSource(id); }
    Q_INVOKABLE void loadIndex() { _loadIndex(); }
    // The number goes on exactly as the view gave it; this wrapper checks no range.
    Q_INVOKABLE void gotoPage(int page) { _gotoPage(page); }
    Q_INVOKABLE void openCategory(const QString &name) { _openCategory(name); }
    Q_INVOKABLE void backToIndex();
    Q_INVOKABLE void logoClicked();
    Q_INVOKABLE void openVideo(int index, int initialEpisode = 0);
    Q_INVOKABLE void openLibraryVideo(const QVariantMap &video, int initialEpisode);
    Q_INVOKABLE void detailClosed();
    Q_INVOKABLE bool openSearch();
    Q_INVOKABLE void globalNavigate(int index);
    Q_INVOKABLE void selectWideDestination(int position);
    Q_INVOKABLE void selectNarrowDestination(int position);
    Q_INVOKABLE void openSettings() { _openSettings(); }
    Q_INVOKABLE void searchFocusChanged(bool focused, double windowWidth);
    Q_INVOKABLE void clearSearch(bool hasFocus);
    Q_INVOKABLE void selectNode(int index);
    Q_INVOKABLE void discoverAvailableServices() { _discoverAvailableServices(); }
    Q_INVOKABLE void clearNonCoreCache() { _clearNonCoreCache(); }
    Q_INVOKABLE void importRecoveryCode(const QString &code);
    Q_INVOKABLE void closeRequiredUpdate(bool openDownload);
    Q_INVOKABLE void openExternal(const QString &address);
    Q_INVOKABLE void openAd(const QString &group, int index, double width, double height);

    // Hooks set by the application (and by tests).
    using UrlOpener = std::function<void(const QUrl &)>;
    void setUrlOpener(UrlOpener opener) { _openUrl = std::move(opener); }
    void setImageCaches(CacheMaintenanceService::ImageCaches caches) { _imageCaches = std::move(caches); }
    void setClientVersion(QString version, QString build);

signals:
    void apiChanged();
    // Set all fields that belong together, such as page, pageCount and total, before emitting
    // this. An emission in between lets bindings read a mix of old and new values.
    void changed();
    void detailRequested(const QVariantMap &video, int initialEpisode);
    void searchRequested(const QString &keyword);
    void popToRootRequested();
    void scrollToTopRequested();
    void recoveryFinished(bool ok);
    void requiredUpdateClosed();

private:
    // The three values share one optional, so they appear and vanish together and the getters
    // never combine parts of two checks.
    struct Mismatch
    {
        int client = 1;
        qint64 server = 0;
        QString serverVersion;
    };

    EndpointManager &manager() const;
    void notify() { emit changed(); }
    void _onAdsChanged();
    void refreshGrid();
    void loadRuntimeConfig();

    // Not owned. A QPointer turns null when its object is destroyed, so test it again after each
    // suspension and not only at the start of an operation.
    QPointer<StreamingApi> _api;
    bool _started = false;
    QList<VideoSummary> _videos;
    QStringList _categoryList;
    // Starts true, so a binding evaluated before any request sees a loading state and not an empty
    // catalogue.
    bool _loading = true;
    std::optional<QString> _error;
    std::optional<Mismatch> _mismatch;
    std::optional<QString> _categoryName;
    int _navIndex = 0;
    int _libraryGeneration = 0;
    // Before an answer is stored, page 1 stands beside a page count of 0. A test such as page <=
    // pageCount fails in that state, so 0 needs handling of its own.
    int _page = 1;
    int _pageCount = 0;
    int _total = 0;
    // Unset and set to an empty string are different states; test has_value() and not the text.
    std::optional<QString> _manualNode;
    QList<AdItem> _posterAds;
    QList<AdItem> _bannerAds;
    VideoGridModel _grid;
    QString _searchText;
    bool _searchExpanded = false;

    // An unset optional differs from a set but empty list. Code that falls back to other pages
    // must test the case it means.
    std::optional<QStringList> _runtimePages;
    QString _runtimeSupport;
    std::optional<UpdateInfo> _update;
    bool _serverChanged = false;
    QList<QUrl> _downloadLinks;
    // This is only the text shown until another is assigned; it does not prove that any check has
    // run.
    QString _status = QStringLiteral("服务正常");
    bool _busy = false;
    QString _versionLabel = QStringLiteral("澄舟");
    bool _requiredUpdateVisible = false;
    QString _clientVersion;
    QString _buildNumber;

    // Calling an empty std::function throws std::bad_function_call, so a hook must be set or
    // tested before it is used.
    UrlOpener _openUrl;
    CacheMaintenanceService::ImageCaches _imageCaches;
};
