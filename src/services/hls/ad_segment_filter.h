#pragma once

#include "services/hls/ad_detection.h"

#include <QString>
#include <QStringList>

// Removes the advertising segments an upstream inserts into an episode's
// media playlist, as the detector finds them, with the tags that belong to
// them, keeping every kept segment as the original gave it.
namespace hls {

// The playlist without its inserted advertising, with its discontinuity
// markers tidied; unchanged apart from tidying when the detector finds
// nothing sure or when removal would corrupt the kept segments.
QString removeInsertedAds(const QString &text, AdDetector detector = AdDetector::Runs);
// The same for a playlist already split into lines, one to an entry.
QString removeInsertedAds(QStringList lines, AdDetector detector = AdDetector::Runs);

// Drops empty lines, discontinuities before the first segment and repeated
// ones, and moves a pending discontinuity in front of the next segment's tags.
QString tidyDiscontinuities(const QStringList &lines);

// Why removing segments could not keep the kept ones playable, or "" when it
// can (an unclear media sequence under keys without IV, an unreadable range).
QString removalHazard(const QStringList &lines);

} // namespace hls
