// One advertisement of a pack, as the pack and the stored copy spell it.
#include "core/json_value.h"
#include "fuzz_support.h"
#include "models/ad_item.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const auto object = json::parseObject(fuzz::bytes(data, size));
    if (!object)
        return 0;
    const AdItem item = AdItem::fromJson(*object);
    // Slot picking compares marks and types as lower-case, trimmed text.
    FUZZ_CHECK(item.mark == item.mark.trimmed() && item.type == item.type.trimmed());
    item.enabled();
    item.hasLocalImage();

    // The committed pack holds toJson(); reading it back must give the same
    // advertisement.
    const QByteArray stored = item.toJson();
    const auto reread = json::parseObject(stored);
    FUZZ_CHECK(reread);
    FUZZ_CHECK(AdItem::fromJson(*reread).toJson() == stored);
    return 0;
}
