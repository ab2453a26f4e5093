#include "widgets/ad_cells.h"

#include <QUrl>
#include <QVariantMap>

namespace ad_cells {

QVariantList bannerPair(const QList<AdItem> &banners)
{
    QVariantList out;
    for (int i = 0; i < banners.size() && out.size() < 2; ++i) {
        if (banners[i].hasLocalImage())
            out << QVariantMap{{"index", i}, {"image", QUrl::fromLocalFile(banners[i].localPic).toString()}};
    }
    return out;
}

} // namespace ad_cells
