#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Telling the advertising an upstream inserts into an episode's media
// playlist from the episode itself, without the network. Film is never to be
// lost: every rule below only takes segments that something closes off
// (discontinuities, advertising markers, the playlist's edges), and nothing
// goes when what would go is a third of the episode or more.
namespace hls {

enum class AdDetector {
    // Runs of segments outside the directory that holds most of them.
    DominantPath,
    // Advertising markers where the playlist has them; otherwise runs
    // between discontinuities whose addresses are not shaped like the
    // film's: the dominant-path rule, and short runs of another directory,
    // host, file-name stem or numbering after which the film carries on
    // with its own numbering.
    Runs,
};

struct AdFinding
{
    QList<bool> isSegment; // by line, as segmentLines() tells
    QList<bool> removed; // by line: the segment address lines that go
    QList<bool> dropped; // by line: advertising markers of spans that go
    bool any = false;
    QString skipped; // why a guard kept everything, for the log; "" otherwise
};

// lines: one entry each, trimmed, none empty.
AdFinding findInsertedAds(const QStringList &lines, AdDetector detector);

// An advertising marker: #EXT-X-CUE-OUT, #EXT-X-CUE-IN (and -CONT), or a
// date range that carries a SCTE-35 signal.
bool isAdvertisingMarker(const QString &line);

namespace detail {
// The file name of a segment address split around its last run of digits:
// "seg0042.ts?t=1" gives stem "seg#.ts" and number 42; a name without digits
// (or with too many to count) is its own stem and has no number.
struct FileNameShape
{
    QStringView prefix; // before the digits, or the whole name
    QStringView suffix; // after them
    qint64 number = -1; // -1 without one
};
FileNameShape fileNameShape(QStringView address);
} // namespace detail

} // namespace hls
