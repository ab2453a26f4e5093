// A library document as a WebDAV server hands it back: read or refused; what
// is read writes back to the same, and merging it again changes nothing.
#include "fuzz_support.h"
#include "services/sync/sync_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString why;
    const std::optional<sync_document::Document> read = sync_document::fromJson(bytes, QStringLiteral("demo"), &why);
    if (!read) {
        FUZZ_CHECK(!why.isEmpty());
        return 0;
    }
    const std::optional<sync_document::Document> again =
        sync_document::fromJson(sync_document::toJson(*read), QStringLiteral("demo"), &why);
    FUZZ_CHECK(again && *again == *read);
    // Merging again changes nothing; long after every change (a future date
    // counts as a day from the first merge), only live entries are left,
    // within the limits.
    const qint64 now = 1LL << 50;
    const sync_document::Document once = sync_document::merge(*read, *read, now);
    FUZZ_CHECK(once == sync_document::merge(once, once, now));
    const sync_document::Document merged =
        sync_document::merge(once, once, now + sync_document::kClockSlackMs + sync_document::kTombstoneMs + 1);
    int live = 0;
    for (const sync_document::Entry &e : merged.favorites) {
        FUZZ_CHECK(!e.removed);
        ++live;
    }
    FUZZ_CHECK(live <= sync_document::kListLimit);
    FUZZ_CHECK(merged.places.size() <= sync_document::kPlaceLimit);
    return 0;
}
