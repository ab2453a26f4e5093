#pragma once

#include "models/ad_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

class AdService;

// The advertisements of one catalogue page (home, search, a filtered list):
// five posters mixed into the grid, none on a portrait source, and a pair of
// banners above it. They are chosen once a page and kept while the pack
// changes; a click opens one under the page's placement
// ("client://home" gives "client://home/poster-c", "client://home/banner/1").
class PageAds
{
public:
    explicit PageAds(QString placement) : _placement(std::move(placement)) {}
    void setPlacement(QString placement) { _placement = std::move(placement); }

    // What changed in number, for the screen to announce.
    struct Change
    {
        bool posters = false;
        bool banners = false;
    };
    // Fills what is missing from the pack; reset chooses afresh for a new
    // page. A page that shows nothing (no results) shows no advertisements.
    Change select(AdService *ads, bool portraitSource, bool reset = false, bool shown = true);
    // The pack changed: an empty one (a cleaned cache took the pictures) takes
    // the chosen ones with it, then what is missing is chosen.
    Change packChanged(AdService *ads, bool portraitSource, bool shown = true);
    void clear();

    const QList<AdItem> &posters() const { return _posters; }
    const QList<AdItem> &banners() const { return _banners; }
    // The posters the grid mixes in.
    QList<AdItem> gridAds(bool portraitSource) const { return portraitSource ? QList<AdItem>{} : _posters; }
    // What the banner pair shows.
    QVariantList bannerCells() const;
    // group: "poster" or "banner"; index into that group.
    void open(AdService *ads, const QString &group, int index, double width, double height) const;

private:
    // Where a banner stands in the pair, from 1.
    int bannerPlace(int index) const;

    QString _placement;
    QList<AdItem> _posters;
    QList<AdItem> _banners;
    // Each banner picture's height for its width, by file.
    mutable QHash<QString, double> _bannerShapes;
};
