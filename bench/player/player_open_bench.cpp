// The player on its own, as a detail screen uses it: from the moment the
// player is made (libmpv loaded with the first one) until its first picture
// is on screen through the video item, for the demo's plain episode and for
// its embed episode (probe, fetch, clean and rewrite first). Beside it, in
// the same run, the mpv command-line player on the same final address, to
// the first frame its own log reports. Run under an X server.
#include "../bench_support.h"
#include "../bench_table.h"
#include "../mpv_reference.h"
#include "demo_service_process.h"
#include "player/mpv_player.h"
#include "player/video_view.h"
#include "services/hls/hls_prepare_service.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

using bench::median;
using bench::waitFor;

namespace {

constexpr int kRounds = 7;

// Milliseconds from making the player (after preparing the address when
// asked) until the window swaps the frame after its first decoded picture;
// -1 on failure.
double openToFirstFrame(QQuickWindow &window, VideoView &view, HlsPrepareService *prepare, const QString &url)
{
    QElapsedTimer clock;
    clock.start();
    QString address = url;
    if (prepare) {
        const HlsPreparedMedia prepared = sync(prepare->prepare(url));
        address = prepared.url;
    }
    auto player = std::make_unique<MpvPlayer>();
    view.setPlayer(player.get());
    bool pictureDecoded = false;
    double shownMs = -1;
    // The player stops buffering once its first picture is decoded; the
    // window's next swap shows it.
    const auto watch = [&] {
        if (player->duration() > 0 && !player->buffering())
            pictureDecoded = true;
    };
    QObject::connect(player.get(), &Player::bufferingChanged, &window, watch);
    QObject::connect(player.get(), &Player::durationChanged, &window, watch);
    const QMetaObject::Connection swap = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (pictureDecoded && shownMs < 0)
            shownMs = clock.nsecsElapsed() / 1e6;
    });
    player->open(address);
    waitFor([&] { return shownMs >= 0; }, 20'000);
    QObject::disconnect(swap);
    view.setPlayer(nullptr);
    player.reset();
    waitFor([] { return false; }, 300); // the core winds down between rounds
    return shownMs;
}

} // namespace

int main(int argc, char **argv)
{
    VideoView::useOpenGl();
    QGuiApplication app(argc, argv);
    MpvPlayer::useCNumericLocale();
    const QString mpv = bench::requiredProgram("mpv");
    DemoServiceProcess service;
    if (mpv.isEmpty() || !bench::started(service))
        return 1;
    const QString plain = service.mediaOrigin() + QStringLiteral("/media/ep1/index.m3u8");
    const QString embed = service.mediaOrigin() + QStringLiteral("/embed/a-ep1/index.m3u8");
    QTemporaryDir temp;
    HlsPrepareService prepare(temp.path());
    const HlsPreparedMedia cleaned = sync(prepare.prepare(embed));
    if (!cleaned.local) {
        std::fprintf(stderr, "the embed episode was not rewritten\n");
        return 1;
    }

    QQuickWindow window;
    window.resize(1280, 720);
    VideoView view(window.contentItem());
    view.setSize(QSizeF(1280, 720));
    window.show();
    waitFor([&] { return window.isExposed(); }, 5000);

    // The first player loads libmpv; that round is reported on its own.
    const double firstOpen = openToFirstFrame(window, view, nullptr, plain);
    bench::mpvCommandLine(mpv, plain);

    QList<double> plainPlayer, embedPlayer, plainMpv, embedMpv;
    for (int round = 0; round < kRounds; ++round) {
        const double p = openToFirstFrame(window, view, nullptr, plain);
        const double e = openToFirstFrame(window, view, &prepare, embed);
        const bench::MpvRun pm = bench::mpvCommandLine(mpv, plain);
        const bench::MpvRun em = bench::mpvCommandLine(mpv, cleaned.url);
        if (p < 0 || e < 0 || pm.firstFrameMs < 0 || em.firstFrameMs < 0) {
            std::fprintf(stderr, "round %d failed: %.0f %.0f %.0f %.0f\n", round, p, e, pm.firstFrameMs, em.firstFrameMs);
            return 1;
        }
        plainPlayer << p;
        embedPlayer << e;
        plainMpv << pm.firstFrameMs;
        embedMpv << em.firstFrameMs;
    }
    const double pp = median(plainPlayer), ep = median(embedPlayer), pm = median(plainMpv), em = median(embedMpv);
    std::printf("player made and opened until its first frame is on screen, median of %d: plain %.0f ms (the very "
                "first, loading libmpv: %.0f ms), embed with its preparation %.0f ms; mpv command line to its first "
                "frame: %.0f ms plain, %.0f ms on the cleaned playlist\n",
                kRounds, pp, firstOpen, ep, pm, em);
    bench::tableRow(QStringLiteral("Player made → first frame on screen, plain"), bench::ms(pp),
                    QStringLiteral("mpv %1").arg(bench::ms(pm)), bench::times(pp / pm), QStringLiteral("≤ 1.0 ×"));
    bench::tableRow(QStringLiteral("Player made → first frame on screen, embed (prepared first)"), bench::ms(ep),
                    QStringLiteral("mpv %1").arg(bench::ms(em)), bench::times(ep / em), QStringLiteral("≤ 1.15 ×"));
    return 0;
}
