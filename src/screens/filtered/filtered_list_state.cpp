/*
 * Lists the videos of one filter page by page and keeps the banner and poster ads around them in
 * step. Nothing loads until start() finds the API, endpoint and ad services in place; after that
 * every request goes through _load, which hands _list one step to fetch a page and one to apply
 * it. The apply step chooses the ads once the answer is there, so posters and videos reach the
 * list together. Later ad changes only replace ads and leave the videos alone.
 */
#include "screens/filtered/filtered_list_state.h"

#include "services/ads/ad_service.h"
#include "widgets/layout.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/streaming_api.h"

#include <QUrl>

FilteredListState::FilteredListState(QObject *parent)
    : CatalogueServices(parent)
{
}

FilteredListState::~FilteredListState()
{
    // The token ends first, so a _load still waiting for its page sees that on resuming and
    // touches no member.
    _life.end();
    if (_ads)
        disconnect(_ads, nullptr, this, nullptr);
    if (_endpoints)
        disconnect(_endpoints, nullptr, this, nullptr);
}

void FilteredListState::setFilterKind(const QString &kind)
{
    _filterKind = kind;
    emit filterChanged();
}

void FilteredListState::setFilterValue(const QString &value)
{
    _filterValue = value;
    emit filterChanged();
}

void FilteredListState::start()
{
    // Returns with _started still false when a service is missing, so a later call can still start
    // the screen; once started, further calls do nothing and no signal is connected twice.
    if (_started || !_api || !_endpoints || !_ads)
        return;
    _started = true;
    connect(_ads, &AdService::changed, this, &FilteredListState::_onAdsChanged);
    connect(_endpoints, &EndpointManager::selectionChanged, this, &FilteredListState::portraitChanged);
    // portraitSource() is false as long as there is no endpoint manager, so whoever read it
    // earlier has to read it again.
    emit portraitChanged();
    _load();
}

QString FilteredListState::kindLabel() const
{
    if (_filterKind == QLatin1String("area"))
        return QStringLiteral("地区");
    if (_filterKind == QLatin1String("class"))
        return QStringLiteral("分类");
    if (_filterKind == QLatin1String("year"))
        return QStringLiteral("年份");
    return QStringLiteral("筛选");
}

bool FilteredListState::portraitSource() const
{
    return _endpoints && layout::isPortraitSource(_endpoints->selectedSourceId().value_or(QString()));
}

QVariantList FilteredListState::bannerAds() const
{
    return _pageAds.bannerCells();
}

QList<AdItem> FilteredListState::gridAds() const
{
    return _pageAds.gridAds(portraitSource());
}

QCoro::Task<> FilteredListState::_load(int page)
{
    if (!_started)
        co_return;
    const auto alive = _life.token();
    StreamingApi *api = _api;
    // At most one field is filled, and a kind that is none of the three fills none. The fetch step
    // copies the filter, so a change of _filterValue on the way does not alter the request.
    ListFilter filter;
    if (_filterKind == QLatin1String("area"))
        filter.area = _filterValue;
    else if (_filterKind == QLatin1String("class"))
        filter.videoClass = _filterValue;
    else if (_filterKind == QLatin1String("year"))
        filter.year = _filterValue;
    // Named, not temporaries (coroutine rule 2).
    const PagedVideoList::Fetch fetch = [api, page, filter]() -> QCoro::Task<VideoPage> {
        co_return co_await api->listPage(page, filter);
    };
    const PagedVideoList::Apply apply = [this, alive](const VideoPage &answer) {
        if (!alive)
            return QList<AdItem>{};
        _selectAds(true, answer.list.size());
        emit bannerAdsChanged();
        return gridAds();
    };
    // An answer that was not applied leaves the scroll position alone.
    const bool applied = co_await _list.load(fetch, apply);
    if (alive && applied)
        emit scrollToTopRequested();
}

void FilteredListState::_selectAds(bool reset, qsizetype videoCount)
{
    _pageAds.select(_ads, portraitSource(), reset, videoCount > 0);
}

void FilteredListState::_onAdsChanged()
{
    // With no videos listed there is nothing to refresh: the apply step in _load chooses ads when
    // a page arrives.
    if (_list.videoCount() == 0)
        return;
    const PageAds::Change change = _pageAds.packChanged(_ads, portraitSource());
    if (change.posters)
        _list.setPosterAds(gridAds());
    if (change.banners)
        emit bannerAdsChanged();
}

bool FilteredListState::applyFilterRequest(const QString &kind, const QString &value)
{
    const QString k = kind.trimmed();
    const QString v = value.trimmed();
    // Everything is checked before anything changes: " year " with "2019" is taken as year 2019,
    // while an empty value or an unknown kind returns false and leaves the current list as it is.
    if (!_started || v.isEmpty()
        || (k != QLatin1String("area") && k != QLatin1String("class") && k != QLatin1String("year")))
        return false;
    _filterKind = k;
    _filterValue = v;
    emit filterChanged();
    _pageAds.clear();
    emit bannerAdsChanged();
    // What was listed goes at once; the new filter's first page follows.
    _list.cancelPending();
    _list.clear();
    _list.clearError();
    emit scrollToTopRequested();
    // Not awaited, so the true returned next means that the filter was accepted, not that its page
    // has arrived.
    _load(1);
    return true;
}

void FilteredListState::openVideo(int index)
{
    const QList<VideoSummary> &videos = _list.videos();
    if (index >= 0 && index < videos.size())
        emit detailRequested(videos[index]);
}

void FilteredListState::openAd(const QString &group, int index, double width, double height)
{
    _pageAds.setPlacement(QStringLiteral("client://filter/") + _filterKind);
    _pageAds.open(_ads, group, index, width, height);
}
