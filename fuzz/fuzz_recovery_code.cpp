// Recovery codes as users paste them. The input is tried as the code itself
// and as the JSON inside a code, so that both layers are explored.
#include "core/errors.h"
#include "core/web_address.h"
#include "fuzz_support.h"
#include "services/catalogue/recovery_code.h"

namespace {

void check(const QString &code)
{
    try {
        const RecoveryCode parsed = RecoveryCode::parse(code);
        FUZZ_CHECK(!parsed.apiLists.isEmpty());
        for (const QString &address : parsed.apiLists) {
            FUZZ_CHECK(address.endsWith(QStringLiteral("/api_list/")));
            FUZZ_CHECK(web::parse(address).has_value());
            FUZZ_CHECK(parsed.apiLists.count(address) == 1);
        }
        // Settings shows the code for the addresses in use; it must read back.
        FUZZ_CHECK(RecoveryCode::parse(parsed.toText()).apiLists == parsed.apiLists);
    } catch (const FormatError &) {
    } catch (const JsonTypeError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QByteArray input = fuzz::bytes(data, size);
    check(QString::fromUtf8(input));
    check(RecoveryCode::prefix
          + QString::fromLatin1(input.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    return 0;
}
