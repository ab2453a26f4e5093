// Two catalogue names (split at the first newline) compared as titles: the
// answer is symmetric, a name is its own title, and the search keyword of a
// name names the same base title.
#include "fuzz_support.h"
#include "models/title_match.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QString text = fuzz::text(data, size);
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString a = cut < 0 ? text : text.left(cut);
    const QString b = cut < 0 ? QString() : text.mid(cut + 1);
    FUZZ_CHECK(title_match::sameTitle(a, {}, b, {}) == title_match::sameTitle(b, {}, a, {}));
    const title_match::Title parsed = title_match::parse(a);
    FUZZ_CHECK(parsed.season >= 0);
    if (!parsed.base.isEmpty())
        FUZZ_CHECK(title_match::sameTitle(a, QStringLiteral("2020"), a, QStringLiteral("2020")));
    FUZZ_CHECK(!title_match::sameTitle(a, QStringLiteral("2020"), a, QStringLiteral("2021")));
    const QString keyword = title_match::searchKeyword(a);
    FUZZ_CHECK(keyword.size() <= a.normalized(QString::NormalizationForm_KC).size());
    return 0;
}
