// Another computer's library document merged into the library a preferences
// file holds: what the merge writes leaves only this source's entries within
// their limits, a second write of the same merge changes nothing, and the
// document kept for the next sync reads back as itself.
// Input: the preferences file, a line "---", the server's document.
#include "core/errors.h"
#include "core/preferences_store.h"
#include "fuzz_support.h"
#include "services/library/local_library_service.h"
#include "services/sync/library_snapshot.h"
#include "services/sync/sync_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QList<QByteArray> pieces = fuzz::documents(fuzz::bytes(data, size));
    const QByteArray prefsText = pieces.value(0);
    const QString path = fuzz::preferencesFile(QStringLiteral("library-snapshot"),
                                               reinterpret_cast<const uint8_t *>(prefsText.constData()),
                                               size_t(prefsText.size()));
    PreferencesStore store(path);
    const QString source = QStringLiteral("demo");
    const QStringList sources{source, QStringLiteral("demo.x")};
    const qint64 now = 1'800'000'000'000LL;
    // What the file held of other sources under this source's keys, before
    // any merge: the merge may keep it, never add to it.
    const auto foreign = [&store, &source] {
        int n = 0;
        for (const LocalFavoriteEntry &e : LocalLibraryService::favorites(store, source))
            n += e.video.source != source;
        for (const LocalHistoryEntry &e : LocalLibraryService::history(store, source))
            n += e.video.source != source;
        return n;
    };
    const int foreignBefore = foreign();
    const qsizetype longestBefore = std::max(LocalLibraryService::favorites(store, source).size(),
                                             LocalLibraryService::history(store, source).size());

    sync_document::Document empty;
    empty.source = source;
    const sync_document::Document local = library_snapshot::stamp(
        library_snapshot::stored(store, source).value_or(empty), library_snapshot::read(store, source, sources), now);
    QString why;
    // As the sync reads it: entries that can become nothing here left out.
    const sync_document::Document remote =
        library_snapshot::usable(sync_document::fromJson(pieces.value(1), source, &why).value_or(empty));
    const sync_document::Document merged = sync_document::merge(local, remote, now);
    try {
        store.setMany(library_snapshot::changesFor(library_snapshot::read(store, source, sources), merged));
    } catch (const StateError &) {
        return 0; // a file the store keeps out of the way refuses every write
    }

    const qsizetype limit = std::max<qsizetype>(sync_document::kListLimit, longestBefore);
    FUZZ_CHECK(LocalLibraryService::favorites(store, source).size() <= limit);
    FUZZ_CHECK(LocalLibraryService::history(store, source).size() <= limit);
    FUZZ_CHECK(foreign() <= foreignBefore);

    int changed = 0;
    QObject::connect(&store, &PreferencesStore::changed, [&changed] { ++changed; });
    store.setMany(library_snapshot::changesFor(library_snapshot::read(store, source, sources), merged));
    FUZZ_CHECK(changed == 0);

    const sync_document::Document kept = library_snapshot::adopt(merged, library_snapshot::read(store, source, sources));
    store.setMany(library_snapshot::storeChange(kept));
    FUZZ_CHECK(library_snapshot::stored(store, source) == kept);
    return 0;
}
