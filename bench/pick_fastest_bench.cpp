// Choosing the fastest of 50 nodes that each answer their ping after 100 ms
// must cost about one answer time: every ping runs at once.
#include "core/http_client.h"
#include "services/catalogue/node_picker.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kNodes = 50;
    constexpr int kDelayMs = 100;
    constexpr int kRounds = 5;

    std::vector<std::unique_ptr<FakeServer>> servers;
    QList<ApiNode> nodes;
    for (int i = 0; i < kNodes; ++i) {
        servers.push_back(std::make_unique<FakeServer>());
        servePing(*servers.back(), QStringLiteral("s1"), kDelayMs);
        nodes.append(ApiNode{QStringLiteral("pool"), nodeUrl(*servers.back()), -1});
    }
    HttpClient http;
    NodePicker picker(http);

    QList<qint64> rounds;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto best = sync(picker.pickFastest(QStringLiteral("s1"), nodes));
        rounds << timer.elapsed();
        if (!best) {
            std::fprintf(stderr, "no node answered\n");
            return 1;
        }
    }
    std::sort(rounds.begin(), rounds.end());
    std::printf("pick fastest of %d nodes answering after %d ms: median %lld ms (min %lld, max %lld) over %d rounds\n",
                kNodes, kDelayMs, static_cast<long long>(rounds[kRounds / 2]), static_cast<long long>(rounds.first()),
                static_cast<long long>(rounds.last()), kRounds);
    return 0;
}
