// The directory key of a segment address has a quick scan for plain
// addresses and a full parse for the rest. One host must give one key: where
// the scan answers, it must agree with the parse.
#include "services/hls/playlist_text.h"
#include "services/hls/segment_directories.h"
#include "fuzz_support.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QString raw = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // The input as it is, and as the tail of a plain web address, so that
    // most cases reach the quick scan.
    for (const QString &line : {raw, QStringLiteral("http://") + raw, QStringLiteral("https://h.example/") + raw}) {
        const QString trimmed = line.trimmed();
        const auto fast = hls::detail::plainMediaDirectory(trimmed);
        if (!fast)
            continue;
        const QString parsed = hls::detail::parsedMediaDirectory(trimmed);
        if (*fast != parsed) {
            std::fprintf(stderr, "address: \"%s\"\n  quick scan: \"%s\"\n  parse: \"%s\"\n", qPrintable(trimmed),
                         qPrintable(*fast), qPrintable(parsed));
            fuzz::checkFailed("one address, two directory keys", __FILE__, __LINE__);
        }
    }
    return 0;
}
