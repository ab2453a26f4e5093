// The stored advertisement pack. The input is current.json, or, after a first
// line "#bak", the backup an interrupted commit left behind.
#include "core/errors.h"
#include "fuzz_support.h"
#include "services/ads/ad_pack_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    static AdPackStore store = [] {
        AdPackStore s;
        s.setDataDirectory(fuzz::scratchDir());
        return s;
    }();
    const QString token = QStringLiteral("fuzz-token");
    const QDir dir(store.tokenDir(token));
    const QString current = dir.filePath(QStringLiteral("current.json"));
    for (const QString &name : {current, current + QStringLiteral(".bak"), current + QStringLiteral(".tmp")})
        QFile::remove(name);

    const QByteArray input = fuzz::bytes(data, size);
    if (input.startsWith("#bak\n"))
        writeFile(current + QStringLiteral(".bak"), input.mid(5));
    else
        writeFile(current, input);

    // A token comes from the service's configuration and names a directory:
    // whatever it says, that is one directory right below the root. (One too
    // long for the file system is not made at all, which is fine.)
    const QString outsideToken = QString::fromUtf8(fuzz::firstLineAndRest(input).first).trimmed();
    if (!outsideToken.isEmpty() && outsideToken != token) {
        const QString made = QDir::cleanPath(store.tokenDir(outsideToken));
        FUZZ_CHECK(QFileInfo(made).absolutePath() == QDir::cleanPath(store.rootDir()));
        QDir(made).removeRecursively();
    }

    std::optional<AdPackStore::Pack> pack;
    try {
        pack = store.load(token);
    } catch (const FormatError &) {
        return 0;
    } catch (const JsonTypeError &) {
        return 0;
    }
    FUZZ_CHECK(pack.has_value()); // a file was there
    for (const AdItem &item : pack->items)
        FUZZ_CHECK(item.enabled());

    // Committing what was loaded keeps it.
    store.commit(token, QStringLiteral("https://ads.example/pack.js"), pack->items, pack->fetchedAt.value_or(0));
    const auto again = store.load(token);
    FUZZ_CHECK(again && again->items.size() == pack->items.size());
    FUZZ_CHECK(again->fetchedAt == pack->fetchedAt.value_or(0));
    FUZZ_CHECK(!QFile::exists(current + QStringLiteral(".bak")) && !QFile::exists(current + QStringLiteral(".tmp")));
    return 0;
}
