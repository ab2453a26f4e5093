// The source table as the preferences keep it: a JSON array text that may be
// damaged or cut short, read element by element.
#include "core/json_value.h"
#include "core/preferences_store.h"
#include "fuzz_support.h"
#include "services/catalogue/source_table_store.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QByteArray input = fuzz::bytes(data, size);

    // Well-formed array text gives every element, as the JSON reader sees it.
    QJsonParseError error{};
    const QJsonDocument whole = QJsonDocument::fromJson(input, &error);
    if (error.error == QJsonParseError::NoError && whole.isArray())
        FUZZ_CHECK(json::completeArrayElements(input) == whole.array());
    else
        json::completeArrayElements(input);

    const QString path = QDir(fuzz::scratchDir()).filePath(QStringLiteral("source-table.json"));
    QFile::remove(path);
    PreferencesStore prefs(path);
    SourceTableStore table(prefs);
    prefs.setString(prefkeys::sources, QString::fromUtf8(input));
    const auto loaded = table.load();
    if (!loaded)
        return 0;
    for (const StreamingSource &source : *loaded) {
        FUZZ_CHECK(!source.id.isEmpty() && !source.nodes.isEmpty());
        for (const ApiNode &node : source.nodes)
            FUZZ_CHECK(!node.url.isEmpty());
    }

    // What the table saves, it loads again unchanged.
    table.save(*loaded);
    const QString saved = *prefs.getString(prefkeys::sources);
    const auto reloaded = table.load();
    FUZZ_CHECK(reloaded && reloaded->size() == loaded->size());
    table.save(*reloaded);
    FUZZ_CHECK(*prefs.getString(prefkeys::sources) == saved);
    return 0;
}
