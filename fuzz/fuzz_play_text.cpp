// The "play" text of a video detail, cut into episodes.
#include "fuzz_support.h"
#include "models/video.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    for (const Episode &episode : parseEpisodes(fuzz::text(data, size))) {
        // Labels are what the episode buttons show.
        FUZZ_CHECK(!episode.name.isEmpty());
        FUZZ_CHECK(episode.name == episode.name.trimmed());
        FUZZ_CHECK(!episode.name.contains(QLatin1Char('$')) && !episode.name.contains(QLatin1Char('#')));
        FUZZ_CHECK(episode.url == episode.url.trimmed());
        FUZZ_CHECK(!episode.url.contains(QLatin1Char('#')));
    }
    return 0;
}
