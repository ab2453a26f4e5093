// How long the player takes from open() until it knows the duration of the
// demo's plain HLS episode (the moment the detail screen counts as "media
// ready"), against the mpv command-line player opening the same address until
// its first frame, process start included. Rounds alternate between the two.
#include "demo_service_process.h"
#include "player/mpv_player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kRounds = 9;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from open() to the first duration above zero; -1 on failure.
double playerOpen(const QString &url, double *createMs)
{
    QElapsedTimer timer;
    timer.start();
    MpvPlayer player(nullptr, {{QStringLiteral("vo"), QStringLiteral("null")}, {QStringLiteral("ao"), QStringLiteral("null")}});
    *createMs = timer.nsecsElapsed() / 1e6;

    QEventLoop loop;
    bool ready = false;
    QObject::connect(&player, &Player::durationChanged, &loop, [&](qint64 ms) {
        if (ms > 0) {
            ready = true;
            loop.quit();
        }
    });
    QObject::connect(&player, &Player::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
    timer.restart();
    player.open(url);
    loop.exec();
    return ready ? timer.nsecsElapsed() / 1e6 : -1;
}

// Wall time of `mpv --frames=1`; -1 on failure.
double commandLineOpen(const QString &mpv, const QString &url)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(mpv, {"--no-config", "--vo=null", "--ao=null", "--frames=1", "--really-quiet", url});
    if (!process.waitForFinished(30'000) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MpvPlayer::useCNumericLocale();

    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty()) {
        std::fprintf(stderr, "the mpv command-line player is not installed\n");
        return 1;
    }
    DemoServiceProcess service;
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString url = service.mediaOrigin() + QStringLiteral("/media/ep1/index.m3u8");

    // One of each first, so neither pays for cold caches.
    double create = 0;
    playerOpen(url, &create);
    commandLineOpen(mpv, url);

    // The command line pays for its own start and exit; the same run on a
    // local segment (the first one of the clip, from the media cache) shows
    // how much of its time that is.
    const QString localSegment = QStringLiteral(DEMO_MEDIA_DIR "/ep1/seg000.ts");

    QList<double> opens, creates, commandLine, commandLineLocal;
    for (int round = 0; round < kRounds; ++round) {
        const double open = playerOpen(url, &create);
        const double cli = commandLineOpen(mpv, url);
        const double local = commandLineOpen(mpv, localSegment);
        commandLineLocal << local;
        if (open < 0 || cli < 0) {
            std::fprintf(stderr, "round %d failed (player %.1f ms, mpv %.1f ms)\n", round, open, cli);
            return 1;
        }
        opens << open;
        creates << create;
        commandLine << cli;
    }
    const double player = median(opens);
    const double cli = median(commandLine);
    std::printf("player open() until duration: median %.1f ms (min %.1f, max %.1f) over %d rounds\n", player,
                *std::min_element(opens.begin(), opens.end()), *std::max_element(opens.begin(), opens.end()), kRounds);
    std::printf("player creation (not included above): median %.1f ms\n", median(creates));
    std::printf("mpv --frames=1 process until exit: median %.1f ms (min %.1f, max %.1f)\n", cli,
                *std::min_element(commandLine.begin(), commandLine.end()),
                *std::max_element(commandLine.begin(), commandLine.end()));
    std::printf("mpv --frames=1 on a local segment (process start and exit alone): median %.1f ms\n",
                median(commandLineLocal));
    std::printf("ratio player / mpv command line: %.2f\n", player / cli);
    return 0;
}
