// How long turning catalogue answers into records takes: a 55-item search
// page and a detail with 2,000 episodes, from the bytes on the wire.
#include "core/http_client.h"
#include "core/json_value.h"
#include "models/video.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <benchmark/benchmark.h>

namespace {

// Builds the answer once, outside the timed loop, so the benchmark measures only reading it. Names
// and addresses differ per item, while the type, class, year and duration repeat.
QByteArray searchPageBytes()
{
    QJsonArray list;
    for (int i = 0; i < 55; ++i) {
        list.append(QJsonObject{{"id", 10000 + i},
                                {"pid", i % 3},
                                {"name", QStringLiteral("示例影片第%1部").arg(i)},
                                {"image", QStringLiteral("http://127.0.0.1:18480/poster/%1.jpg").arg(i)},
                                {"type", "电影"},
                                {"class", "剧情,喜剧"},
                                {"year", "2021"},
                                {"duration", "HD"}});
    }
    // The totals agree with the list: 9 pages of 55 items make 495.
    return QJsonDocument(QJsonObject{{"code", 1}, {"list", list}, {"page", 1}, {"pagecount", 9}, {"total", 495}, {"limit", 55}})
        .toJson(QJsonDocument::Compact);
}

// Packs all episodes into one string, as title$address entries joined by '#'. Both %1 places take
// the same number, so the first entry is 第1集 with the address ending in /v/1/index.m3u8.
QByteArray detailBytes()
{
    QStringList items;
    for (int i = 1; i <= 2000; ++i)
        items << QStringLiteral("第%1集$http://127.0.0.1:18480/media/v/%1/index.m3u8").arg(i);
    // The description is 400 copies of one Chinese character, three bytes each in UTF-8, so it
    // adds 1,200 bytes.
    QJsonObject data{{"id", 1}, {"name", "长剧"}, {"area", "中国大陆"}, {"content", QString(400, QChar(0x6587))},
                     {"play", items.join('#')}};
    return QJsonDocument(QJsonObject{{"code", 1}, {"data", data}}).toJson(QJsonDocument::Compact);
}

// Each iteration repeats the whole path from bytes to records: decoding the body, parsing the JSON
// and building the page. DoNotOptimize keeps the compiler from dropping the unused result.
void searchPage55(benchmark::State &state)
{
    const QByteArray bytes = searchPageBytes();
    for (auto _ : state) {
        const auto answer = json::parseObject(decodeBody("application/json", bytes));
        VideoPage page = VideoPage::fromJson(*answer, QStringLiteral("s1"));
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(searchPage55)->Unit(benchmark::kMicrosecond);

// Same path as the search page, but the record is built from the nested data object, and the cost
// of splitting the long play string is included.
void detail2000Episodes(benchmark::State &state)
{
    const QByteArray bytes = detailBytes();
    for (auto _ : state) {
        const auto answer = json::parseObject(decodeBody("application/json", bytes));
        VideoDetail detail = VideoDetail::fromJson(answer->value("data").toObject(), QStringLiteral("s1"));
        benchmark::DoNotOptimize(detail);
        // A detail that lost or gained episodes fails the benchmark instead of reporting a
        // misleading time; the comparison itself costs next to nothing.
        if (detail.episodes.size() != 2000)
            state.SkipWithError("wrong episode count");
    }
}
BENCHMARK(detail2000Episodes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
