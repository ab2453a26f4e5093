/*
 * Drives a search screen that queries either one source page by page or all sources at once.
 * start() does its work once, when the client, the endpoints and the advertisement service are all
 * present; after that submit(), gotoPage(), retry() and setAllSources() lead to _load() or to the
 * all-sources model. _query holds the keyword, source and page being shown, while _searchText is
 * only what is typed and takes effect on submit(). Advertisements are chosen again when a page is
 * applied or the service reports a change.
 */
#include "screens/search/search_screen_state.h"

#include "services/ads/ad_service.h"
#include "widgets/layout.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/streaming_api.h"

#include <QUrl>
#include <algorithm>

SearchScreenState::SearchScreenState(QObject *parent)
    : CatalogueServices(parent)
{
    connect(&_list, &PagedVideoList::errorChanged, this, &SearchScreenState::errorChanged);
    connect(&_list, &PagedVideoList::pagingChanged, this, &SearchScreenState::headerChanged);
    connect(&_list, &PagedVideoList::videosChanged, this, &SearchScreenState::headerChanged);
    // The header text is computed from both result holders, so progress in either one has to
    // announce it again.
    connect(&_all, &AllSourcesSearch::progressChanged, this, &SearchScreenState::headerChanged);
}

SearchScreenState::~SearchScreenState()
{
    _life.end();
    // QObject would drop this connection by itself, but only after the members are destroyed.
    // Doing it here keeps _onAdsChanged() from running on a partly destroyed screen.
    if (_ads)
        disconnect(_ads, nullptr, this, nullptr);
}

void SearchScreenState::setInitialKeyword(const QString &keyword)
{
    // Only stored. start() reads it once, so a value set later does not begin a search.
    _initialKeyword = keyword;
    emit servicesChanged();
}

void SearchScreenState::start()
{
    // May be called each time a service arrives: calls before all three are set do nothing, and
    // neither do calls after the first that succeeds.
    if (_started || !_api || !_endpoints || !_ads)
        return;
    _started = true;
    _all.setServices(_endpoints, _api);
    const QString keyword = _initialKeyword.trimmed();
    _query = SearchQuery{keyword, _endpoints->selectedSourceId().value_or(QString()), 1};
    _searchText = keyword;
    emit searchTextChanged();
    emit queryChanged();
    emit headerChanged();
    connect(_ads, &AdService::changed, this, &SearchScreenState::_onAdsChanged);
    _selectPageAds(false, 0);
    if (!keyword.isEmpty())
        _load();
    else
        setLoading(false);
}

void SearchScreenState::setSearchText(const QString &text)
{
    if (_searchText == text)
        return;
    _searchText = text;
    emit searchTextChanged();
}

void SearchScreenState::setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    emit loadingChanged();
}

// ---- what is shown -------------------------------------------------------------------------

QString SearchScreenState::sourceName() const
{
    if (_endpoints) {
        for (const StreamingSource &s : _endpoints->sources()) {
            if (s.id == _query.sourceId)
                return s.name;
        }
    }
    return QStringLiteral("当前数据源");
}

QString SearchScreenState::headerText() const
{
    if (_allSources) {
        if (_query.keyword.isEmpty())
            return QStringLiteral("输入关键词搜索 · 全部来源");
        // Adds the totals reported by sources that answered. With totals of 120 and 30 and one
        // source outstanding, the header shows 150 results and 1 source awaited.
        int total = 0;
        for (const AllSourcesSearch::Group &g : _all.groups())
            total += g.state == AllSourcesSearch::State::Found ? g.total : 0;
        if (_all.running())
            return QStringLiteral("“%1” · 全部来源 · 已有 %2 条，还在等 %3 个来源")
                .arg(_query.keyword, QString::number(total), QString::number(_all.pending()));
        return QStringLiteral("“%1” · 全部来源 · %2 条结果").arg(_query.keyword, QString::number(total));
    }
    if (_query.keyword.isEmpty())
        return QStringLiteral("输入关键词搜索 · ") + sourceName();
    // A source may report no total; with total 0 and 20 videos listed, the header says 20.
    const int count = _list.total() >= 1 ? _list.total() : _list.videoCount();
    // One call: a keyword or a source name holding "%1" stays as typed.
    return QStringLiteral("“%1” · %2 · %3 条结果").arg(_query.keyword, sourceName(), QString::number(count));
}

bool SearchScreenState::portraitSource() const
{
    return layout::isPortraitSource(_query.sourceId);
}

QVariantList SearchScreenState::bannerAds() const
{
    return _pageAds.bannerCells();
}

QList<AdItem> SearchScreenState::gridAds() const
{
    return _pageAds.gridAds(portraitSource());
}

// ---- loading -------------------------------------------------------------------------------

QCoro::Task<> SearchScreenState::_load(std::optional<int> page)
{
    if (!_started)
        co_return;
    // Without an argument the current page is loaded again. The clamp turns page 0 into 1 and
    // anything above the maximum into the maximum.
    const int p = std::clamp(page.value_or(_query.page), 1, SearchQuery::kMaxPages);
    const auto alive = _life.token();
    // Marks this load as the newest. If load 4 is waiting when load 5 starts, load 4 finds 5 on
    // resuming and returns without clearing the loading flag that load 5 still needs.
    const int generation = ++_loadGeneration;
    setLoading(true);
    _list.clearError();
    _query = _query.copyWith(p);
    emit queryChanged();
    StreamingApi *api = _api;
    const QString keyword = _query.keyword;
    // Named, not temporaries (coroutine rule 2).
    const PagedVideoList::Fetch fetch = [api, keyword, p]() -> QCoro::Task<VideoPage> {
        VideoPage answer = co_await api->searchPage(keyword, p);
        // The caps apply before the list sees the answer, so its page count never offers a page
        // that the clamp above would refuse.
        answer.pagecount = std::min(answer.pagecount, SearchQuery::kMaxPages);
        answer.total = std::min(answer.total, SearchQuery::kMaxTotal);
        answer.page = std::clamp(answer.page, 1, SearchQuery::kMaxPages);
        co_return answer;
    };
    // The order matters: the page is taken from the answer, then advertisements are selected for
    // its number of results, and only then does gridAds() read that selection. The token is copied
    // in because the screen may be gone when this runs.
    const PagedVideoList::Apply apply = [this, alive](const VideoPage &answer) {
        if (!alive)
            return QList<AdItem>{};
        _query = _query.copyWith(answer.page);
        emit queryChanged();
        _selectPageAds(true, answer.list.size());
        emit bannerAdsChanged();
        return gridAds();
    };
    const bool applied = co_await _list.load(fetch, apply, false);
    // A newer load owns the loading state now.
    if (!alive || generation != _loadGeneration)
        co_return;
    // The view scrolls up only when a new page was really applied; otherwise it stays where the
    // user was.
    if (applied)
        emit scrollToTopRequested();
    setLoading(false);
    emit headerChanged();
}

void SearchScreenState::_selectPageAds(bool reset, qsizetype results)
{
    // Only a page of results shows advertisements.
    _pageAds.select(_ads, portraitSource(), reset, !_query.keyword.trimmed().isEmpty() && results > 0);
}

void SearchScreenState::_onAdsChanged()
{
    // Uses the videos now in the list, because a change of the advertisements can come at any time
    // and not just with a new page.
    const bool shown = !_query.keyword.trimmed().isEmpty() && _list.videoCount() > 0;
    const PageAds::Change change = _pageAds.packChanged(_ads, portraitSource(), shown);
    if (change.posters)
        _list.setPosterAds(gridAds());
    if (change.banners)
        emit bannerAdsChanged();
}

// ---- actions -------------------------------------------------------------------------------

void SearchScreenState::setAllSources(bool on)
{
    if (_allSources == on)
        return;
    _allSources = on;
    emit scopeChanged();
    // Before start() or without a keyword there is nothing to search, so only the mode and the
    // header change.
    if (!_started || _query.keyword.isEmpty()) {
        emit headerChanged();
        return;
    }
    if (on) {
        _all.start(_query.keyword);
    } else {
        // Clearing also makes answers still on their way count as outdated. The single source then
        // begins at page 1, since the other mode has no pages.
        _all.clear();
        _load(1);
    }
    emit headerChanged();
}

bool SearchScreenState::submit()
{
    const QString text = _searchText.trimmed();
    if (text.isEmpty())
        return false;
    // This mode does not look at _loading: a new start() replaces a running search, whereas a
    // single-source search has to finish first.
    if (_allSources) {
        _query = _query.copyWith(1, text);
        emit queryChanged();
        _all.start(text);
        emit headerChanged();
        emit scrollToTopRequested();
        return true;
    }
    if (_loading)
        return false;
    // Must come before _load(), which takes the keyword and page from _query. Going back to page 1
    // keeps the old page number from being applied to a new keyword.
    _query = _query.copyWith(1, text);
    emit queryChanged();
    emit headerChanged();
    _load();
    return true;
}

bool SearchScreenState::gotoPage(int page)
{
    // The upper bound counts only when a page count is known. With 5 pages, page 6 is refused;
    // with a count of 0 it goes on to _load(), which clamps it.
    if (_loading || page < 1 || (_list.pageCount() >= 1 && page > _list.pageCount()))
        return false;
    _load(page);
    return true;
}

void SearchScreenState::retry()
{
    if (!_loading)
        _load();
}

void SearchScreenState::openVideo(int index)
{
    const QList<VideoSummary> &videos = _list.videos();
    // The index comes from the view and may belong to an older list, so one out of range is
    // ignored.
    if (index >= 0 && index < videos.size())
        emit detailRequested(videos[index]);
}

void SearchScreenState::openGroupVideo(int group, int index)
{
    const QList<AllSourcesSearch::Group> &groups = _all.groups();
    if (group < 0 || group >= groups.size())
        return;
    const QList<VideoSummary> &videos = groups[group].videos;
    if (index < 0 || index >= videos.size())
        return;
    // A copy, so that setting the source below leaves the stored group unchanged.
    VideoSummary video = videos[index];
    // The result's own source, whatever its record says or leaves out.
    video.source = groups[group].sourceId;
    emit detailRequested(video);
}

void SearchScreenState::openAd(const QString &group, int index, double width, double height)
{
    _pageAds.open(_ads, group, index, width, height);
}
