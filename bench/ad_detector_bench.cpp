// The advertising detectors scored over the shapes the demo service serves:
// each playlist is fetched from the running service, cleaned as the playlist
// service cleans it with the earlier detector (the dominant-path rule alone)
// and with the current one, and compared with the truth the service gives
// beside it. Reported: advertising seconds removed, and film seconds wrongly
// removed, which must be zero.
#include "ad_lab.h"
#include "bench_table.h"
#include "core/http_client.h"
#include "demo_service_process.h"
#include "services/hls/media_playlist.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cstdio>
#include <optional>
#include <qcorotask.h>

namespace {

// Blocks until the coroutine below finishes, for at most ten seconds. Gives nullopt for a refused,
// failed or late answer; a successful answer with an empty body still counts as a value.
std::optional<QByteArray> fetch(HttpClient &http, const QUrl &url)
{
    std::optional<QByteArray> body;
    bool done = false;
    auto task = [&]() -> QCoro::Task<> {
        try {
            const HttpResponse response = co_await http.get(url);
            if (response.isSuccess())
                body = response.body;
        } catch (...) {
        }
        // Reached after an exception or an unsuccessful status too, so a failed request ends the
        // wait at once instead of using up the ten seconds.
        done = true;
    };
    task();
    // The wait runs an event loop, which lets the suspended request go on. Its result can be
    // ignored because an unset body already tells the caller.
    bench::waitFor([&] { return done; }, 10'000);
    return body;
}

QString seconds(double s)
{
    // Rounded to whole seconds for display only: 0.4 prints as "0 s", while the sums and the exit
    // status keep the fraction.
    return QStringLiteral("%1 s").arg(s, 0, 'f', 0);
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the first fetch, whose wait runs a Qt event loop.
    QCoreApplication app(argc, argv);
    DemoServiceProcess service;
    if (!bench::started(service))
        return 1;
    HttpClient http;
    const QString origin = service.mediaOrigin();
    const std::optional<QByteArray> index = fetch(http, QUrl(origin + QStringLiteral("/adlab/cases.json")));
    if (!index) {
        std::fprintf(stderr, "no advertising shapes at %s\n", qPrintable(origin));
        return 1;
    }
    const QJsonArray cases = QJsonDocument::fromJson(*index).object().value("cases").toArray();

    AdLabScore earlierTotal, currentTotal;
    int withAdvertising = 0;
    double cleaningMs = 0;
    std::printf("| Shape | Advertising | Earlier: removed / film lost | Current: removed / film lost |\n"
                "|---|---|---|---|\n");
    for (const QJsonValue &value : cases) {
        const QJsonObject c = value.toObject();
        const QUrl url(origin + c.value("playlist").toString());
        const std::optional<QByteArray> body = fetch(http, url);
        // One missing playlist ends the run, so the totals printed at the end never leave out a
        // shape.
        if (!body) {
            std::fprintf(stderr, "cannot fetch %s\n", qPrintable(url.toString()));
            return 1;
        }
        const QString text = QString::fromUtf8(*body);
        QList<bool> advertising;
        QList<double> durations;
        for (const QJsonValue &a : c.value("advertising").toArray())
            advertising << a.toBool();
        for (const QJsonValue &s : c.value("seconds").toArray())
            durations << s.toDouble();

        // Both detectors go through this one path with the same text, address and truth, so their
        // scores differ only by the detector.
        auto score = [&](hls::AdDetector detector) {
            QElapsedTimer timer;
            timer.start();
            // When cleaning gives no value, an empty playlist is scored in its place.
            const QString cleaned = hls::cleanMediaPlaylist(text, url, detector).value_or(QString());
            // Read before scoring, so the sum holds cleaning time alone: 2,500,000 ns adds 2.5 ms.
            // The earlier detector's time is dropped.
            if (detector == hls::AdDetector::Runs)
                cleaningMs += timer.nsecsElapsed() / 1e6;
            return scoreAdRemoval(text, cleaned, url, advertising, durations);
        };
        const AdLabScore earlier = score(hls::AdDetector::DominantPath);
        const AdLabScore current = score(hls::AdDetector::Runs);
        // The pairs hold pointers, so copying them into the loop variables still adds to the real
        // totals.
        for (auto [total, one] : {std::pair{&earlierTotal, &earlier}, std::pair{&currentTotal, &current}}) {
            total->advertisingSeconds += one->advertisingSeconds;
            total->advertisingRemoved += one->advertisingRemoved;
            total->filmSeconds += one->filmSeconds;
            total->filmRemoved += one->filmRemoved;
        }
        // Counts shapes for the summary label only; a shape without advertising still adds its
        // film seconds to the totals.
        withAdvertising += earlier.advertisingSeconds > 0 ? 1 : 0;
        std::printf("| %s (%s) | %s | %s / %s | %s / %s |\n", qPrintable(c.value("id").toString()),
                    qPrintable(c.value("title").toString()), qPrintable(seconds(current.advertisingSeconds)),
                    qPrintable(seconds(earlier.advertisingRemoved)), qPrintable(seconds(earlier.filmRemoved)),
                    qPrintable(seconds(current.advertisingRemoved)), qPrintable(seconds(current.filmRemoved)));
    }
    std::printf("cleaning with the current detector: %.2f ms for all %lld playlists\n", cleaningMs,
                qlonglong(cases.size()));

    const double ad = currentTotal.advertisingSeconds;
    // The share is weighted by seconds, not averaged over shapes: 90 s removed of 120 s gives 75
    // %. With no advertising at all it is 0, which avoids dividing by zero.
    bench::tableRow(QStringLiteral("Advertising removed, %1 shapes with advertising").arg(withAdvertising),
                    QStringLiteral("%1 of %2").arg(seconds(currentTotal.advertisingRemoved), seconds(ad)),
                    QStringLiteral("earlier detector %1").arg(seconds(earlierTotal.advertisingRemoved)),
                    QStringLiteral("%1 %").arg(ad > 0 ? 100 * currentTotal.advertisingRemoved / ad : 0, 0, 'f', 0),
                    QStringLiteral("all"));
    bench::tableRow(QStringLiteral("Film wrongly removed, all %1 shapes").arg(cases.size()),
                    seconds(currentTotal.filmRemoved),
                    QStringLiteral("earlier detector %1").arg(seconds(earlierTotal.filmRemoved)), QStringLiteral("—"),
                    QStringLiteral("0 s"));
    service.terminate();
    // Any film lost by the current detector, even a fraction of a second, gives 2; 1 is kept for a
    // run that could not be completed. Advertising left in and the earlier detector's losses do
    // not change the status.
    return currentTotal.filmRemoved == 0 ? 0 : 2;
}
