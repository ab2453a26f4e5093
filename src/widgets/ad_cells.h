#pragma once

#include "models/ad_item.h"

#include <QList>
#include <QVariantList>

namespace ad_cells {

// What a banner pair shows of a screen's banner advertisements: the first two
// whose picture is on disk, each with its index in the list (for the click),
// the picture's file address and its height for its width (0 when unknown).
QVariantList bannerPair(const QList<AdItem> &banners);

} // namespace ad_cells
