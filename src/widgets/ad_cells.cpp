#include "widgets/ad_cells.h"

#include <QImageReader>
#include <QUrl>
#include <QVariantMap>

namespace ad_cells {

QVariantList bannerPair(const QList<AdItem> &banners, QHash<QString, double> &shapes)
{
    QVariantList out;
    for (int i = 0; i < banners.size() && out.size() < 2; ++i) {
        if (!banners[i].hasLocalImage())
            continue;
        // Only the picture's header is read: its height for its width; the
        // size the pack states is the fallback, as it may not match the file.
        auto known = shapes.constFind(banners[i].localPic);
        if (known == shapes.constEnd()) {
            QSize size = QImageReader(banners[i].localPic).size();
            if (!size.isValid() || size.width() <= 0)
                size = QSize(int(banners[i].picWidth), int(banners[i].picHeight));
            known = shapes.insert(banners[i].localPic,
                                  size.width() > 0 && size.height() > 0 ? double(size.height()) / size.width() : 0.0);
        }
        const double aspect = *known;
        out << QVariantMap{{"index", i},
                           {"image", QUrl::fromLocalFile(banners[i].localPic).toString()},
                           {"aspect", aspect}};
    }
    return out;
}

} // namespace ad_cells
