/*
 * Runs page requests as coroutines and passes the newest one's outcome to the grid, the paging
 * numbers or the error text. Each load takes a number from a shared counter and compares it after
 * waiting; cancelPending() raises the same counter. The setters emit only on a real change.
 */
#include "widgets/paged_video_list.h"

#include "core/errors.h"

PagedVideoList::PagedVideoList(QObject *parent)
    : QObject(parent)
{
}

PagedVideoList::~PagedVideoList()
{
    // Loads still waiting see their token expire and return without touching the members.
    _life.end();
}

QCoro::Task<bool> PagedVideoList::load(Fetch fetch, Apply apply, bool showLoading)
{
    // Taken before the wait, because this object may be destroyed during it; alive must be checked
    // before any member is read.
    const auto alive = _life.token();
    const quint64 generation = ++_generation;
    if (showLoading) {
        setLoading(true);
        clearError();
    }
    bool applied = false;
    try {
        VideoPage result = co_await fetch();
        if (!alive)
            co_return false;
        // If request 2 starts while 1 is waiting, the counter is 2, so the late page of 1 is
        // dropped and loading stays on for 2.
        if (generation == _generation) {
            show(result, apply ? apply(result) : QList<AdItem>{});
            applied = true;
        }
    } catch (const std::exception &e) {
        if (!alive)
            co_return false;
        if (generation == _generation)
            setError(errorText(e));
    }
    if (showLoading && generation == _generation)
        setLoading(false);
    co_return applied;
}

void PagedVideoList::show(const VideoPage &page, QList<AdItem> posterAds)
{
    _grid.setContent(page.list, std::move(posterAds));
    emit videosChanged();
    if (page.page != _page || page.pagecount != _pageCount || page.total != _total) {
        _page = page.page;
        _pageCount = page.pagecount;
        _total = page.total;
        emit pagingChanged();
    }
}

void PagedVideoList::setPosterAds(QList<AdItem> posterAds)
{
    _grid.setContent(_grid.videos(), std::move(posterAds));
}

// Does not cancel anything: a request still running can fill the list again unless cancelPending()
// is called too.
void PagedVideoList::clear()
{
    VideoPage empty;
    empty.page = 1;
    show(empty, {});
}

void PagedVideoList::setError(const QString &text)
{
    if (text == _error)
        return;
    _error = text;
    emit errorChanged();
}

void PagedVideoList::cancelPending()
{
    ++_generation;
    // The stale requests are no longer allowed to end loading, so it has to end here.
    setLoading(false);
}

void PagedVideoList::setLoading(bool loading)
{
    if (loading == _loading)
        return;
    _loading = loading;
    emit loadingChanged();
}
