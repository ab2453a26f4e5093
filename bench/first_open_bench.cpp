// The first open of a video in a fresh client process, where no spare player
// waits (the client maps libmpv by itself while the posters are looked at):
// the time from the click until the episode's first frame is on screen,
// against the mpv command line on the same episode, and the longest time the
// window's event loop went without answering meanwhile. Beside it, in the
// same run and over the same span, the longest gap of the same loop while
// that episode goes on playing (what the renderer costs the loop anyway,
// each video frame being a window frame) and on the idle home screen. With
// --busy, a process keeps one core busy all along, as another program on the
// user's machine would. With --caches-warm the caller has run it once before
// on the same cache folder, as every start after the first finds the compiled
// shaders there (mpv's own cache included). Run under an X server
// (scripts/bench does).
#include "app/client.h"
#include "bench_support.h"
#include "client_bench.h"
#include "bench_table.h"
#include "demo_service_process.h"
#include "mpv_reference.h"
#include "player/mpv_library.h"
#include "player/player.h"
#include "screens/detail/detail_screen_state.h"
#include "screens/home/home_screen_state.h"
#include "services/playback/playback_log.h"
#include "stall_meter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <cstdio>

using bench::waitFor;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const bool busy = app.arguments().contains(QStringLiteral("--busy"));
    const bool warmCaches = app.arguments().contains(QStringLiteral("--caches-warm"));
    Client::prepareProcess();
    PlaybackLog::setSink([](const QString &) {});
    // No pre-roll: the episode opens with the page.
    DemoServiceProcess service({QStringLiteral("--fault"), QStringLiteral("garbage:/ads/pack/")});
    if (!bench::started(service))
        return 1;
    QProcess spinner;
    if (busy) {
        // Bounded, in case this process dies before it ends the spinner.
        spinner.start(QStringLiteral("sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("end=$(($(date +%s)+120)); while [ $(date +%s) -lt $end ]; do :; done")});
        if (!spinner.waitForStarted())
            return 1;
    }
    QTemporaryDir data;
    const std::unique_ptr<Client> started = bench::homeWithVideos(data, service.apiLists());
    if (!started)
        return 1;
    Client &client = *started;
    auto *home = client.window()->findChild<HomeScreenState *>();
    waitFor([] { return false; }, 2500); // posters and the start-up's last work settle, as a person looks
    const bool loadedBefore = mpvlib::loaded();
    const QString mpv = bench::requiredProgram("mpv");
    if (mpv.isEmpty())
        return 1;

    StallMeter open;
    QElapsedTimer clock;
    clock.start();
    const VideoSummary first = home->list()->videos().first();
    VideoSummary video;
    video.id = first.id;
    video.source = home->selectedSourceId();
    video.name = first.name;
    home->openLibraryVideo(video, 0);
    DetailScreenState *st = nullptr;
    bool decoded = false;
    double firstFrameMs = -1;
    const QMetaObject::Connection swaps = QObject::connect(client.window(), &QQuickWindow::frameSwapped, &app, [&] {
        if (!st) {
            const auto all = client.window()->findChildren<DetailScreenState *>();
            st = all.isEmpty() ? nullptr : all.last();
        }
        if (st && st->session() && st->session()->mediaReady() && !st->session()->player()->buffering()) {
            if (decoded && firstFrameMs < 0)
                firstFrameMs = clock.nsecsElapsed() / 1e6;
            decoded = true; // the next swap shows it
        }
    });
    if (!waitFor([&] { return firstFrameMs >= 0; }, 30'000)) {
        std::fprintf(stderr, "the first frame never came\n");
        return 1;
    }
    const qint64 openStall = open.longestMs();
    // The page goes below; nothing may look at it after.
    QObject::disconnect(swaps);
    const QString episodeUrl = st->detail()->episodes.first().url;

    // The same page playing on, past its first seconds.
    waitFor([] { return false; }, 1500);
    StallMeter steady;
    waitFor([] { return false; }, int(firstFrameMs));
    const qint64 playingStall = steady.longestMs();

    // The same loop on the idle home screen, over the same span.
    QMetaObject::invokeMethod(client.window(), "goBack");
    waitFor([&] { return client.window()->findChildren<DetailScreenState *>().isEmpty(); }, 10'000);
    waitFor([] { return false; }, 2500);
    StallMeter idle;
    waitFor([] { return false; }, int(firstFrameMs));
    const qint64 idleStall = idle.longestMs();

    // The command line on the same episode, as a fresh process too.
    QList<double> cli;
    for (int i = 0; i < 3; ++i)
        cli << bench::mpvCommandLine(mpv, episodeUrl).firstFrameMs;
    if (busy) {
        spinner.kill();
        spinner.waitForFinished();
    }
    const QString machine = (busy ? QStringLiteral("one core kept busy") : QStringLiteral("idle machine"))
                            + (warmCaches ? QStringLiteral(", shader caches of an earlier run")
                                          : QStringLiteral(", no shader cache"));
    std::printf("first open, %s: libmpv %s before the click\n", qPrintable(machine),
                loadedBefore ? "loaded" : "not loaded");
    std::printf("first open, %s: first frame after %.0f ms, longest stall of the window's loop %lld ms; over the "
                "same span, the episode playing on %lld ms, the idle home screen %lld ms\n",
                qPrintable(machine), firstFrameMs, openStall, playingStall, idleStall);
    bench::tableRow(QStringLiteral("Longest UI-thread stall, first open in a fresh process (") + machine + ")",
                    bench::ms(double(openStall)),
                    QStringLiteral("playing on ") + bench::ms(double(playingStall)) + QStringLiteral(", idle home ")
                        + bench::ms(double(idleStall)),
                    bench::times(double(openStall) / std::max<qint64>(1, playingStall)), QStringLiteral("≤ 50 ms"));
    if (!busy && warmCaches) {
        bench::tableRow(QStringLiteral("First click in a fresh process → first frame"), bench::ms(firstFrameMs),
                        QStringLiteral("mpv ") + bench::ms(bench::median(cli)),
                        bench::times(firstFrameMs / bench::median(cli)), QStringLiteral("≤ 1.0 ×"));
    }
    return 0;
}
