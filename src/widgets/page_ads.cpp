/*
 * Holds a page's chosen advertisements between calls, so asking again does not swap them. Both
 * select() and packChanged() fill a list only when it is empty. bannerCells() hands out indexes
 * into the banner list, which open() takes back, so they hold only until the list is next cleared.
 */
#include "widgets/page_ads.h"

#include "services/ads/ad_service.h"
#include "widgets/ad_cells.h"

PageAds::Change PageAds::select(AdService *ads, bool portraitSource, bool reset, bool shown)
{
    const auto posters = _posters.size();
    const auto banners = _banners.size();
    if (reset || !shown)
        clear();
    if (ads && shown) {
        if (portraitSource)
            _posters.clear();
        else if (_posters.isEmpty())
            _posters = ads->pick(AdGroup::poster, 5);
        if (_banners.isEmpty())
            _banners = ads->pick(AdGroup::banner, 2);
    }
    // Only sizes are compared: a reset that swaps five posters for five others reports no change.
    return {posters != _posters.size(), banners != _banners.size()};
}

PageAds::Change PageAds::packChanged(AdService *ads, bool portraitSource, bool shown)
{
    const auto posters = _posters.size();
    const auto banners = _banners.size();
    if (ads && ads->items().isEmpty())
        clear();
    // The result is dropped because select() counts after the clear above: five posters gone and
    // none picked would look unchanged to it.
    select(ads, portraitSource, false, shown);
    return {posters != _posters.size(), banners != _banners.size()};
}

void PageAds::clear()
{
    _posters.clear();
    _banners.clear();
    _bannerShapes.clear();
}

QVariantList PageAds::bannerCells() const
{
    return ad_cells::bannerPair(_banners, _bannerShapes);
}

void PageAds::open(AdService *ads, const QString &group, int index, double width, double height) const
{
    if (!ads)
        return;
    if (group == QLatin1String("poster") && index >= 0 && index < _posters.size())
        ads->openAd(_posters[index], _placement + QStringLiteral("/poster-c"), width, height);
    else if (group == QLatin1String("banner") && index >= 0 && index < _banners.size())
        ads->openAd(_banners[index], _placement + QStringLiteral("/banner/%1").arg(bannerPlace(index)), width, height);
}

int PageAds::bannerPlace(int index) const
{
    // The pair shows only the banners whose picture is there: the first
    // shown is "/1", whichever was picked first.
    int place = 1;
    // Counts the pictured banners before this one: if banner 0 has no picture, index 1 gives place
    // 1.
    for (int i = 0; i < index && i < _banners.size(); ++i) {
        if (_banners[i].hasLocalImage())
            ++place;
    }
    return place;
}
