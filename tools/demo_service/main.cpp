// chengzhou-demo-service: a local catalogue service that plays every role the
// 澄舟 client talks to, for the demo and the end-to-end tests.
#include "demo_server.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Index 1 is written by the signal handler, index 0 is read by the event loop. The pair is global
// because a signal handler receives nothing but the signal number.
int g_signalPipe[2] = {-1, -1};

// Only write() is called here, since it may be used inside a signal handler while Qt's functions
// may not. The real work happens later in the notifier's lambda.
void onSignal(int)
{
    // The value carries no meaning; its arrival alone makes the other end readable.
    const char byte = 1;
    // The result is stored only to keep the compiler quiet: a handler has no way to report a
    // failed write.
    [[maybe_unused]] auto written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so the service shuts down cleanly.
void quitOnSignals(QCoreApplication &app)
{
    // Without the pair no handler is installed, so both signals keep their default action and
    // still end the process.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    // Owned by app and destroyed with it. A notifier fires only while an event loop runs, so a
    // signal during start-up waits as a byte in the socket until then.
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        // Takes the byte out; left in place, it would keep the socket readable and the notifier
        // firing.
        [[maybe_unused]] auto n = ::read(g_signalPipe[0], &byte, 1);
        app.quit();
    });
    // The handlers go in last, once the pair and its reader exist, so that the handler never
    // writes to descriptor -1.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are resumed where the system allows it, instead of
    // failing with EINTR in unrelated code.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
} // namespace
#else
namespace {
// Other systems keep their own default handling of an interrupt.
void quitOnSignals(QCoreApplication &) {}
} // namespace
#endif

// Reads and checks the options, starts the server, prints its addresses and then stays in the
// event loop. A bad value or a failed start ends with exit code 2 and a message on stderr.
int main(int argc, char **argv)
{
    // Posters are drawn off screen; the service never shows a window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen in this constructor, so the variable above has to be set
    // before it.
    QGuiApplication app(argc, argv);
    // Also becomes part of the cache path used as the default for --media-dir, so it has to be set
    // before that path is asked for.
    QCoreApplication::setApplicationName(QStringLiteral("chengzhou-demo-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A local catalogue service for the 澄舟 client: API lists on http://127.0.0.1..10:PORT/api_list/, "
        "three sources with fast, slow and dead nodes and two mirrors of the first (fast and slow media) on "
        "PORT+1, posters, HLS media, embed and upstream playlists, the advertisement pack and the report "
        "endpoints on PORT+2."));
    parser.addHelpOption();
    const QCommandLineOption portOption({"p", "port"}, "Base port; nodes use PORT+1, media PORT+2 (default 18480).",
                                        "port", "18480");
    const QCommandLineOption apiOption("api-version", "Protocol version every answer reports (default 1).", "n", "1");
    const QCommandLineOption forceOption("force-update", "Configuration demands an update (force_update true).");
    const QCommandLineOption latestOption("latest-version", "latest_version in the configuration (default 1.0.0).",
                                          "version", "1.0.0");
    const QCommandLineOption minOption("min-version", "min_version in the configuration (default empty).", "version");
    const QCommandLineOption slowOption("slow-ms", "Delay of the slow nodes' answers in ms (default 600).", "ms", "600");
    const QCommandLineOption indexOption("index-size", "Videos in each source's home index (default 24).", "n", "24");
    const QCommandLineOption farOption("far-sources",
                                       "Add two sources: \"迟缓片库\", whose node answers after this many ms, and "
                                       "\"离线片库\", whose node is never reached.",
                                       "ms");
    const QCommandLineOption cdnOption("ads-cdn", "Announce the advertisement pack as ads_cdn_url instead of ads_url.");
    const QCommandLineOption markupOption(
        "markup", "Every text of sources, records, episodes, advertisements and messages carries markup and an "
                  "image address under /probe/ on the media port, which a client must never fetch.");
    const QCommandLineOption recordOption("record", "Append every problem report and ad click as a JSON line to FILE.",
                                          "file");
    const QCommandLineOption accessOption("access-log", "Append the origin and path of every request to FILE.", "file");
    const QCommandLineOption mediaOption(
        "media-dir", "Where generated HLS clips are kept (default: the user's cache directory).", "dir");
    const QCommandLineOption faultOption(
        "fault", QStringLiteral("Misbehave on purpose for matching requests; repeatable, the first match wins. ")
                     + DemoFault::help() + QStringLiteral("."),
        "KIND:TARGET");
    const QCommandLineOption shortOption(
        "short-episodes", "Episodes as the tests play them to their end: 12 s each, the third 48 s (by default every "
                          "episode lasts at least 3 minutes, so that a person trying the client sees places kept).");
    const QCommandLineOption exitOption("exit-after-start",
                                        "Start every listener, print the addresses and exit (to time the start-up).");
    parser.addOptions({portOption, apiOption, forceOption, latestOption, minOption, slowOption, cdnOption, recordOption,
                       mediaOption, exitOption, accessOption, faultOption, indexOption, farOption, markupOption, shortOption});
    // Does not return for --help or an unknown option: it prints its text and exits the process
    // itself.
    parser.process(app);

    // Gives back the exit code, so that a caller can report and leave main in one statement.
    auto fail = [](const QString &message) {
        std::fprintf(stderr, "chengzhou-demo-service: %s\n", qPrintable(message));
        return 2;
    };

    DemoOptions options;
    bool ok = false;
    // The ceiling leaves room for the two ports above the base: 65533 puts the nodes on 65534 and
    // the media on 65535. Reading a uint first lets 70000 be rejected here rather than wrapped by
    // the cast to quint16.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port == 0 || port > 65533)
        return fail(QStringLiteral("--port must be a number from 1 to 65533"));
    options.port = quint16(port);
    options.apiVersion = parser.value(apiOption).toInt(&ok);
    if (!ok)
        return fail(QStringLiteral("--api-version must be a number"));
    options.slowMs = parser.value(slowOption).toInt(&ok);
    if (!ok || options.slowMs < 0)
        return fail(QStringLiteral("--slow-ms must be a number of milliseconds"));
    // Checked only when given, so that without the option farSourcesMs keeps the default it has in
    // DemoOptions.
    if (parser.isSet(farOption)) {
        options.farSourcesMs = parser.value(farOption).toInt(&ok);
        if (!ok || options.farSourcesMs < 0 || options.farSourcesMs > 60'000)
            return fail(QStringLiteral("--far-sources must be a number of milliseconds up to 60000"));
    }
    options.indexSize = parser.value(indexOption).toInt(&ok);
    if (!ok || options.indexSize < 1 || options.indexSize > 10'000)
        return fail(QStringLiteral("--index-size must be a number from 1 to 10000"));
    options.forceUpdate = parser.isSet(forceOption);
    options.latestVersion = parser.value(latestOption);
    options.minVersion = parser.value(minOption);
    options.adsCdn = parser.isSet(cdnOption);
    options.markup = parser.isSet(markupOption);
    options.shortEpisodes = parser.isSet(shortOption);
    options.recordFile = parser.value(recordOption);
    options.accessLog = parser.value(accessOption);
    // Kept in command-line order, because the first matching fault wins. One that cannot be parsed
    // stops the start.
    for (const QString &faultText : parser.values(faultOption)) {
        QString error;
        const auto fault = DemoFault::parse(faultText, &error);
        if (!fault)
            return fail(QStringLiteral("--fault: ") + error);
        options.faults.append(*fault);
    }
    options.mediaDir = parser.isSet(mediaOption)
        ? parser.value(mediaOption)
        : QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("media"));

    // Set up before the server, so that a signal during its start is already caught. The server is
    // declared after app and therefore destroyed before it.
    quitOnSignals(app);
    DemoServer server(options);
    QString error;
    if (!server.start(&error))
        return fail(error);
    // Printed only after start() succeeded, so a script that reads the addresses may connect at
    // once. The flush matters when stdout is a pipe, where the text would otherwise sit in the
    // buffer while the loop runs.
    std::fputs(qPrintable(server.describe()), stdout);
    std::fflush(stdout);
    if (parser.isSet(exitOption))
        return 0;
    return app.exec();
}
