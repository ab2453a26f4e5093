// Answer bodies decoded by their content type. The first line of the input is
// the Content-Type header, the rest the body.
#include "core/errors.h"
#include "core/http_client.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const auto [contentType, body] = fuzz::firstLineAndRest(fuzz::bytes(data, size));
    try {
        decodeBody(contentType, body);
    } catch (const FormatError &) {
        // Unknown charsets and malformed text are refused this way, and only so.
    }
    return 0;
}
