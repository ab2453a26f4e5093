#pragma once

#include "models/ad_item.h"

#include <QList>
#include <QString>
#include <QStringList>

// Which advertisements may fill a slot. Each group owns a range of marks
// ("a101"–"a115" banners, "c111"–"c115" posters, "d101"–"d110" pre-rolls,
// "901"–"950" text); image slots only take ads whose image is on disk.
namespace adslots {

// The mark is prefix followed by a number within [low, high].
bool inMarkRange(const QString &mark, const QString &prefix, int low, int high);
bool fitsGroup(const AdItem &ad, AdGroup group);
// Up to count enabled ads of the group, none of the excluded marks, in random order.
QList<AdItem> pick(const QList<AdItem> &ads, AdGroup group, int count, const QStringList &excludeMarks = {});

} // namespace adslots
