// The envelope every catalogue answer carries: code, versions, message.
#include "core/errors.h"
#include "core/json_value.h"
#include "fuzz_support.h"
#include "models/api_envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const auto answer = json::parseObject(fuzz::bytes(data, size));
    if (!answer)
        return 0;
    try {
        const ApiEnvelope envelope = ApiEnvelope::read(*answer);
        FUZZ_CHECK(envelope.serverVersion == envelope.serverVersion.trimmed());
        if (!envelope.speaksClientVersion()) {
            const ApiVersionMismatchException mismatch = envelope.versionMismatch();
            FUZZ_CHECK(mismatch.serverApiVersion() == *envelope.apiVersion);
            FUZZ_CHECK(!errorText(mismatch).isEmpty());
        }
    } catch (const JsonTypeError &) {
        // Only a version that is there and is not a number makes the answer
        // unreadable.
        const QJsonValue version = answer->value(QStringLiteral("api_version"));
        FUZZ_CHECK(!version.isUndefined() && !version.isNull() && !version.isDouble());
    }
    return 0;
}
