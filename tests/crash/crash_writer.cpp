// Writes generation after generation into a preferences file or an
// advertisement pack until it is killed, printing each generation once the
// write has returned. The crash-safety test kills it at random moments and
// checks what it left behind.
//
//   crash_writer prefs|pack <directory>
//   crash_writer prefs-upto <directory> <generation>
// The second form writes the generations after the stored one up to the
// given one and exits: the full-disk test writes a few, fills the disk and
// asks for one more.

#include "core/preferences_store.h"
#include "generations.h"
#include "services/ads/ad_pack_store.h"

#include <QDir>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// Only after the write has returned may the generation count as committed.
void report(qint64 n)
{
    std::printf("%lld\n", static_cast<long long>(n));
    std::fflush(stdout);
}

void writePreferences(const QString &dir, qint64 last = -1)
{
    PreferencesStore store(QDir(dir).filePath(QStringLiteral("preferences.json")));
    // A write the disk refused is kept in memory only: no generation after it
    // counts as written.
    QObject::connect(&store, &PreferencesStore::saveFailed, [](bool diskFull) {
        std::fprintf(stderr, "crash_writer: preferences not saved%s\n", diskFull ? ", the disk is full" : "");
        std::exit(1);
    });
    for (qint64 n = store.getInt(generations::generationKey).value_or(0) + 1; last < 0 || n <= last; ++n) {
        store.setStringList(generations::contentKeys[0], generations::history(n));
        store.setString(generations::contentKeys[1], generations::note(n));
        store.setDouble(generations::contentKeys[2], generations::ratio(n));
        store.setInt(generations::generationKey, n);
        report(n);
    }
}

[[noreturn]] void writePack(const QString &dir)
{
    AdPackStore store;
    store.setDataDirectory(dir);
    const std::optional<AdPackStore::Pack> pack = store.load(generations::packToken);
    for (qint64 n = (pack ? pack->fetchedAt.value_or(0) : 0) + 1;; ++n) {
        store.commit(generations::packToken, generations::packUrl(n), generations::packItems(n), n);
        report(n);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: crash_writer prefs|pack <directory> | prefs-upto <directory> <generation>\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    try {
        if (mode == QLatin1String("prefs-upto") && argc == 4) {
            writePreferences(dir, QString::fromLocal8Bit(argv[3]).toLongLong());
            return 0;
        }
        if (mode == QLatin1String("prefs"))
            writePreferences(dir);
        if (mode == QLatin1String("pack"))
            writePack(dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "crash_writer: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "crash_writer: write failed\n");
        return 1;
    }
    std::fprintf(stderr, "crash_writer: unknown mode %s\n", argv[1]);
    return 2;
}
