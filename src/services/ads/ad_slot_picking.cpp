/*
 * Picks the ads that may fill a slot: each must be enabled, not excluded and in its group's range
 * of marks, and those left are shuffled and cut to the wanted number.
 */
#include "services/ads/ad_slot_picking.h"

#include <QRandomGenerator>
#include <algorithm>

namespace adslots {

bool inMarkRange(const QString &mark, const QString &prefix, int low, int high)
{
    if (!mark.startsWith(prefix))
        return false;
    bool ok = false;
    // The whole rest must be a number: "a107" passes for 101 to 115, "a107x" and "a1070" do not.
    const int n = mark.mid(prefix.size()).toInt(&ok);
    return ok && n >= low && n <= high;
}

bool fitsGroup(const AdItem &ad, AdGroup group)
{
    switch (group) {
    case AdGroup::banner: return inMarkRange(ad.mark, QStringLiteral("a"), 101, 115) && ad.hasLocalImage();
    case AdGroup::poster: return inMarkRange(ad.mark, QStringLiteral("c"), 111, 115) && ad.hasLocalImage();
    case AdGroup::preroll: return inMarkRange(ad.mark, QStringLiteral("d"), 101, 110) && ad.hasLocalImage();
    case AdGroup::text: return inMarkRange(ad.mark, QString(), 901, 950);
    }
    return false;
}

QList<AdItem> pick(const QList<AdItem> &ads, AdGroup group, int count, const QStringList &excludeMarks)
{
    if (count < 1)
        return {};
    QStringList excluded;
    for (const QString &m : excludeMarks)
        excluded << m.toLower();
    QList<AdItem> fitting;
    for (const AdItem &ad : ads) {
        // ad.mark needs no lowering: fitsGroup() admits just lower-case prefixes.
        if (!ad.enabled() || excluded.contains(ad.mark))
            continue;
        if (fitsGroup(ad, group))
            fitting << ad;
    }
    // Shuffled before the cut, so each fitting ad has a chance; with fewer than count, all are
    // returned.
    std::shuffle(fitting.begin(), fitting.end(), *QRandomGenerator::global());
    return fitting.mid(0, count);
}

} // namespace adslots
