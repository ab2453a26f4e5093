#pragma once

#include "models/ad_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

namespace ad_cells {

// What a banner pair shows of a screen's banner advertisements: the first two
// whose picture is on disk, each with its index in the list (for the click),
// the picture's file address and its height for its width (0 when unknown).
// The shapes read are kept in `shapes` by file, so that a picture's header is
// read once, not each time a view asks.
QVariantList bannerPair(const QList<AdItem> &banners, QHash<QString, double> &shapes);

} // namespace ad_cells
