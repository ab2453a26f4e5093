/*
 * Drives the home screen from start-up to the loaded grid. start() wires the services once and
 * runs the bootstrap, which brings up the endpoints and then fetches versions, categories and the
 * index side by side; category pages and source changes later fill the same _list. The coroutines
 * that touch members after a wait take a token from _life first and test it on resuming, because
 * the screen may be gone by then. Results reach QML through small setters that compare and emit,
 * and loading and error are each merged from this object and _list.
 */
#include "screens/home/home_screen_state.h"

#include "core/errors.h"
#include "models/api_errors.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/streaming_api.h"
#include "widgets/layout.h"

HomeScreenState::HomeScreenState(QObject *parent)
    : QObject(parent)
{
    // loading() and error() also read _list, so its signals are passed on; loading goes through a
    // filter because the merged value may not have moved.
    connect(&_list, &PagedVideoList::loadingChanged, this, &HomeScreenState::emitLoadingIfChanged);
    connect(&_list, &PagedVideoList::errorChanged, this, &HomeScreenState::errorChanged);
    connect(&_navigation, &NavigationState::searchWanted, this, &HomeScreenState::openSearch);
    // The placeholder depends on both the loading state and the number of sources, so either
    // change works it out again.
    connect(this, &HomeScreenState::loadingChanged, this, &HomeScreenState::updateSourcePlaceholder);
    connect(this, &HomeScreenState::sourcesChanged, this, &HomeScreenState::updateSourcePlaceholder);
    connect(&_navigation, &NavigationState::settingsOpened, &_settings, &SettingsState::refresh);
}

HomeScreenState::~HomeScreenState()
{
    // Ended in the body, while the members still exist, so that a coroutine resuming later finds
    // its token false and leaves them alone.
    _life.end();
}

namespace {
// Each service arrives once and stays for the screen's life.
template <typename T>
bool setOnce(T *&slot, T *value)
{
    // A null value or a second service is ignored, and false keeps the setter from emitting.
    if (slot || !value)
        return false;
    slot = value;
    return true;
}
} // namespace

void HomeScreenState::setApi(StreamingApi *api)
{
    if (setOnce(_api, api))
        emit servicesChanged();
}

void HomeScreenState::setEndpoints(EndpointManager *endpoints)
{
    if (setOnce(_endpoints, endpoints))
        emit servicesChanged();
}

void HomeScreenState::setAds(AdService *ads)
{
    if (setOnce(_ads, ads))
        emit servicesChanged();
}

void HomeScreenState::setPreferences(PreferencesStore *prefs)
{
    if (setOnce(_prefs, prefs))
        emit servicesChanged();
}

void HomeScreenState::setOpener(UrlOpener *opener)
{
    if (setOnce(_opener, opener))
        emit servicesChanged();
}

void HomeScreenState::start()
{
    // Returns without effect until all five services are set, and again on any call after the
    // first, so nothing is connected twice.
    if (_started || !ready())
        return;
    // Set before the bootstrap below, since _bootstrap, _loadIndex and the category and source
    // loads return at once while it is false.
    _started = true;
    _notice.attach(*_api, *_opener);
    // Lets the settings run the same reloads as this screen and share its loading flag. Their
    // index load passes false, so it does not clear this object's error.
    SettingsState::Catalogue catalogue{
        [this] { return loading(); },
        [this](bool loading) { setLoading(loading); },
        [this]() { return _loadIndex(false); },
        [this]() { return _reloadCategories(); },
        [this]() { return _bootstrap(); },
    };
    _settings.attach(*_prefs, *_endpoints, *_ads, *_opener, std::move(catalogue));
    connect(_ads, &AdService::changed, this, &HomeScreenState::_onAdsChanged);
    connect(_endpoints, &EndpointManager::sourcesChanged, this, &HomeScreenState::rebuildSources);
    connect(_endpoints, &EndpointManager::selectionChanged, this, &HomeScreenState::selectionChanged);
    // The sources may already be there before the first sourcesChanged, so they are read once by
    // hand.
    rebuildSources();
    _bootstrap();
}

// ---- read-only views ----------------------------------------------------------

void HomeScreenState::rebuildSources()
{
    QVariantList out;
    for (const StreamingSource &s : _endpoints->sources())
        out << QVariantMap{{"id", s.id}, {"name", s.name}};
    // Compares ids and names in order: the same list announced again must not make the selector
    // rebuild.
    if (out == _sources)
        return;
    _sources = out;
    emit sourcesChanged();
    // The selector's index counts in the list just rebuilt.
    emit selectionChanged();
}

// Position of the selected source in _sources, or -1 when none is selected or the selection is not
// listed. With ids a, b, c and b selected the result is 1.
int HomeScreenState::sourceIndex() const
{
    const QString selected = selectedSourceId();
    if (selected.isEmpty())
        return -1;
    for (int i = 0; i < _sources.size(); ++i) {
        if (_sources[i].toMap().value("id").toString() == selected)
            return i;
    }
    return -1;
}

QString HomeScreenState::sourcePlaceholderFor(qsizetype sourceCount, bool loading)
{
    // Zero sources while loading gives an empty string, zero sources after loading gives the text,
    // and one or more sources give an empty string either way.
    return sourceCount == 0 && !loading ? QStringLiteral("暂无数据源") : QString();
}

void HomeScreenState::updateSourcePlaceholder()
{
    QString now = sourcePlaceholderFor(_sources.size(), loading());
    if (now == _sourcePlaceholder)
        return;
    _sourcePlaceholder = std::move(now);
    emit sourcePlaceholderChanged();
}

QString HomeScreenState::selectedSourceId() const
{
    // Empty both before the endpoints arrive and while no source is selected; QML may read the
    // property in either state.
    return _endpoints ? _endpoints->selectedSourceId().value_or(QString()) : QString();
}

bool HomeScreenState::portraitSource() const
{
    return layout::isPortraitSource(selectedSourceId());
}

QVariantList HomeScreenState::bannerAds() const
{
    return _pageAds.bannerCells();
}

// ---- state changes, each announced once and only when it changed ----------------

void HomeScreenState::setLoading(bool loading)
{
    _loading = loading;
    emitLoadingIfChanged();
}

void HomeScreenState::emitLoadingIfChanged()
{
    // loading() is true while either flag is. If _loading is true and the list finishes, the
    // merged value stays true and nothing is emitted; the signal comes when the second flag drops
    // too.
    if (loading() == _shownLoading)
        return;
    _shownLoading = loading();
    emit loadingChanged();
}

void HomeScreenState::setError(std::optional<QString> error)
{
    // Clearing this error uncovers the list's own one, since error() falls back to it; callers
    // that want no message clear both.
    if (error == _error)
        return;
    _error = std::move(error);
    emit errorChanged();
}

void HomeScreenState::setMismatch(std::optional<Mismatch> mismatch)
{
    // Only clearing what is already clear is skipped. A mismatch that is passed in is announced
    // each time, even with the same numbers.
    if (!mismatch && !_mismatch)
        return;
    // Tells the running bootstrap that its final step must keep the mismatch instead of removing
    // it.
    if (mismatch)
        _mismatchRaised = true;
    _mismatch = std::move(mismatch);
    emit mismatchChanged();
}

void HomeScreenState::setCategoryName(std::optional<QString> name)
{
    if (name == _categoryName)
        return;
    _categoryName = std::move(name);
    emit categoryNameChanged();
}

void HomeScreenState::setCategoryList(QStringList names)
{
    if (names == _categoryList)
        return;
    _categoryList = std::move(names);
    emit categoriesChanged();
}

void HomeScreenState::bumpLibraryGeneration()
{
    // The number itself means nothing; its change tells that library contents should be read
    // again.
    ++_libraryGeneration;
    emit libraryGenerationChanged();
}

QList<AdItem> HomeScreenState::gridAds() const
{
    return _pageAds.gridAds(portraitSource());
}

// ---- start-up and catalogue ----------------------------------------------------

QCoro::Task<> HomeScreenState::_bootstrap()
{
    if (!_started)
        co_return;
    const auto alive = _life.token();
    // Starting a run makes older ones stale: if run 1 still waits when run 2 sets the counter to
    // 2, current() is false in run 1, which then leaves the loading state to run 2.
    const int generation = ++_bootstrapGeneration;
    // alive must be tested first: the counter is a member and may not be read once the screen is
    // gone.
    const auto current = [this, &alive, generation] { return alive && generation == _bootstrapGeneration; };
    setLoading(true);
    setError(std::nullopt);
    _list.clearError();
    // A mismatch already shown stays on screen while the service is checked
    // again (its retry button turns busy); it goes only when this run ends
    // without raising one, so the home screen does not flash up in between.
    _mismatchRaised = false;
    try {
        // Awaited alone, since everything below needs the endpoints to be up.
        co_await _endpoints->startUp();
        if (!alive)
            co_return;
        _ads->initialize();
        // The configuration (with the version check), the categories and the
        // index leave in that order without waiting for one another; the
        // grid shows as soon as the index is there.
        QCoro::Task<> versions = _checkVersions();
        _selectPageAds();
        QCoro::Task<> categories = _reloadCategories();
        co_await _loadIndex(false);
        if (!alive)
            co_return;
        // A required update keeps the start-up waiting until its dialog
        // closes, as does a changed protocol version.
        if (current() && !_mismatchRaised && !_notice.requiredVisible())
            setLoading(false);
        // Awaiting the task brings up here whatever _checkVersions did not handle itself, so such
        // a failure ends in the catch below.
        co_await versions;
        if (!alive)
            co_return;
        co_await categories;
        if (!alive)
            co_return;
        _settings.reloadManualNode();
    } catch (const ApiVersionMismatchException &e) {
        // Asks only for alive, not current(): a mismatch found by an older run is shown too. It
        // replaces any error text, so both errors are cleared.
        if (alive) {
            setMismatch(Mismatch{e.clientApiVersion(), e.serverApiVersion(), e.serverVersion().value_or(QString())});
            setError(std::nullopt);
            _list.clearError();
        }
    } catch (const std::exception &e) {
        // A stale run keeps its failure to itself, as a newer one is already trying again.
        if (current())
            setError(errorText(e));
    }
    if (!current())
        co_return;
    if (!_mismatchRaised)
        setMismatch(std::nullopt);
    // Also covers the runs that skipped the earlier call, because of a mismatch, a required update
    // or an exception.
    setLoading(false);
}

// With resetLoading false the caller looks after errors and the loading state itself, as the
// bootstrap and _changeSource do; the user's own loads use the default true.
QCoro::Task<> HomeScreenState::_loadIndex(bool resetLoading)
{
    if (!_started)
        co_return;
    const auto alive = _life.token();
    if (resetLoading)
        setError(std::nullopt);
    // Copied to a local so that the fetch does not capture this and can finish after the screen is
    // gone.
    StreamingApi *api = _api;
    // Named, not temporaries (coroutine rule 2).
    const PagedVideoList::Fetch fetch = [api]() -> QCoro::Task<VideoPage> {
        // A coroutine lambda reads its captures from the closure object, not from its own frame,
        // so the closure has to live until the load below has ended.
        VideoPage page;
        page.list = co_await api->index();
        co_return page;
    };
    const PagedVideoList::Apply apply = [this, alive](const VideoPage &) {
        if (!alive)
            return QList<AdItem>{};
        // Dropped only when the index is applied, so the old category name stays as long as its
        // videos do.
        setCategoryName(std::nullopt);
        // The selection comes before gridAds(), which reads what was just selected.
        _selectPageAds(true);
        return gridAds();
    };
    co_await _list.load(fetch, apply, resetLoading);
}

QCoro::Task<> HomeScreenState::_reloadCategories()
{
    const auto alive = _life.token();
    QStringList names;
    try {
        // Every category the catalogue lists: the answer's size limit
        // already bounds how many there can be.
        for (const VideoCategory &c : co_await _api->categories())
            names << c.name;
    } catch (...) {
        // A failure, even halfway through, counts as no categories and does not reach the caller,
        // so start-up and source changes go on without them.
        names.clear();
    }
    if (alive)
        setCategoryList(names);
}

QCoro::Task<> HomeScreenState::_loadCategory(QString name, int page)
{
    if (!_started)
        co_return;
    const auto alive = _life.token();
    setError(std::nullopt);
    // Set before the answer, unlike in _loadIndex: the name shows while the page loads and stays
    // after a failure, so _gotoPage can ask for the page again.
    setCategoryName(name);
    StreamingApi *api = _api;
    // Named, not temporaries: see _loadIndex.
    const PagedVideoList::Fetch fetch = [api, name, page]() -> QCoro::Task<VideoPage> {
        ListFilter filter;
        filter.type = name;
        co_return co_await api->listPage(page, filter);
    };
    const PagedVideoList::Apply apply = [this, alive](const VideoPage &) {
        if (!alive)
            return QList<AdItem>{};
        _selectPageAds(true);
        return gridAds();
    };
    // False means that this load put nothing in the grid, and then the view must not jump.
    const bool applied = co_await _list.load(fetch, apply);
    if (alive && applied)
        emit scrollToTopRequested();
}

QCoro::Task<> HomeScreenState::_gotoPage(int page)
{
    // Pages exist only inside a category. With a page count of 5, pages 1 to 5 pass and 0 and 6
    // are dropped; while the count is still 0 there is no upper limit.
    if (page < 1 || (_list.pageCount() > 0 && page > _list.pageCount()) || !_categoryName)
        co_return;
    co_await _loadCategory(*_categoryName, page);
}

QCoro::Task<> HomeScreenState::_openCategory(QString name)
{
    setSearchText(QString());
    _navigation.show(NavigationState::Home);
    // Nothing touches the members after this wait, so no token is needed here.
    co_await _loadCategory(name);
}

QCoro::Task<> HomeScreenState::_changeSource(QString id)
{
    // Choosing the source already selected does nothing, so the grid is not emptied for it.
    if (!_started || id.isEmpty() || id == selectedSourceId())
        co_return;
    const auto alive = _life.token();
    // Whatever the previous source still had on the way is of no use now.
    _list.cancelPending();
    // Raised before the grid is emptied and held through all the steps below, so the screen shows
    // as busy rather than without videos.
    setLoading(true);
    setError(std::nullopt);
    _list.clearError();
    _list.clear();
    setCategoryName(std::nullopt);
    try {
        co_await _endpoints->selectSource(id);
        if (!alive)
            co_return;
        // The previous source's ads go at once; new ones are selected only after the version
        // check.
        _pageAds.clear();
        emit bannerAdsChanged();
        _ads->sourceChanged();
        // Awaited here, while the bootstrap lets it run beside the other requests.
        co_await _checkVersions();
        if (!alive)
            co_return;
        _selectPageAds();
        bumpLibraryGeneration();
        setSearchText(QString());
        co_await _reloadCategories();
        if (!alive)
            co_return;
        _settings.reloadManualNode();
        // Passes false because this function holds the loading flag until its end.
        co_await _loadIndex(false);
    } catch (const std::exception &e) {
        if (alive)
            setError(errorText(e));
    }
    if (!alive)
        co_return;
    setLoading(false);
}

QCoro::Task<> HomeScreenState::_checkVersions()
{
    const auto alive = _life.token();
    try {
        // Only a protocol mismatch is turned into state here; other exceptions pass to the
        // awaiting caller.
        co_await _notice.check();
    } catch (const ApiVersionMismatchException &e) {
        if (alive)
            setMismatch(Mismatch{e.clientApiVersion(), e.serverApiVersion(), e.serverVersion().value_or(QString())});
    }
}

void HomeScreenState::backToIndex()
{
    // Ignored while something loads, whereas logoClicked below starts a load regardless and keeps
    // the search text.
    if (loading())
        return;
    setSearchText(QString());
    _loadIndex();
}

void HomeScreenState::logoClicked()
{
    _navigation.show(NavigationState::Home);
    _loadIndex();
}

// ---- advertisements -------------------------------------------------------------

void HomeScreenState::_selectPageAds(bool reset)
{
    // select() has to stand left of the ||, or a reset would skip the selection. After a reset the
    // banners are announced even when they came out the same.
    if (_pageAds.select(_ads, portraitSource(), reset).banners || reset)
        emit bannerAdsChanged();
}

void HomeScreenState::_onAdsChanged()
{
    const PageAds::Change change = _pageAds.packChanged(_ads, portraitSource());
    // Posters are swapped inside the grid on screen, without fetching the videos again.
    if (change.posters)
        _list.setPosterAds(gridAds());
    if (change.banners)
        emit bannerAdsChanged();
}

void HomeScreenState::openAd(const QString &group, int index, double width, double height)
{
    _pageAds.open(_ads, group, index, width, height);
}

// ---- screens above this one -------------------------------------------------------------

void HomeScreenState::openVideo(int index, int initialEpisode)
{
    const QList<VideoSummary> &videos = _list.videos();
    // The index comes from the view and may no longer fit the list: with 20 videos, 19 opens the
    // last one, while 20 and -1 do nothing.
    if (index >= 0 && index < videos.size())
        _navigation.pushDetail(videos[index], initialEpisode);
}

void HomeScreenState::openLibraryVideo(const VideoSummary &video, int initialEpisode)
{
    _navigation.pushDetail(video, initialEpisode);
}

void HomeScreenState::detailClosed()
{
    bumpLibraryGeneration();
}

bool HomeScreenState::openSearch()
{
    if (loading())
        return false;
    // The keyword is handed over before the box is emptied below.
    _navigation.pushSearch(_searchText.trimmed());
    // The keyword went with the search screen, which shows it and searches
    // again from its own box: back home, the box is empty and narrow.
    if (!_searchText.isEmpty() || _searchExpanded) {
        // Both fields are changed directly so that one searchChanged covers them.
        _searchText.clear();
        _searchExpanded = false;
        emit searchChanged();
    }
    return true;
}

void HomeScreenState::setSearchText(const QString &text)
{
    if (text == _searchText)
        return;
    _searchText = text;
    emit searchChanged();
}

void HomeScreenState::searchFocusChanged(bool focused, double windowWidth)
{
    // On gaining focus the window width decides. On losing it, a blank box (spaces count as blank)
    // closes, and one holding "abc" stays as it was.
    const bool expanded = focused ? layout::searchExpandsAt(windowWidth) : (_searchText.trimmed().isEmpty() ? false : _searchExpanded);
    if (expanded != _searchExpanded) {
        _searchExpanded = expanded;
        emit searchChanged();
    }
}

void HomeScreenState::clearSearch(bool hasFocus)
{
    // Clearing keeps an expanded box open only while it has the focus; it never opens a narrow
    // one.
    const bool expanded = hasFocus && _searchExpanded;
    if (_searchText.isEmpty() && expanded == _searchExpanded)
        return;
    _searchText.clear();
    _searchExpanded = expanded;
    emit searchChanged();
}
