// Secrets blanked out of log lines: addresses and error texts of any shape.
// Redaction may hide more on a second pass (it decodes one more level of
// escapes, and a hidden value can run on into text it had left), so no
// property of repeated passes is asserted: any input, no crash and no
// undefined behaviour.
#include "fuzz_support.h"
#include "services/playback/playback_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QString once = PlaybackLog::redact(fuzz::text(data, size));
    PlaybackLog::redact(once);
    return 0;
}
