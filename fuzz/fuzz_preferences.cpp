// The preferences file as found on disk: opened, read through every getter,
// written to, and opened again.
#include "core/errors.h"
#include "core/preferences_store.h"
#include "fuzz_support.h"


// Checks the store against itself: the keys the first store finds drive the reads and one rewrite,
// then a second store, built from the same path alone, must show the added value and as many keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QString path = fuzz::preferencesFile(QStringLiteral("preferences"), data, size);

    PreferencesStore store(path);
    const QStringList keys = store.keys();
    for (const QString &key : keys) {
        FUZZ_CHECK(store.contains(key));
        store.getString(key);
        store.getBool(key);
        store.getStringList(key);
        const auto whole = store.getInt(key);
        const auto real = store.getDouble(key);
        // A whole number must answer as a double too, 5 as 5.0, while getDouble may answer alone.
        if (whole)
            FUZZ_CHECK(real && static_cast<double>(*whole) == *real);
    }

    // Writing back what was read changes nothing; a new value is kept.
    if (!keys.isEmpty()) {
        const QString &key = keys.first();
        // Whole numbers are tried before doubles because they answer both getters; the other order
        // would write 5 back through setDouble. A value that no getter reads is removed.
        if (const auto s = store.getString(key))
            store.setString(key, *s);
        else if (const auto i = store.getInt(key))
            store.setInt(key, *i);
        else if (const auto d = store.getDouble(key))
            store.setDouble(key, *d);
        else if (const auto b = store.getBool(key))
            store.setBool(key, *b);
        else if (const auto l = store.getStringList(key))
            store.setStringList(key, *l);
        else
            store.remove(key);
    }
    const QString written = QStringLiteral("fuzz.written");
    store.setString(written, QStringLiteral("澄舟"));

    PreferencesStore reopened(path);
    FUZZ_CHECK(reopened.getString(written) == QStringLiteral("澄舟"));
    // Counts the first store's keys afresh, since the list taken earlier predates the writes.
    FUZZ_CHECK(reopened.keys().size() == store.keys().size());
    return 0;
}
