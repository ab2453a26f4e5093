// Secrets blanked out of log lines: addresses and error texts of any shape.
// Redaction may hide more on a second pass (it decodes one more level of
// escapes), so no property of repeated passes is asserted. What any input
// must give: one line, whatever it held, no crash and no undefined
// behaviour.
#include "fuzz_support.h"
#include "services/playback/playback_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QString once = PlaybackLog::redact(fuzz::text(data, size));
    for (const QChar c : once) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.unicode() == 0x2028 || c.unicode() == 0x2029)
            __builtin_trap();
    }
    PlaybackLog::redact(once);
    return 0;
}
