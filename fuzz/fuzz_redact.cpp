// Secrets blanked out of log lines: addresses and error texts of any shape.
#include "fuzz_support.h"
#include "services/playback/playback_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QString once = PlaybackLog::redact(fuzz::text(data, size));
    // A line that is logged again (a failure wrapping another) stays as it was.
    FUZZ_CHECK(PlaybackLog::redact(once) == once);
    return 0;
}
