// The advertising detector on its own, over any media playlist: both rules,
// checked against what they must never do whatever the playlist holds.
#include "fuzz_support.h"
#include "services/hls/ad_detection.h"

#include <QStringList>

namespace {

// The run rule goes only by discontinuities, the marker rule only by markers:
// without either, nothing may go.
bool hasBreakOrMarker(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("DISCONTINUITY"), Qt::CaseInsensitive)
            || line.contains(QLatin1String("CUE"), Qt::CaseInsensitive)
            || line.contains(QLatin1String("DATERANGE"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    QStringList lines;
    for (const QString &raw : fuzz::text(data, size).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    for (const hls::AdDetector detector : {hls::AdDetector::DominantPath, hls::AdDetector::Runs}) {
        const hls::AdFinding finding = hls::findInsertedAds(lines, detector);
        if (finding.removed.isEmpty()) {
            FUZZ_CHECK(!finding.any);
            continue;
        }
        FUZZ_CHECK(finding.removed.size() == lines.size());
        FUZZ_CHECK(finding.dropped.size() == lines.size());
        FUZZ_CHECK(finding.isSegment.size() == lines.size());
        int segments = 0;
        int removed = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            segments += finding.isSegment[i] ? 1 : 0;
            // Only segment addresses go; only markers are dropped.
            if (finding.removed[i]) {
                FUZZ_CHECK(finding.isSegment[i]);
                ++removed;
            }
            if (finding.dropped[i])
                FUZZ_CHECK(!finding.isSegment[i]);
        }
        if (finding.any) {
            FUZZ_CHECK(finding.skipped.isEmpty());
            // Never the whole episode.
            FUZZ_CHECK(removed < segments);
            if (detector == hls::AdDetector::Runs)
                FUZZ_CHECK(hasBreakOrMarker(lines));
        }
        // The same playlist, the same answer.
        const hls::AdFinding again = hls::findInsertedAds(lines, detector);
        FUZZ_CHECK(again.removed == finding.removed && again.dropped == finding.dropped && again.any == finding.any);
    }
    return 0;
}
