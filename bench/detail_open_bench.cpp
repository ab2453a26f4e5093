// A click on a poster until the episode's first frame is on screen, in the
// running client, for the demo's plain episode and for its embed episode
// (probe, fetch, clean, rewrite); beside it, in the same run, the mpv
// command-line player from process start until it shows the first frame of
// the same final address with the same OpenGL on the same display (to the
// first frame its own log reports). Then the
// resident memory of each while playing. Run under an X server (scripts/bench
// does); the demo's advertisement pack is made unreadable so that no pre-roll
// comes first.
#include "app/client.h"
#include "bench_support.h"
#include "client_bench.h"
#include "bench_table.h"
#include "mpv_reference.h"
#include "demo_service_process.h"
#include "player/player.h"
#include "player/player_pool.h"
#include "screens/detail/detail_screen_state.h"
#include "screens/home/home_screen_state.h"
#include "services/hls/hls_prepare_service.h"
#include "services/playback/playback_log.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using bench::median;
using bench::waitFor;

namespace {

constexpr int kRounds = 7;

DetailScreenState *detailOf(Client &client)
{
    const auto all = client.window()->findChildren<DetailScreenState *>();
    return all.isEmpty() ? nullptr : all.last();
}

struct Opened
{
    double firstFrameMs = -1;
    double pageMs = -1;   // the page and its state exist
    double detailMs = -1; // the detail answer arrived
    double readyMs = -1;  // the player knew the duration
};

// From the click (the history pane's open, as a poster click reaches it)
// until the frame after the player reported its first picture is swapped.
Opened openAndWait(Client &client, const VideoSummary &video, int episode)
{
    Opened out;
    QElapsedTimer clock;
    clock.start();
    client.window()->findChild<HomeScreenState *>()->openLibraryVideo(video, episode);
    DetailScreenState *st = nullptr;
    bool pictureDecoded = false;
    if (!waitFor([&] { return (st = detailOf(client)) && st->session(); }, 10'000))
        return out;
    out.pageMs = clock.nsecsElapsed() / 1e6;
    Player *player = st->session()->player();
    QObject::connect(st, &DetailScreenState::detailChanged, st, [&] {
        if (st->loaded() && out.detailMs < 0)
            out.detailMs = clock.nsecsElapsed() / 1e6;
    });
    // The player stops "buffering" once its first frame is decoded; the
    // window's next swap puts it on screen.
    const auto watch = [&] {
        if (st->session()->mediaReady() && out.readyMs < 0)
            out.readyMs = clock.nsecsElapsed() / 1e6;
        if (st->session()->mediaReady() && !player->buffering())
            pictureDecoded = true;
    };
    QObject::connect(player, &Player::bufferingChanged, st, watch);
    QObject::connect(player, &Player::durationChanged, st, watch);
    QMetaObject::Connection swap = QObject::connect(client.window(), &QQuickWindow::frameSwapped, st, [&] {
        if (pictureDecoded && out.firstFrameMs < 0)
            out.firstFrameMs = clock.nsecsElapsed() / 1e6;
    });
    waitFor([&] { return out.firstFrameMs >= 0; }, 20'000);
    QObject::disconnect(swap);
    return out;
}

// Back on the home screen with the page gone; false when it did not get there.
bool closeDetail(Client &client)
{
    QMetaObject::invokeMethod(client.window(), "goBack");
    QObject *stack = client.window()->findChild<QObject *>(QStringLiteral("stack"));
    return waitFor(
        [&] {
            return detailOf(client) == nullptr && stack->property("depth").toInt() == 1
                   && !stack->property("busy").toBool();
        },
        10'000);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Client::prepareProcess();
    PlaybackLog::setSink([](const QString &) {});
    const QString mpv = bench::requiredProgram("mpv");
    DemoServiceProcess service({QStringLiteral("--fault"), QStringLiteral("garbage:/ads/pack/")});
    if (mpv.isEmpty() || !bench::started(service))
        return 1;
    QTemporaryDir data;
    const std::unique_ptr<Client> started = bench::homeWithVideos(data, service.apiLists());
    if (!started)
        return 1;
    Client &client = *started;
    auto *home = client.window()->findChild<HomeScreenState *>();

    // A series: its episodes include a plain and an embed address.
    QString id;
    int plain = -1, embed = -1;
    QString plainUrl, embedUrl;
    for (int n = 1001; n < 1100 && (plain < 0 || embed < 0); ++n) {
        const VideoDetail d = sync(client.api().detail(QString::number(n)));
        plain = embed = -1;
        for (int i = 0; i < d.episodes.size(); ++i) {
            if (plain < 0 && d.episodes[i].url.contains("/media/ep1/")) {
                plain = i;
                plainUrl = d.episodes[i].url;
            }
            if (embed < 0 && d.episodes[i].url.contains("/embed/a-ep1/")) {
                embed = i;
                embedUrl = d.episodes[i].url;
            }
        }
        id = QString::number(n);
    }
    if (plain < 0 || embed < 0)
        return 1;
    VideoSummary video;
    video.id = id;
    video.source = home->selectedSourceId();
    video.name = QStringLiteral("bench");
    // The cleaned playlist the client hands its player, for the command line.
    HlsPrepareService hls(data.path());
    const HlsPreparedMedia prepared = sync(hls.prepare(embedUrl));
    if (!prepared.local)
        return 1;

    const auto settle = [] { waitFor([] { return false; }, 2500); };
    // Memory while the first episode of the session plays for three seconds
    // (libmpv loaded for it), against the command line on the same episode;
    // this also warms both sides' caches for the timed rounds.
    settle();
    const qint64 startKb = bench::residentKiB();
    openAndWait(client, video, plain);
    waitFor([] { return false; }, 3000);
    const qint64 clientKb = bench::residentKiB();
    const qint64 clientPrivateKb = bench::privateKiB();
    if (!closeDetail(client))
        return 1;
    const bench::MpvRun mem = bench::mpvCommandLine(mpv, plainUrl, true);

    QList<double> plainClient, embedClient, plainCli, embedCli, plainPage, plainDetail, plainReady, embedReady;
    for (int round = 0; round < kRounds; ++round) {
        settle(); // the pool makes its spare player again, as between two clicks
        const Opened p = openAndWait(client, video, plain);
        const bool plainClosed = closeDetail(client);
        settle();
        const Opened e = openAndWait(client, video, embed);
        if (!plainClosed || !closeDetail(client)) {
            std::fprintf(stderr, "round %d: the detail page did not close\n", round);
            return 1;
        }
        const bench::MpvRun pc = bench::mpvCommandLine(mpv, plainUrl);
        const bench::MpvRun ec = bench::mpvCommandLine(mpv, prepared.url);
        if (p.firstFrameMs < 0 || e.firstFrameMs < 0 || pc.firstFrameMs < 0 || ec.firstFrameMs < 0) {
            std::fprintf(stderr, "round %d failed: %.0f %.0f %.0f %.0f\n", round, p.firstFrameMs, e.firstFrameMs,
                         pc.firstFrameMs, ec.firstFrameMs);
            return 1;
        }
        plainClient << p.firstFrameMs;
        embedClient << e.firstFrameMs;
        plainCli << pc.firstFrameMs;
        embedCli << ec.firstFrameMs;
        plainPage << p.pageMs;
        plainDetail << p.detailMs;
        plainReady << p.readyMs;
        embedReady << e.readyMs;
        std::fprintf(stderr, "after round %d: %lld MB\n", round, bench::residentKiB() / 1024);
    }

    std::printf("plain episode, click to first frame: client median %.0f ms, mpv command line %.0f ms, ratio %.2f\n",
                median(plainClient), median(plainCli), median(plainClient) / median(plainCli));
    std::printf("  client: page made at %.0f ms, detail answer at %.0f ms, duration known at %.0f ms\n",
                median(plainPage), median(plainDetail), median(plainReady));
    std::printf("embed episode, click to first frame: client median %.0f ms, mpv command line on the cleaned "
                "playlist %.0f ms, ratio %.2f\n",
                median(embedClient), median(embedCli), median(embedClient) / median(embedCli));
    std::printf("  client: duration known at %.0f ms\n", median(embedReady));

    // And after every opening above, back on the home screen.
    settle();
    const qint64 homeKb = bench::residentKiB();
    std::printf("resident memory while playing the session's first episode: client %lld MiB (%lld MiB on the home "
                "screen before), mpv command line %lld MiB, difference %lld MiB; %lld MiB on the home screen after "
                "%d more openings\n",
                clientKb / 1024, startKb / 1024, mem.residentKiB / 1024, (clientKb - mem.residentKiB) / 1024,
                homeKb / 1024, 2 * kRounds);
    bench::tableRow(QStringLiteral("Click → first frame, plain episode"), bench::ms(median(plainClient)),
                    QStringLiteral("mpv %1").arg(bench::ms(median(plainCli))),
                    bench::times(median(plainClient) / median(plainCli)), QStringLiteral("≤ 1.0 ×"));
    bench::tableRow(QStringLiteral("Click → first frame, embed episode"), bench::ms(median(embedClient)),
                    QStringLiteral("mpv %1 (cleaned playlist)").arg(bench::ms(median(embedCli))),
                    bench::times(median(embedClient) / median(embedCli)), QStringLiteral("≤ 1.15 ×"));
    std::printf("private memory while playing: client %lld MiB, mpv command line %lld MiB\n", clientPrivateKb / 1024,
                mem.privateKiB / 1024);
    bench::tableRow(QStringLiteral("Private memory while playing"), bench::mib(clientPrivateKb),
                    QStringLiteral("mpv %1").arg(bench::mib(mem.privateKiB)),
                    QStringLiteral("+%1").arg(bench::mib(clientPrivateKb - mem.privateKiB)), QStringLiteral("—"));
    bench::tableRow(QStringLiteral("Resident memory while playing"), bench::mib(clientKb),
                    QStringLiteral("mpv %1").arg(bench::mib(mem.residentKiB)),
                    QStringLiteral("+%1").arg(bench::mib(clientKb - mem.residentKiB)), QStringLiteral("≤ mpv + 100 MiB"));
    return 0;
}
