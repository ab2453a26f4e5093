/*
 * Runs the home screen: it starts the services, loads the catalogue, picks advertisements and
 * handles navigation, updates and node choice. Setting the API connects the change signals and
 * starts _bootstrap(), which goes through sources, version check, categories and index in that
 * order. Loads write the shared fields first, then rebuild the grid, then call notify().
 * Coroutines that touch members after a wait hold a QPointer to the screen and test it on
 * resuming. _loading covers catalogue work, while _busy covers the service search and cache
 * cleaning.
 */
#include "screens/home_screen.h"

#include "core/build_config.h"
#include "core/errors.h"
#include "core/preferences_store.h"
#include "core/web_address.h"
#include "models/api_errors.h"
#include "screens/layout.h"
#include "services/catalogue/download_link_service.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/runtime_config_service.h"
#include "services/catalogue/streaming_api.h"

#include <QDesktopServices>
#include <QTimer>
#include <qcorosignal.h>
#include <algorithm>

namespace {

bool isPortrait(const QString &id)
{
    return id == QLatin1String("videov") || id == QLatin1String("videow");
}

QVariantMap videoMap(const VideoSummary &v)
{
    return QVariantMap{{"id", v.id},     {"source", v.source},          {"pid", v.pid},   {"name", v.name},
                       {"image", v.image}, {"type", v.type}, {"class", v.videoClass}, {"year", v.year},
                       {"duration", v.duration}};
}

} // namespace

HomeScreenState::HomeScreenState(QObject *parent)
    : QObject(parent)
    , _downloadLinks(DownloadLinkService::resolve())
    , _clientVersion(BuildConfig::appVersion())
    , _buildNumber(BuildConfig::buildNumber())
    , _openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
}

HomeScreenState::~HomeScreenState() = default;

// Call this before setApi(): the bootstrap started there uses both values for the version check.
void HomeScreenState::setClientVersion(QString version, QString build)
{
    _clientVersion = std::move(version);
    _buildNumber = std::move(build);
}

void HomeScreenState::setApi(StreamingApi *api)
{
    if (_api == api || !api)
        return;
    _api = api;
    emit apiChanged();
    connect(&api->ads(), &AdService::changed, this, &HomeScreenState::_onAdsChanged);
    connect(&api->endpointManager(), &EndpointManager::sourcesChanged, this, &HomeScreenState::changed);
    connect(&api->endpointManager(), &EndpointManager::selectionChanged, this, &HomeScreenState::changed);
    // The connections above come first because the coroutine starts running inside this call.
    // _started keeps a later change of API from starting a second bootstrap here.
    if (!_started) {
        _started = true;
        _bootstrap();
    }
}

// Needs a set _api, which it dereferences unchecked; getters that QML may read earlier test _api
// first.
EndpointManager &HomeScreenState::manager() const
{
    return _api->endpointManager();
}

// ---- read-only views ----------------------------------------------------------

int HomeScreenState::narrowBarIndex() const
{
    return layout::narrowBarIndex(_navIndex);
}

QVariantList HomeScreenState::sources() const
{
    QVariantList out;
    if (!_api)
        return out;
    for (const StreamingSource &s : manager().sources())
        out << QVariantMap{{"id", s.id}, {"name", s.name}};
    return out;
}

// Gives -1 without an API, without a selection, or when the selected id is not in the list.
int HomeScreenState::sourceIndex() const
{
    if (!_api || !manager().selectedSourceId())
        return -1;
    const QList<StreamingSource> list = manager().sources();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].id == *manager().selectedSourceId())
            return i;
    }
    return -1;
}

QString HomeScreenState::selectedSourceId() const
{
    return _api ? manager().selectedSourceId().value_or(QString()) : QString();
}

bool HomeScreenState::portraitSource() const
{
    return isPortrait(selectedSourceId());
}

QVariantList HomeScreenState::bannerAds() const
{
    QVariantList out;
    for (int i = 0; i < _bannerAds.size(); ++i) {
        // "index" is the position in _bannerAds, not in the result, because openAd() looks it up
        // there. If banner 0 has no local image and banner 1 has one, the result holds a single
        // entry with index 1.
        if (_bannerAds[i].hasLocalImage() && out.size() < 2)
            out << QVariantMap{{"index", i}, {"image", QUrl::fromLocalFile(_bannerAds[i].localPic).toString()}};
    }
    return out;
}

QString HomeScreenState::supportUrl() const
{
    return _runtimeSupport.trimmed();
}

QStringList HomeScreenState::releasePages() const
{
    return _runtimePages.value_or(QStringList{});
}

QStringList HomeScreenState::downloadLinks() const
{
    QStringList out;
    for (const QUrl &u : _downloadLinks)
        out << u.toString();
    return out;
}

QVariantList HomeScreenState::nodeEntries() const
{
    QVariantList out;
    if (!_api)
        return out;
    // currentNodeEntry() and _selectNode() cut the list to the same three nodes, so a row number
    // means the same node in all of them. Change the limit in all three together. A negative
    // latency gives an empty subtitle.
    const QList<ApiNode> nodes = manager().selectedNodes().mid(0, 3);
    for (int i = 0; i < nodes.size(); ++i) {
        out << QVariantMap{{"title", QStringLiteral("节点 %1").arg(i + 1)},
                           {"subtitle", nodes[i].latencyMs >= 0 ? QStringLiteral("%1 ms").arg(nodes[i].latencyMs) : QString()},
                           {"url", nodes[i].url}};
    }
    return out;
}

// -1 means no manual choice, or a manual node that is not among the first three.
int HomeScreenState::currentNodeEntry() const
{
    if (!_api || !_manualNode)
        return -1;
    const QList<ApiNode> nodes = manager().selectedNodes().mid(0, 3);
    for (int i = 0; i < nodes.size(); ++i) {
        if (nodes[i].url == *_manualNode)
            return i;
    }
    return -1;
}

QString HomeScreenState::requiredUpdateText() const
{
    if (!_update)
        return {};
    QStringList lines{QStringLiteral("当前版本：") + _update->currentVersion,
                      QStringLiteral("最新版本：") + _update->latestVersion};
    if (!_update->updateMessage.isEmpty())
        lines << _update->updateMessage;
    return lines.join(QLatin1Char('\n'));
}

QString HomeScreenState::requiredUpdateAction() const
{
    // Follows the choice in closeRequiredUpdate(): the download label appears when there is a link
    // or an update address to open.
    if (!_downloadLinks.isEmpty() || (_update && !_update->downloadUrl.isEmpty()))
        return QStringLiteral("打开下载页");
    return QStringLiteral("知道了");
}

void HomeScreenState::refreshGrid()
{
    // Portrait sources get a grid without posters, whatever _posterAds still holds.
    _grid.setContent(_videos, portraitSource() ? QList<AdItem>{} : _posterAds);
}

// ---- start-up and catalogue ----------------------------------------------------

QCoro::Task<> HomeScreenState::_bootstrap()
{
    // The screen can be destroyed while this coroutine waits. The guard becomes null then, so it
    // is tested after each wait before a member is touched.
    QPointer<HomeScreenState> self(this);
    _loading = true;
    _error.reset();
    _mismatch.reset();
    notify();
    try {
        co_await manager().initialize();
        if (!self)
            co_return;
        co_await manager().resolve();
        if (!self)
            co_return;
        _api->ads().initialize();
        co_await _checkVersions();
        if (!self)
            co_return;
        _selectPageAds();
        co_await _reloadCategories();
        if (!self)
            co_return;
        // false leaves _loading up; it comes down once, at the end of this function.
        co_await _loadIndex(false);
        if (!self)
            co_return;
        const auto selected = manager().selectedSourceId();
        _manualNode = selected ? manager().manualNode(*selected) : std::nullopt;
    } catch (const ApiVersionMismatchException &e) {
        if (self) {
            // The mismatch has its own display state, so the general error is cleared beside it.
            // _checkVersions(), _reloadCategories() and _loadIndex() handle failures of their own
            // requests, so these handlers mainly serve the manager calls above.
            _mismatch = Mismatch{e.clientApiVersion(), e.serverApiVersion(), e.serverVersion().value_or(QString())};
            _error.reset();
        }
    } catch (const std::exception &e) {
        if (self)
            _error = errorText(e);
    }
    if (!self)
        co_return;
    _loading = false;
    notify();
}

QCoro::Task<> HomeScreenState::_loadIndex(bool resetLoading)
{
    QPointer<HomeScreenState> self(this);
    if (resetLoading) {
        _loading = true;
        _error.reset();
        notify();
    }
    try {
        QList<VideoSummary> list = co_await _api->index();
        if (self) {
            // The old fields are replaced only once the answer is there, so a failed request
            // leaves the previous videos in place. The index has no pages, hence a count of 0.
            _videos = std::move(list);
            _categoryName.reset();
            _page = 1;
            _pageCount = 0;
            _total = 0;
            // Must precede refreshGrid(), which reads the posters picked here.
            _selectPageAds(true);
            refreshGrid();
            notify();
        }
    } catch (const std::exception &e) {
        if (self) {
            _error = errorText(e);
            notify();
        }
    }
    if (resetLoading && self) {
        _loading = false;
        notify();
    }
}

QCoro::Task<> HomeScreenState::_reloadCategories()
{
    QPointer<HomeScreenState> self(this);
    QStringList names;
    try {
        for (const VideoCategory &c : co_await _api->categories())
            names << c.name;
    } catch (...) {
        // A failure counts as no categories rather than as an error, so the index can still load.
        // This function does not notify; its callers do so later.
        names.clear();
    }
    if (self)
        _categoryList = names;
}

QCoro::Task<> HomeScreenState::_loadCategory(QString name, int page)
{
    QPointer<HomeScreenState> self(this);
    _loading = true;
    _error.reset();
    // Set before the request, so the heading changes while the page loads. It stays if the load
    // fails, although the videos are still the former ones.
    _categoryName = name;
    notify();
    try {
        ListFilter filter;
        filter.type = name;
        const VideoPage result = co_await _api->listPage(page, filter);
        if (self) {
            _videos = result.list;
            // The page number comes from the answer, which may differ from the one asked for.
            _page = result.page;
            _pageCount = result.pagecount;
            _total = result.total;
            _selectPageAds(true);
            refreshGrid();
            notify();
            emit scrollToTopRequested();
        }
    } catch (const std::exception &e) {
        if (self)
            _error = errorText(e);
    }
    if (self) {
        _loading = false;
        notify();
    }
}

QCoro::Task<> HomeScreenState::_gotoPage(int page)
{
    // With 4 pages, page 5 is refused. With a count of 0 the upper limit is unknown, so any page
    // from 1 up is tried. On the index there is no category and nothing happens.
    if (page < 1 || (_pageCount > 0 && page > _pageCount) || !_categoryName)
        co_return;
    co_await _loadCategory(*_categoryName, page);
}

QCoro::Task<> HomeScreenState::_openCategory(QString name)
{
    _searchText.clear();
    _navIndex = 0;
    notify();
    co_await _loadCategory(name);
}

QCoro::Task<> HomeScreenState::_changeSource(QString id)
{
    if (id.isEmpty() || id == selectedSourceId())
        co_return;
    QPointer<HomeScreenState> self(this);
    _loading = true;
    _error.reset();
    // The old source's videos go at once, so they are not shown while the new source loads.
    _videos.clear();
    _categoryName.reset();
    refreshGrid();
    notify();
    try {
        co_await manager().selectSource(id);
        if (!self)
            co_return;
        // _selectPageAds() fills only empty lists, so the old source's ads must be dropped first
        // or they would stay.
        _posterAds.clear();
        _bannerAds.clear();
        _api->ads().sourceChanged();
        co_await _checkVersions();
        if (!self)
            co_return;
        _selectPageAds();
        ++_libraryGeneration;
        // Reached only after the source was selected; if selectSource() throws, the search text is
        // kept.
        _searchText.clear();
        co_await _reloadCategories();
        if (!self)
            co_return;
        _manualNode = manager().manualNode(id);
        co_await _loadIndex(false);
    } catch (const std::exception &e) {
        if (self)
            _error = errorText(e);
    }
    if (!self)
        co_return;
    _loading = false;
    notify();
}

void HomeScreenState::backToIndex()
{
    // Keeps a second index load from starting over one that is still running.
    if (_loading)
        return;
    _searchText.clear();
    _loadIndex();
}

void HomeScreenState::logoClicked()
{
    if (_navIndex != 0) {
        _navIndex = 0;
        notify();
    }
    _loadIndex();
}

// ---- advertisements -------------------------------------------------------------

void HomeScreenState::_selectPageAds(bool reset)
{
    if (!_api)
        return;
    // Without a reset, ads already picked stay, so a repeated call does not swap them under the
    // user. Lists that are still empty are filled.
    if (reset) {
        _posterAds.clear();
        _bannerAds.clear();
    }
    if (portraitSource())
        _posterAds.clear();
    else if (_posterAds.isEmpty())
        _posterAds = _api->ads().pick(AdGroup::poster, 5);
    if (_bannerAds.isEmpty())
        _bannerAds = _api->ads().pick(AdGroup::banner, 2);
}

void HomeScreenState::_onAdsChanged()
{
    // Comparing sizes is enough: without a reset, _selectPageAds() either fills an empty list or
    // clears the posters, so any change shows in a size.
    const auto posters = _posterAds.size();
    const auto banners = _bannerAds.size();
    _selectPageAds();
    if (posters != _posterAds.size() || banners != _bannerAds.size()) {
        refreshGrid();
        notify();
    }
}

void HomeScreenState::openAd(const QString &group, int index, double width, double height)
{
    if (!_api)
        return;
    if (group == QLatin1String("poster") && index >= 0 && index < _posterAds.size())
        _api->ads().openAd(_posterAds[index], QStringLiteral("client://home/poster-c"), width, height);
    else if (group == QLatin1String("banner") && index >= 0 && index < _bannerAds.size())
        _api->ads().openAd(_bannerAds[index], QStringLiteral("client://home/banner/%1").arg(index + 1), width, height);
}

// ---- navigation ---------------------------------------------------------------------

void HomeScreenState::openVideo(int index, int initialEpisode)
{
    if (index >= 0 && index < _videos.size())
        emit detailRequested(videoMap(_videos[index]), initialEpisode);
}

void HomeScreenState::openLibraryVideo(const QVariantMap &video, int initialEpisode)
{
    emit detailRequested(video, initialEpisode);
}

void HomeScreenState::detailClosed()
{
    // A change of source raises this counter too; what matters is that the value differs, not how
    // large it is.
    ++_libraryGeneration;
    notify();
}

bool HomeScreenState::openSearch()
{
    // Refused while the catalogue loads. The navigation functions ignore the result, so a search
    // chosen at that time is dropped, not queued.
    if (_loading)
        return false;
    emit searchRequested(_searchText.trimmed());
    return true;
}

void HomeScreenState::globalNavigate(int index)
{
    emit popToRootRequested();
    if (index == 2) {
        QPointer<HomeScreenState> self(this);
        // Waits for a later turn of the event loop, so that direct handlers of the pop request
        // finish before search is requested.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->openSearch();
        });
        return;
    }
    // Out-of-range values are limited, so 7 becomes 5. Settings reached this way does not pass
    // through _openSettings(), so the stored configuration is not read again.
    _navIndex = std::clamp(index, 0, 5);
    notify();
}

void HomeScreenState::selectWideDestination(int position)
{
    // Search leaves _navIndex unchanged, so the destination below it stays selected.
    if (position == 2) {
        openSearch();
    } else if (position == 5) {
        _openSettings();
    } else {
        _navIndex = std::clamp(position, 0, 5);
        notify();
    }
}

void HomeScreenState::selectNarrowDestination(int position)
{
    const int destination = layout::narrowDestination(position);
    if (destination == 5) {
        _openSettings();
        return;
    }
    _navIndex = destination;
    notify();
}

void HomeScreenState::setSearchText(const QString &text)
{
    if (text == _searchText)
        return;
    _searchText = text;
    notify();
}

void HomeScreenState::searchFocusChanged(bool focused, double windowWidth)
{
    // On focus the window width decides. On losing focus an empty or blank field collapses, while
    // one with text keeps its present state.
    const bool expanded = focused ? layout::searchExpandsAt(windowWidth) : (_searchText.trimmed().isEmpty() ? false : _searchExpanded);
    if (expanded != _searchExpanded) {
        _searchExpanded = expanded;
        notify();
    }
}

void HomeScreenState::clearSearch(bool hasFocus)
{
    _searchText.clear();
    // A field that still has focus stays expanded, so the user can go on typing.
    if (!hasFocus)
        _searchExpanded = false;
    notify();
}

// ---- settings -------------------------------------------------------------------------

void HomeScreenState::loadRuntimeConfig()
{
    const RuntimeClientConfig config = RuntimeConfigService::load(manager().preferences());
    _runtimeSupport = config.support;
    _runtimePages = config.pages;
}

QCoro::Task<> HomeScreenState::_checkVersions()
{
    QPointer<HomeScreenState> self(this);
    try {
        // The temporary service lives until the whole expression ends, including the time this
        // coroutine is suspended in it.
        const VersionCheckResult result = co_await VersionService(*_api, _clientVersion, _buildNumber).check();
        if (!self)
            co_return;
        loadRuntimeConfig();
        _versionLabel = QStringLiteral("澄舟 ") + _clientVersion;
        _update = result.update;
        _serverChanged = result.serverChanged;
        _downloadLinks = DownloadLinkService::resolve(result.support);
        _status = attention() ? QStringLiteral("有新版可用") : QStringLiteral("服务正常");
        notify();
        if (_update && _update->forceUpdate) {
            _requiredUpdateVisible = true;
            notify();
            // Holds the calling bootstrap or source change here until the dialog is closed, so
            // categories and index load only afterwards.
            co_await qCoro(this, &HomeScreenState::requiredUpdateClosed);
        }
    } catch (const ApiVersionMismatchException &e) {
        if (self) {
            // Recorded but not thrown on, so the caller carries on and still tries to load the
            // catalogue.
            _mismatch = Mismatch{e.clientApiVersion(), e.serverApiVersion(), e.serverVersion().value_or(QString())};
            notify();
        }
    } catch (...) {
        if (self) {
            // After a failed check the configuration is still read from the preferences.
            loadRuntimeConfig();
            notify();
        }
    }
}

void HomeScreenState::closeRequiredUpdate(bool openDownload)
{
    // A second close does nothing, so the signal below is sent once per dialog.
    if (!_requiredUpdateVisible)
        return;
    _requiredUpdateVisible = false;
    notify();
    if (openDownload) {
        if (!_downloadLinks.isEmpty())
            openExternal(_downloadLinks.first().toString());
        else if (_update && !_update->downloadUrl.isEmpty())
            openExternal(_update->downloadUrl);
    }
    // Sent last because it resumes the waiting _checkVersions(), which should find the dialog
    // already marked as closed.
    emit requiredUpdateClosed();
}

QCoro::Task<> HomeScreenState::_openSettings()
{
    _navIndex = 5;
    notify();
    loadRuntimeConfig();
    _versionLabel = QStringLiteral("澄舟 ") + _clientVersion;
    notify();
    // Nothing is awaited here, so all the work is done before the call returns.
    co_return;
}

void HomeScreenState::selectNode(int index)
{
    // Choosing the entry already in force is ignored; that includes -1 while no manual node is
    // set.
    if (_loading || index == currentNodeEntry())
        return;
    _selectNode(index);
}

QCoro::Task<> HomeScreenState::_selectNode(int index)
{
    const auto selected = manager().selectedSourceId();
    if (!selected)
        co_return;
    QPointer<HomeScreenState> self(this);
    const QList<ApiNode> nodes = manager().selectedNodes().mid(0, 3);
    // An index outside the rows, such as -1, gives no address. _manualNode then becomes empty and
    // currentNodeEntry() reports -1.
    const std::optional<QString> url =
        index >= 0 && index < nodes.size() ? std::optional<QString>(nodes[index].url) : std::nullopt;
    _loading = true;
    notify();
    try {
        manager().setManualNode(*selected, url.value_or(QString()));
        _manualNode = url;
        co_await manager().resolve();
        if (!self)
            co_return;
        // The ads are told only after resolve() has succeeded; a failure skips both this and the
        // index load.
        _api->ads().sourceChanged();
        co_await _loadIndex(false);
    } catch (...) {
        // The previous node and grid stay; a failed index load shows its own banner.
    }
    if (!self)
        co_return;
    _loading = false;
    notify();
}

QCoro::Task<> HomeScreenState::_discoverAvailableServices()
{
    // The cache cleaning uses the same flag, so the two cannot overlap and overwrite each other's
    // _status.
    if (_busy)
        co_return;
    QPointer<HomeScreenState> self(this);
    _busy = true;
    _status = QStringLiteral("正在查找服务...");
    notify();
    try {
        const QList<StreamingSource> found = co_await manager().discoverServices();
        if (!self)
            co_return;
        co_await manager().resolve();
        if (!self)
            co_return;
        co_await _reloadCategories();
        if (!self)
            co_return;
        _status = found.isEmpty() ? QStringLiteral("未找到可用服务") : QStringLiteral("已找到可用服务");
    } catch (...) {
        if (self)
            _status = QStringLiteral("未找到可用服务，请稍后重试");
    }
    if (!self)
        co_return;
    // Reached after success and failure alike; otherwise both operations would stay blocked.
    _busy = false;
    notify();
}

QCoro::Task<> HomeScreenState::_clearNonCoreCache()
{
    if (_busy)
        co_return;
    QPointer<HomeScreenState> self(this);
    _busy = true;
    _status = QStringLiteral("正在清理缓存...");
    notify();
    try {
        co_await CacheMaintenanceService::clearNonCoreCaches(_api->ads(), _imageCaches);
        if (self)
            _status = QStringLiteral("缓存已清理");
    } catch (...) {
        if (self)
            _status = QStringLiteral("缓存清理未完全完成，可以稍后重试");
    }
    if (!self)
        co_return;
    _busy = false;
    notify();
}

QCoro::Task<bool> HomeScreenState::_importRecoveryCode(QString code)
{
    QPointer<HomeScreenState> self(this);
    try {
        co_await manager().importRecoveryCode(code);
    } catch (...) {
        co_return false;
    }
    if (!self)
        co_return true;
    _status = QStringLiteral("恢复成功");
    notify();
    // Success is reported before the bootstrap, so listeners need not wait for the catalogue to
    // reload. Failure is reported by importRecoveryCode(), which acts only on false, so each
    // outcome is signalled once.
    emit recoveryFinished(true);
    co_await _bootstrap();
    co_return true;
}

void HomeScreenState::importRecoveryCode(const QString &code)
{
    QPointer<HomeScreenState> self(this);
    QCoro::connect(_importRecoveryCode(code), this, [self](bool ok) {
        if (self && !ok)
            emit self->recoveryFinished(false);
    });
}

void HomeScreenState::openExternal(const QString &address)
{
    // An address that web::parse() does not accept is dropped without a message.
    if (const auto url = web::parse(address))
        _openUrl(*url);
}
