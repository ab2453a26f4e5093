// Choosing the fastest of 50 nodes that each answer their ping after 100 ms,
// against one single ping of one such node, timed in the same run. The nodes
// run in another process (this program started again with --serve), so that
// answering them costs the chooser nothing; each round makes a fresh endpoint
// manager over a fresh preferences file holding the 50 nodes and times its
// start-up (the stored table, then the choice), and, beside it, a fresh HTTP
// client's single ping.
#include "bench_support.h"
#include "bench_table.h"
#include "core/http_client.h"
#include "core/preferences_store.h"
#include "services/catalogue/api_list_scan.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/source_table_store.h"
#include "services/catalogue/node_picker.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

using bench::median;

namespace {

constexpr int kNodes = 50;
constexpr int kDelayMs = 100;
constexpr int kRounds = 9;

// The node side: serves the pings and prints each node's address.
int serve()
{
    std::vector<std::unique_ptr<FakeServer>> servers;
    for (int i = 0; i < kNodes; ++i) {
        servers.push_back(std::make_unique<FakeServer>());
        servePing(*servers.back(), QStringLiteral("s1"), kDelayMs);
        std::printf("%s\n", qPrintable(nodeUrl(*servers.back())));
    }
    std::fflush(stdout);
    return QCoreApplication::exec();
}

void storeNodes(PreferencesStore &prefs, const QStringList &nodes)
{
    QJsonArray list;
    for (const QString &url : nodes)
        list.append(QJsonObject{{"group", "pool"}, {"url", url}});
    prefs.setString(prefkeys::sources,
                    QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{{"id", "s1"}, {"name", "One"}, {"nodes", list}}})
                                          .toJson(QJsonDocument::Compact)));
    prefs.setString(prefkeys::selectedSource, QStringLiteral("s1"));
    prefs.setInt(prefkeys::scanLastSuccess, timing::systemNowMs()); // no scan is due
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--serve")))
        return serve();
    shrinkTime(1.0);

    QProcess nodesProcess;
    nodesProcess.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    QStringList nodes;
    while (nodes.size() < kNodes && nodesProcess.waitForReadyRead(10'000)) {
        while (nodesProcess.canReadLine())
            nodes << QString::fromUtf8(nodesProcess.readLine().trimmed());
    }
    if (nodes.size() < kNodes) {
        std::fprintf(stderr, "the node process did not start\n");
        return 1;
    }

    QList<ApiNode> apiNodes;
    for (const QString &url : nodes)
        apiNodes.append(ApiNode{QStringLiteral("pool"), url, -1});
    QList<double> picks, pings, bare;
    // Between two measurements the node process finishes the answers the
    // last one left running, so that no round waits for another's.
    const auto settle = [] { bench::waitFor([] { return false; }, 300); };
    for (int round = 0; round < kRounds; ++round) {
        settle();
        {
            QTemporaryDir dir;
            PreferencesStore prefs(QDir(dir.path()).filePath(QStringLiteral("preferences.json")));
            storeNodes(prefs, nodes);
            QElapsedTimer timer;
            timer.start();
            EndpointManager manager(prefs, timing::systemClock(), {});
            // Timed where the caller resumes with the node, as the start-up
            // does, not once the event loop has also handled every other
            // answer that arrived with the winner's.
            double chosenMs = -1;
            const auto choose = [&]() -> QCoro::Task<> {
                co_await manager.startUp();
                chosenMs = timer.nsecsElapsed() / 1e6;
            };
            sync(choose());
            picks << chosenMs;
            if (!manager.currentNodeUrl()) {
                std::fprintf(stderr, "no node chosen\n");
                return 1;
            }
        }
        settle();
        {
            QElapsedTimer timer;
            timer.start();
            HttpClient http;
            NodePicker picker(http);
            double pickedMs = -1;
            const auto pick = [&]() -> QCoro::Task<> {
                if (co_await picker.pickFastest(QStringLiteral("s1"), apiNodes))
                    pickedMs = timer.nsecsElapsed() / 1e6;
            };
            sync(pick());
            if (pickedMs < 0)
                return 1;
            bare << pickedMs;
        }
        settle();
        {
            QElapsedTimer timer;
            timer.start();
            HttpClient http;
            NodePicker picker(http);
            double answeredMs = -1;
            const QString node = nodes[round % kNodes];
            const auto ping = [&]() -> QCoro::Task<> {
                if (co_await picker.probe(QStringLiteral("s1"), node))
                    answeredMs = timer.nsecsElapsed() / 1e6;
            };
            sync(ping());
            if (answeredMs < 0)
                return 1;
            pings << answeredMs;
        }
    }
    nodesProcess.kill();
    nodesProcess.waitForFinished();
    const double pick = median(picks), ping = median(pings);
    std::printf("fastest of %d nodes answering after %d ms: median %.1f ms through a fresh endpoint manager "
                "(%.1f ms for the pick alone); one ping of one node %.1f ms; ratio %.2f (%d rounds)\n",
                kNodes, kDelayMs, pick, median(bare), ping, pick / ping, kRounds);
    bench::tableRow(QStringLiteral("Fastest of %1 loopback nodes of %2 ms").arg(kNodes).arg(kDelayMs), bench::ms(pick),
                    QStringLiteral("one ping %1").arg(bench::ms(ping)), bench::times(pick / ping),
                    QStringLiteral("≤ 1.1 ×"));
    return 0;
}
