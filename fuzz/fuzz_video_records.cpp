// A catalogue answer read as each video record: summary, page, category and
// detail. Each may refuse the answer only with JsonTypeError.
#include "core/errors.h"
#include "core/json_value.h"
#include "fuzz_support.h"
#include "models/video.h"

namespace {

void checkEpisodes(const QList<Episode> &episodes)
{
    for (const Episode &episode : episodes)
        FUZZ_CHECK(!episode.name.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const auto answer = json::parseObject(fuzz::bytes(data, size));
    if (!answer)
        return 0;
    const QString fallback = QStringLiteral("fallback-source");

    try {
        const VideoSummary summary = VideoSummary::fromJson(*answer, fallback);
        // Favourites and history keep summaries as toJson() and read them
        // back: what is written once must read back to the same record.
        const QByteArray stored = summary.toJson();
        const auto reread = json::parseObject(stored);
        FUZZ_CHECK(reread);
        FUZZ_CHECK(VideoSummary::fromJson(*reread, QString()).toJson() == stored);
        summary.toVariantMap();
    } catch (const JsonTypeError &) {
    }

    try {
        const VideoPage page = VideoPage::fromJson(*answer, fallback);
        for (const VideoSummary &video : page.list)
            video.toJson();
    } catch (const JsonTypeError &) {
    }

    try {
        VideoCategory::fromJson(*answer);
    } catch (const JsonTypeError &) {
    }

    try {
        const VideoDetail detail = VideoDetail::fromJson(*answer, fallback);
        checkEpisodes(detail.episodes);
    } catch (const JsonTypeError &) {
    }
    return 0;
}
