// A click on a poster until the episode's first frame is on screen, in the
// running client, for the demo's plain episode and for its embed episode
// (probe, fetch, clean, rewrite); beside it, in the same run, the mpv
// command-line player from process start until it shows the first frame of
// the same final address with the same OpenGL on the same display. Then the
// resident memory of each while playing. Run under an X server (scripts/bench
// does); the demo's advertisement pack is made unreadable so that no pre-roll
// comes first.
#include "app/client.h"
#include "bench_support.h"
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
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>

using bench::median;
using bench::waitFor;

namespace {

constexpr int kRounds = 7;

qint64 residentKb(qint64 pid)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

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
Opened openAndWait(Client &client, const QVariantMap &video, int episode)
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

void closeDetail(Client &client)
{
    QMetaObject::invokeMethod(client.window(), "goBack");
    waitFor([&] { return detailOf(client) == nullptr; }, 10'000);
}

struct CommandLine
{
    double firstFrameMs = -1;
    qint64 residentKb = -1;
};

// The mpv command-line player with the client's OpenGL path (EGL on X11,
// software rendering allowed): process start until the first frame is shown.
// mpv's log gives the time from the first frame to its exit, which is taken
// off the wall time of the whole process.
CommandLine commandLine(const QString &mpv, const QString &url, const QString &logFile, bool sampleMemory)
{
    CommandLine out;
    QFile::remove(logFile);
    QStringList args{"--no-config", "--ao=null", "--vo=gpu", "--gpu-context=x11egl", "--gpu-sw",
                     "--log-file=" + logFile, url};
    // A playlist on disk may name segments on the web, as the client allows
    // for the playlists it writes.
    if (url.startsWith(QLatin1String("file:")))
        args.prepend("--demuxer-lavf-o=protocol_whitelist=[file,http,https,tcp,tls,crypto,data,httpproxy]");
    if (!sampleMemory)
        args.prepend("--frames=1");
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(mpv, args);
    if (sampleMemory) {
        QThread::msleep(3000);
        out.residentKb = residentKb(process.processId());
        process.kill();
        process.waitForFinished(5000);
        return out;
    }
    if (!process.waitForFinished(30'000))
        return out;
    const double wall = clock.nsecsElapsed() / 1e6;
    QFile log(logFile);
    if (!log.open(QIODevice::ReadOnly))
        return out;
    static const QRegularExpression stamp(QStringLiteral("^\\[\\s*([0-9.]+)\\]"));
    double shown = -1, last = -1;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QRegularExpressionMatch m = stamp.match(QString::fromUtf8(line));
        if (!m.hasMatch())
            continue;
        last = m.captured(1).toDouble() * 1000;
        if (line.contains("first video frame after restart shown") && shown < 0)
            shown = last;
    }
    if (shown >= 0)
        out.firstFrameMs = wall - (last - shown);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Client::prepareProcess();
    PlaybackLog::setSink([](const QString &) {});
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty()) {
        std::fprintf(stderr, "the mpv command-line player is not installed\n");
        return 1;
    }
    DemoServiceProcess service({QStringLiteral("--fault"), QStringLiteral("garbage:/ads/pack/")});
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir data;
    Client client(QDir(data.path()).filePath("preferences.json"), data.path(), service.apiLists());
    if (!client.show())
        return 1;
    client.window()->resize(1280, 800);
    auto *home = client.window()->findChild<HomeScreenState *>();
    if (!waitFor([&] { return !home->loading() && home->list()->videoCount() > 0; }, 20'000))
        return 1;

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
    const QVariantMap video{{"id", id}, {"source", home->selectedSourceId()}, {"name", "bench"}};
    // The cleaned playlist the client hands its player, for the command line.
    HlsPrepareService hls(data.path());
    const HlsPreparedMedia prepared = sync(hls.prepare(embedUrl));
    if (!prepared.local)
        return 1;
    const QString logFile = QDir(data.path()).filePath("mpv.log");

    const auto settle = [] { waitFor([] { return false; }, 2500); };
    const qint64 startKb = residentKb(0);
    // One of each first, so that neither side pays for cold caches.
    settle();
    openAndWait(client, video, plain);
    closeDetail(client);
    commandLine(mpv, plainUrl, logFile, false);

    QList<double> plainClient, embedClient, plainCli, embedCli, plainPage, plainDetail, plainReady, embedReady;
    for (int round = 0; round < kRounds; ++round) {
        settle(); // the pool makes its spare player again, as between two clicks
        const Opened p = openAndWait(client, video, plain);
        closeDetail(client);
        settle();
        const Opened e = openAndWait(client, video, embed);
        closeDetail(client);
        const CommandLine pc = commandLine(mpv, plainUrl, logFile, false);
        const CommandLine ec = commandLine(mpv, prepared.url, logFile, false);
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
        std::fprintf(stderr, "after round %d: %lld MB\n", round, residentKb(0) / 1024);
    }

    std::printf("plain episode, click to first frame: client median %.0f ms, mpv command line %.0f ms, ratio %.2f\n",
                median(plainClient), median(plainCli), median(plainClient) / median(plainCli));
    std::printf("  client: page made at %.0f ms, detail answer at %.0f ms, duration known at %.0f ms\n",
                median(plainPage), median(plainDetail), median(plainReady));
    std::printf("embed episode, click to first frame: client median %.0f ms, mpv command line on the cleaned "
                "playlist %.0f ms, ratio %.2f\n",
                median(embedClient), median(embedCli), median(embedClient) / median(embedCli));
    std::printf("  client: duration known at %.0f ms\n", median(embedReady));

    // Memory while playing the plain episode for three seconds, and on the
    // home screen before.
    settle();
    const qint64 homeKb = residentKb(0);
    openAndWait(client, video, plain);
    waitFor([] { return false; }, 3000);
    const qint64 clientKb = residentKb(0);
    closeDetail(client);
    const CommandLine mem = commandLine(mpv, plainUrl, logFile, true);
    std::printf("resident memory while playing: client %lld MB (%lld MB on the home screen before), mpv command line "
                "%lld MB, difference %lld MB; %lld MB at the start\n",
                clientKb / 1024, homeKb / 1024, mem.residentKb / 1024, (clientKb - mem.residentKb) / 1024, startKb / 1024);
    return 0;
}
