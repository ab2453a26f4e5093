// API-list documents, read one by one and merged into sources as a scan does.
// Documents are separated by lines of "---".
#include "core/web_address.h"
#include "fuzz_support.h"
#include "services/catalogue/api_list_scan.h"

#include <QSet>
#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    QList<ApiListScan::Document> documents;
    QSet<QPair<QString, QString>> announced; // (source id, node address)
    for (const QByteArray &text : fuzz::documents(fuzz::bytes(data, size))) {
        const ApiListScan::Document document = ApiListScan::readDocument(QString::fromUtf8(text));
        if (document.foreignApiVersion)
            FUZZ_CHECK(document.entries.isEmpty());
        for (const ApiListScan::Document::Entry &entry : document.entries) {
            FUZZ_CHECK(!entry.id.isEmpty() && entry.id == entry.id.trimmed());
            FUZZ_CHECK(ApiListScan::isAcceptedGroup(entry.node.group));
            // The client pings and queries these addresses: web only, with a host.
            FUZZ_CHECK(entry.node.url.endsWith(QStringLiteral("/api/provide/")));
            FUZZ_CHECK(web::parse(entry.node.url).has_value());
            FUZZ_CHECK(web::isWebUrl(QUrl(entry.node.url)));
            announced.insert({entry.id, entry.node.url});
        }
        documents << document;
    }

    const QList<MutableSource> sources = ApiListScan::merge(documents);
    QSet<QString> ids;
    qsizetype nodes = 0;
    for (const MutableSource &source : sources) {
        FUZZ_CHECK(!ids.contains(source.id));
        ids.insert(source.id);
        QSet<QString> urls;
        for (const ApiNode &node : source.nodes) {
            FUZZ_CHECK(!urls.contains(node.url));
            urls.insert(node.url);
            FUZZ_CHECK(announced.contains({source.id, node.url}));
            FUZZ_CHECK(web::parse(node.url).has_value());
        }
        nodes += source.nodes.size();
    }
    // Every announced node is kept, once.
    FUZZ_CHECK(nodes == announced.size());
    return 0;
}
