// Start-up and idle memory of the client, timed from outside: each round
// starts a fresh process (the client, or the bare one-image window it is
// compared with) and takes the time from just before exec until the process
// reports the swap of its first frame with its posters (its image) on screen.
// "warm" reuses the preferences and the poster cache of an earlier run;
// "cold" starts from empty ones. Caches that belong to the machine rather than
// to the client (the OpenGL driver's compiled shaders, Qt's program binaries)
// stay warm for every process, as they would on a desktop that has run any
// Qt program before. Then the resident memory of each after 30 s
// idle, and the client's after scrolling the home grid through 1,000 distinct
// posters. Starts its own demo services; run under an X server.
// Usage: bench_start [--rounds N] [--idle-ms N]
#include "bench_support.h"
#include "bench_table.h"
#include "demo_service_process.h"
#include "frame_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <optional>

using bench::median;

namespace {

QString binary(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// A child process that reports what it shows through lines on its output.
class Child
{
public:
    Child(const QString &program, const QStringList &args, const QString &cacheHome)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (qEnvironmentVariableIsSet("BENCH_STEPS")) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            env.insert(QStringLiteral("BENCH_EXEC_NS"),
                       QString::number(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            _process.setProcessEnvironment(env);
        }
        _clock.start();
        _process.start(program, args);
    }
    ~Child()
    {
        _process.kill();
        _process.waitForFinished(5000);
    }

    // Milliseconds since just before exec when the line arrived; nothing
    // when the process ended or the time ran out first.
    std::optional<double> waitForLine(const QByteArray &wanted, int timeoutMs)
    {
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < timeoutMs) {
            while (_process.canReadLine()) {
                if (_process.readLine().trimmed() == wanted)
                    return _clock.nsecsElapsed() / 1e6;
            }
            if (_process.state() == QProcess::NotRunning || !_process.waitForReadyRead(int(timeoutMs - limit.elapsed())))
                break;
        }
        while (_process.canReadLine()) {
            if (_process.readLine().trimmed() == wanted)
                return _clock.nsecsElapsed() / 1e6;
        }
        return std::nullopt;
    }
    qint64 residentKiB() { return bench::residentKiB(_process.processId()); }
    qint64 privateKiB() { return bench::privateKiB(_process.processId()); }

private:
    QProcess _process;
    QElapsedTimer _clock;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int roundsAt = args.indexOf(QStringLiteral("--rounds"));
    const int rounds = roundsAt > 0 && roundsAt + 1 < args.size() ? args[roundsAt + 1].toInt() : 7;
    const int idleAt = args.indexOf(QStringLiteral("--idle-ms"));
    const int idleMs = idleAt > 0 && idleAt + 1 < args.size() ? args[idleAt + 1].toInt() : 30'000;

    DemoServiceProcess service;
    DemoServiceProcess thousand({QStringLiteral("--index-size"), QStringLiteral("1000")});
    if (!bench::started(service, thousand))
        return 1;
    const QString client = binary("bench_client_start");
    const QString bare = binary("bench_min_window");
    const QString image = service.mediaOrigin() + QStringLiteral("/poster/demo/1001.jpg");
    const QString lists = service.apiLists().join(QLatin1Char(','));
    QTemporaryDir warm;
    const QString warmData = QDir(warm.path()).filePath(QStringLiteral("data"));
    const QString warmCache = QDir(warm.path()).filePath(QStringLiteral("cache"));
    // Where the client keeps its posters under that cache home.
    const QString posters = QDir(warmCache).filePath(QStringLiteral("Chengzhou/chengzhou/posters"));
    const auto fresh = [](QTemporaryDir &dir, const char *name) { return QDir(dir.path()).filePath(QString::fromLatin1(name)); };

    // The first runs fill the warm store and the system's file caches.
    {
        Child c(client, {lists, warmData}, warmCache);
        Child b(bare, {image}, warmCache);
        if (!c.waitForLine("first-frame", 30'000) || !b.waitForLine("first-frame", 30'000)) {
            std::fprintf(stderr, "a first run showed nothing\n");
            return 1;
        }
    }

    QList<double> warmMs, coldMs, bareMs;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir cold;
        std::optional<double> w, c, b;
        {
            Child run(client, {lists, warmData}, warmCache);
            w = run.waitForLine("first-frame", 30'000);
        }
        {
            QDir(posters).removeRecursively();
            Child run(client, {lists, fresh(cold, "data")}, warmCache);
            c = run.waitForLine("first-frame", 30'000);
        }
        {
            Child run(bare, {image}, warmCache);
            b = run.waitForLine("first-frame", 30'000);
        }
        if (!w || !c || !b) {
            std::fprintf(stderr, "round %d: a process showed nothing\n", round);
            return 1;
        }
        warmMs << *w;
        coldMs << *c;
        bareMs << *b;
        std::fprintf(stderr, "round %d: warm %.0f ms, cold %.0f ms, bare window %.0f ms\n", round, *w, *c, *b);
    }
    const double floor = median(bareMs);
    std::printf("process start to the first frame with posters on screen, median of %d: warm %.0f ms, cold %.0f ms; "
                "bare one-image window %.0f ms\n",
                rounds, median(warmMs), median(coldMs), floor);
    bench::tableRow(QStringLiteral("Start → first frame with ≥ 8 posters, warm"), bench::ms(median(warmMs)),
                    QStringLiteral("bare window %1").arg(bench::ms(floor)), bench::times(median(warmMs) / floor),
                    QStringLiteral("≤ 1.3 ×"));
    bench::tableRow(QStringLiteral("Start → first frame with ≥ 8 posters, cold"), bench::ms(median(coldMs)),
                    QStringLiteral("bare window %1").arg(bench::ms(floor)), bench::times(median(coldMs) / floor),
                    QStringLiteral("≤ 1.3 ×"));

    // Memory: each process idles on its first screen; a second client, whose
    // home index holds 1,000 videos, then scrolls through them.
    QTemporaryDir memoryDir;
    Child idleClient(client, {lists, fresh(memoryDir, "data"), "--idle-ms", QString::number(idleMs)}, warmCache);
    Child idleBare(bare, {image, "--idle-ms", QString::number(idleMs)}, warmCache);
    Child scrollClient(client, {thousand.apiLists().join(QLatin1Char(',')), fresh(memoryDir, "scroll-data"),
                                "--idle-ms", QString::number(idleMs), "--scroll"},
                       warmCache);
    if (!idleClient.waitForLine("idle", idleMs + 30'000) || !idleBare.waitForLine("idle", idleMs + 30'000)
        || !scrollClient.waitForLine("idle", idleMs + 30'000)) {
        std::fprintf(stderr, "the idle runs did not report\n");
        return 1;
    }
    const qint64 clientIdle = idleClient.residentKiB();
    const qint64 bareIdle = idleBare.residentKiB();
    const qint64 clientPrivate = idleClient.privateKiB();
    const qint64 barePrivate = idleBare.privateKiB();
    const qint64 scrollIdle = scrollClient.residentKiB();
    if (!scrollClient.waitForLine("scrolled", 600'000)) {
        std::fprintf(stderr, "the scroll did not finish\n");
        return 1;
    }
    const qint64 scrolled = scrollClient.residentKiB();
    std::printf("resident memory after %d s idle: client %lld MiB, bare one-image window %lld MiB; client after "
                "scrolling 1,000 posters %lld MiB (%lld MiB idle before)\n",
                idleMs / 1000, clientIdle / 1024, bareIdle / 1024, scrolled / 1024, scrollIdle / 1024);
    bench::tableRow(QStringLiteral("Resident memory, home idle %1 s").arg(idleMs / 1000), bench::mib(clientIdle),
                    QStringLiteral("bare window %1").arg(bench::mib(bareIdle)), bench::times(double(clientIdle) / bareIdle),
                    QStringLiteral("≤ 1.3 ×"));
    std::printf("private memory after %d s idle: client %lld MiB, bare one-image window %lld MiB\n", idleMs / 1000,
                clientPrivate / 1024, barePrivate / 1024);
    bench::tableRow(QStringLiteral("Private memory, home idle %1 s").arg(idleMs / 1000), bench::mib(clientPrivate),
                    QStringLiteral("bare window %1").arg(bench::mib(barePrivate)),
                    bench::times(double(clientPrivate) / barePrivate), QStringLiteral("≤ 1.5 ×"));
    bench::tableRow(QStringLiteral("… after scrolling 1,000 distinct posters"), bench::mib(scrolled),
                    QStringLiteral("same client idle %1").arg(bench::mib(scrollIdle)),
                    QStringLiteral("+%1").arg(bench::mib(scrolled - scrollIdle)), QStringLiteral("≤ idle + 60 MiB"));
    return 0;
}
