// Cleaning a long media playlist as the playlist service does it for one
// without nested playlists: 10,000 segments with relative addresses, a tenth
// of them inserted advertising from another directory between
// discontinuities, read against the address the playlist came from. The
// whole cleaning is timed: splitting, classifying, making every address
// absolute, removing the advertising, tidying the discontinuities and writing
// the text out. The advertising removal alone, on a playlist whose addresses
// are already absolute, is timed beside it, and so is the cleaning through
// its synchronous entry point, without the service's coroutines.
#include "bench_table.h"
#include "services/hls/ad_segment_filter.h"
#include "services/hls/hls_prepare_service.h"
#include "services/hls/media_playlist.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <chrono>
#include <qcorotask.h>
#include <optional>

namespace {

constexpr int kSegments = 10'000;
const QString kBase = QStringLiteral("https://cdn.example.com/v/2024/abc/index.m3u8");
const QString kFilmDirectory = QStringLiteral("https://cdn.example.com/v/2024/abc/");

// Every tenth segment is an advertisement: half of them named from the root,
// half relative to the parent directory, each break in a directory of its own.
QString relativePlaylist()
{
    QString text = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                  "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=0x0123456789abcdef0123456789abcdef\n");
    for (int i = 0; i < kSegments; ++i) {
        if (i % 10 == 9) {
            const QString ad = (i / 10) % 2 == 0 ? QStringLiteral("/ad/b%1/x.ts") : QStringLiteral("../ad/b%1/x.ts");
            text += QStringLiteral("#EXT-X-DISCONTINUITY\n#EXTINF:3.0,\n") + ad.arg(i) + QStringLiteral("\n#EXT-X-DISCONTINUITY\n");
        } else {
            text += QStringLiteral("#EXTINF:4.0,\nseg%1.ts\n").arg(i);
        }
    }
    return text + QStringLiteral("#EXT-X-ENDLIST\n");
}

// The same playlist as the advertising removal receives it: addresses absolute.
QString absolutePlaylist()
{
    QString text = relativePlaylist();
    text.replace(QStringLiteral("\nseg"), QLatin1Char('\n') + kFilmDirectory + QStringLiteral("seg"));
    text.replace(QStringLiteral("\n/ad/"), QStringLiteral("\nhttps://cdn.example.com/ad/"));
    text.replace(QStringLiteral("\n../ad/"), QStringLiteral("\nhttps://cdn.example.com/v/2024/ad/"));
    text.replace(QStringLiteral("URI=\"key.bin\""), QStringLiteral("URI=\"") + kFilmDirectory + QStringLiteral("key.bin\""));
    return text;
}

// The advertising gone, every film segment kept, every address absolute.
std::optional<QString> wrongIn(const QString &cleaned)
{
    if (cleaned.contains(QLatin1String("/ad/")))
        return QStringLiteral("advertising segments left");
    int film = 0;
    for (const QString &line : cleaned.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#')) || line.isEmpty())
            continue;
        if (!line.startsWith(kFilmDirectory + QStringLiteral("seg")))
            return QStringLiteral("not an absolute film address: ") + line;
        ++film;
    }
    if (film != kSegments - kSegments / 10 || cleaned.count(QLatin1String("#EXTINF:")) != film)
        return QStringLiteral("%1 film segments kept").arg(film);
    if (!cleaned.contains(QLatin1String("URI=\"") + kFilmDirectory + QStringLiteral("key.bin\"")))
        return QStringLiteral("key address not absolute");
    return std::nullopt;
}

QCoro::Task<> cleanInto(HlsPrepareService &service, QString text, std::optional<QString> &out)
{
    out = co_await service.processPlaylist(std::move(text), QUrl(kBase));
}

// A playlist without nested playlists never waits on the network: the
// service's coroutine is over by the time it returns.
QString cleanLikeTheService(HlsPrepareService &service, const QString &text)
{
    std::optional<QString> out;
    auto task = cleanInto(service, text, out);
    return out.value_or(QString());
}

// The whole cleaning's figure, for the table scripts/bench prints.
double g_wholeCleaningMs = -1;

// Wall-clock time of the timed loop, per iteration, per thousand segments.
template<typename Work>
void timeLoop(benchmark::State &state, Work work)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        work();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0)
        state.counters["ms_per_1000_segments"] = spent.count() / double(state.iterations()) / (kSegments / 1000.0);
}

void wholeCleaning(benchmark::State &state)
{
    HlsPrepareService service;
    const QString text = relativePlaylist();
    if (const auto wrong = wrongIn(cleanLikeTheService(service, text))) {
        state.SkipWithError(qPrintable(*wrong));
        return;
    }
    timeLoop(state, [&] {
        QString cleaned = cleanLikeTheService(service, text);
        benchmark::DoNotOptimize(cleaned);
    });
    g_wholeCleaningMs = state.counters["ms_per_1000_segments"];
}
BENCHMARK(wholeCleaning)->Unit(benchmark::kMillisecond);

void wholeCleaningWithoutTheService(benchmark::State &state)
{
    const QString text = relativePlaylist();
    const QUrl base(kBase);
    if (const auto wrong = wrongIn(hls::cleanMediaPlaylist(text, base).value_or(QString()))) {
        state.SkipWithError(qPrintable(*wrong));
        return;
    }
    timeLoop(state, [&] {
        std::optional<QString> cleaned = hls::cleanMediaPlaylist(text, base);
        benchmark::DoNotOptimize(cleaned);
    });
}
BENCHMARK(wholeCleaningWithoutTheService)->Unit(benchmark::kMillisecond);

void advertisingRemovalOnly(benchmark::State &state)
{
    const QString text = absolutePlaylist();
    if (const auto wrong = wrongIn(hls::removeInsertedAds(text))) {
        state.SkipWithError(qPrintable(*wrong));
        return;
    }
    timeLoop(state, [&] {
        QString cleaned = hls::removeInsertedAds(text);
        benchmark::DoNotOptimize(cleaned);
    });
}
BENCHMARK(advertisingRemovalOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The service's HTTP client wants an application object, though no
    // request is ever made here.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_wholeCleaningMs >= 0)
        bench::tableRow(QStringLiteral("Full playlist cleaning, 10,000 relative segments"),
                        QStringLiteral("%1 ms per 1,000 segments").arg(g_wholeCleaningMs, 0, 'f', 2), QStringLiteral("—"),
                        QStringLiteral("—"), QStringLiteral("≤ 1 ms per 1,000 segments"));
    return 0;
}
