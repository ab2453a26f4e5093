#pragma once

#include <QString>
#include <QStringList>

// Removes the advertising segments an upstream inserts into an episode's
// media playlist. The episode's segments share one directory; inserted ones
// come from elsewhere. When one directory holds a clear majority of the
// segments, runs of segments from other directories go with the tags that
// belong to them, provided each run is closed off by discontinuities,
// advertising markers or the playlist's edges, and all of them together are
// under a third of the episode's duration. Otherwise nothing goes.
namespace hls {

// The playlist without the segments outside the dominant directory, with its
// discontinuity markers tidied; unchanged apart from tidying when no directory
// dominates or when removal would corrupt the kept segments.
QString removeInsertedAds(const QString &text);
// The same for a playlist already split into lines, one to an entry.
QString removeInsertedAds(QStringList lines);

// Drops empty lines, discontinuities before the first segment and repeated
// ones, and moves a pending discontinuity in front of the next segment's tags.
QString tidyDiscontinuities(const QStringList &lines);

// Why removing segments could not keep the kept ones playable, or "" when it
// can (an unclear media sequence under keys without IV, an unreadable range).
QString removalHazard(const QStringList &lines);

} // namespace hls
