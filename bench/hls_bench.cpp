// Cleaning a long media playlist: 10,000 segments of which 10 % are inserted
// advertising segments (split, classify, remove, tidy the discontinuities).
#include "services/hls/ad_segment_filter.h"

#include <benchmark/benchmark.h>

namespace {

QString playlist(int segments)
{
    QString text = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n");
    for (int i = 0; i < segments; ++i) {
        if (i % 10 == 9) {
            text += QStringLiteral("#EXT-X-DISCONTINUITY\n#EXTINF:3.0,\nhttps://ads.example.net/ad/%1/x.ts\n#EXT-X-DISCONTINUITY\n")
                        .arg(i);
        } else {
            text += QStringLiteral("#EXTINF:4.0,\nhttps://cdn.example.com/v/2024/abc/seg%1.ts\n").arg(i);
        }
    }
    return text + QStringLiteral("#EXT-X-ENDLIST");
}

void removeAds(benchmark::State &state)
{
    const QString text = playlist(int(state.range(0)));
    for (auto _ : state) {
        QString cleaned = hls::removeInsertedAds(text);
        benchmark::DoNotOptimize(cleaned);
        if (cleaned.contains(QLatin1String("/ad/")))
            state.SkipWithError("advertising segments left");
    }
    state.counters["us_per_1000_segments"] =
        benchmark::Counter(double(state.range(0)) / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(removeAds)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
