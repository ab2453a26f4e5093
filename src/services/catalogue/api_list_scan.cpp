/*
 * Announced sources start here as JSON documents: fetch downloads the given addresses side by
 * side, readDocument checks and filters each text, and merge folds the results into one list of
 * sources. The downloads share one Documents record, in which each fills the slot of its own
 * address, so the merge order follows the address list and not the speed of the servers. Scan
 * timing lives in the preferences, where recordFailure and recordSuccess write what scanDue reads.
 * Neither scanDue nor the two recorders is called by fetch, so the caller has to ask first and
 * report the outcome afterwards.
 */
#include "services/catalogue/api_list_scan.h"

#include "core/errors.h"
#include "core/http_client.h"
#include "core/json_value.h"
#include "core/preferences_store.h"
#include "core/web_address.h"
#include "models/api_envelope.h"
#include "services/catalogue/node_address.h"

#include <QHash>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Groups are compared as whole strings, so the order inside a combination counts: "pool,chain" is
// accepted while "chain,pool" is not.
const QStringList kAcceptedGroups = {
    QStringLiteral("pool"),
    QStringLiteral("chain"),
    QStringLiteral("links"),
    QStringLiteral("pool,chain"),
    QStringLiteral("pool,links"),
    QStringLiteral("chain,links"),
    QStringLiteral("pool,chain,links"),
};

} // namespace

// Shared by the running downloads of one fetch; a slot whose download fails keeps its empty
// default and so adds nothing to the merge.
struct ApiListScan::Documents
{
    QList<Document> read; // per address, in address order
    std::optional<qint64> foreignVersion;
    std::optional<QString> foreignServerVersion;
};

ApiListScan::ApiListScan(PreferencesStore &preferences, timing::Clock clock, QStringList builtinApiLists,
                         HttpClient &http)
    : _prefs(preferences)
    , _clock(std::move(clock))
    , _builtinApiLists(std::move(builtinApiLists))
    , _http(http)
{
}

bool ApiListScan::isAcceptedGroup(const QString &group)
{
    return kAcceptedGroups.contains(group);
}

QStringList ApiListScan::recoveryApiLists() const
{
    return _prefs.getStringList(prefkeys::recoveryApiLists).value_or(QStringList{});
}

void ApiListScan::setRecoveryApiLists(const QStringList &normalized)
{
    _prefs.setStringList(prefkeys::recoveryApiLists, normalized);
}

QStringList ApiListScan::effectiveApiLists() const
{
    QStringList out;
    const QStringList all = recoveryApiLists() + _builtinApiLists;
    for (const QString &address : all) {
        const QString normalized = nodeaddress::normalizeDirectory(address);
        if (!normalized.isEmpty() && !out.contains(normalized))
            out << normalized;
    }
    return out;
}

bool ApiListScan::scanDue(qint64 now) const
{
    // A missing preference blocks nothing, so a client that never scanned is due at once. Both
    // limits are exclusive: a scan is due at exactly the retry moment, and again when exactly the
    // minimum age has passed.
    const auto nextRetry = _prefs.getInt(prefkeys::scanNextRetryAt);
    if (nextRetry && now < *nextRetry)
        return false;
    const auto lastScan = _prefs.getInt(prefkeys::scanLastSuccess);
    if (lastScan && now - *lastScan < timing::scanMinimumAge.count())
        return false;
    return true;
}

void ApiListScan::recordFailure()
{
    // A negative stored count is treated as zero, so the back-off is computed from a count of at
    // least 1: a stored -3 gives 1, a stored 2 gives 3.
    const qint64 count = std::max<qint64>(0, _prefs.getInt(prefkeys::scanFailureCount).value_or(0)) + 1;
    _prefs.setInt(prefkeys::scanFailureCount, count);
    _prefs.setInt(prefkeys::scanNextRetryAt, _clock() + timing::scanBackoff(count).count());
}

void ApiListScan::recordSuccess()
{
    _prefs.setInt(prefkeys::scanLastSuccess, _clock());
    _prefs.setInt(prefkeys::scanFailureCount, 0);
    // With the retry moment gone, only the minimum age since this success holds back the next
    // unforced scan.
    _prefs.remove(prefkeys::scanNextRetryAt);
}

ApiListScan::Document ApiListScan::readDocument(const QString &text)
{
    // Entries collect in this local value, while the handler at the end returns a fresh one; a
    // type error in a late entry therefore also discards those already read.
    Document document;
    try {
        const auto doc = json::parseObject(text);
        if (!doc)
            return {};
        const ApiEnvelope envelope = ApiEnvelope::read(*doc);
        if (!envelope.codeIsOne || !envelope.apiVersion)
            return {};
        // Checked before the group and the sources, so a document in another version is reported
        // by its version even if the rest of it would be refused here.
        if (!envelope.speaksClientVersion()) {
            document.foreignApiVersion = *envelope.apiVersion;
            if (!envelope.serverVersion.isEmpty())
                document.foreignServerVersion = envelope.serverVersion;
            return document;
        }
        const QString group = json::text(*doc, QStringLiteral("group")).trimmed().toLower();
        if (!isAcceptedGroup(group))
            return {};
        // From here on a bad entry is skipped by itself and the remaining ones still count, unless
        // a value has the wrong type.
        const QJsonArray entries = json::arrayOrEmpty(*doc, QStringLiteral("sources"));
        for (const QJsonValue &value : entries) {
            if (!value.isObject())
                continue;
            const QJsonObject entry = value.toObject();
            const QString id = json::text(entry, QStringLiteral("id")).trimmed();
            if (id.isEmpty())
                continue;
            const QString name = json::text(entry, QStringLiteral("name"), id).trimmed();
            const QString nodeUrl = nodeaddress::normalizeApi(json::text(entry, QStringLiteral("url")));
            // Only nodes on the web: a document must not point the client at
            // local files or other protocols.
            if (nodeUrl.isEmpty() || !web::isWebUrl(QUrl(nodeUrl, QUrl::StrictMode)))
                continue;
            // An entry without a group inherits the document's. One that names a group must name
            // the same string: inside a "pool,chain" document an entry marked "pool" is dropped.
            const QString entryGroup = json::text(entry, QStringLiteral("group"), group).trimmed().toLower();
            if (entryGroup != group)
                continue;
            document.entries.append({id, name, ApiNode{group, nodeUrl, -1}});
        }
    } catch (const JsonTypeError &) {
        // A document with a value of the wrong type announces nothing at all.
        return {};
    }
    return document;
}

QList<MutableSource> ApiListScan::merge(const QList<Document> &documents)
{
    QList<MutableSource> sources;
    // Maps an id to its position in the list, not to a pointer, because appending may move the
    // sources in memory. If one document lists a and b and the next lists b and c, the result is
    // a, b, c, and b holds the nodes of both.
    QHash<QString, qsizetype> byId;
    for (const Document &document : documents) {
        for (const Document::Entry &entry : document.entries) {
            auto it = byId.constFind(entry.id);
            if (it == byId.constEnd()) {
                it = byId.insert(entry.id, sources.size());
                sources.append(MutableSource{entry.id, entry.name, {}});
            }
            MutableSource &source = sources[*it];
            if (source.name.isEmpty() && !entry.name.isEmpty())
                source.name = entry.name;
            if (!source.hasNode(entry.node.url))
                source.nodes.append(entry.node);
        }
    }
    return sources;
}

// The parameters are taken by value because the coroutine outlives the call that starts it; the
// shared pointer keeps the record alive across the wait.
QCoro::Task<> ApiListScan::_fetchOne(std::shared_ptr<Documents> documents, int index, QString url)
{
    try {
        const HttpResponse response = co_await _http.get(QUrl(url), HttpOptions::within(timing::apiListFetchTimeout));
        if (!response.isSuccess())
            co_return;
        Document document = readDocument(response.text());
        // The last document to answer in another version is the one reported.
        if (document.foreignApiVersion) {
            documents->foreignVersion = document.foreignApiVersion;
            if (document.foreignServerVersion)
                documents->foreignServerVersion = document.foreignServerVersion;
        }
        // Documents in another version are stored too, but they carry no entries and merge passes
        // over them.
        documents->read[index] = std::move(document);
    } catch (...) {
        // One broken document never spoils the scan.
    }
}

QCoro::Task<ApiListScan::Result> ApiListScan::fetch(QStringList apiLists)
{
    auto documents = std::make_shared<Documents>();
    documents->read.resize(apiLists.size());
    std::vector<QCoro::Task<>> fetches;
    fetches.reserve(apiLists.size());
    // A QCoro task starts running when it is called, so this loop sets all requests going and the
    // next one only waits for them. The total wait is about that of the slowest answer, not the
    // sum.
    for (int i = 0; i < apiLists.size(); ++i)
        fetches.push_back(_fetchOne(documents, i, apiLists[i]));
    for (auto &fetch : fetches)
        co_await fetch;

    Result result;
    result.sources = merge(documents->read);
    result.foreignApiVersion = documents->foreignVersion;
    result.foreignServerVersion = documents->foreignServerVersion;
    co_return result;
}

QCoro::Task<bool> ApiListScan::servesDocument(QString url)
{
    try {
        const HttpResponse response = co_await _http.get(QUrl(url), HttpOptions::within(timing::recoveryCheckTimeout));
        // Stricter than the scan, which takes what isSuccess() accepts: here only status 200
        // counts.
        if (response.status != 200)
            co_return false;
        const auto doc = json::parseObject(response.text());
        if (!doc)
            co_return false;
        const ApiEnvelope envelope = ApiEnvelope::read(*doc);
        if (!envelope.codeIsOne || !envelope.apiVersion || !envelope.speaksClientVersion())
            co_return false;
        if (!isAcceptedGroup(json::text(*doc, QStringLiteral("group")).trimmed().toLower()))
            co_return false;
        // An empty array is enough, but a missing "sources" or one of another type is refused,
        // whereas the scan reads through arrayOrEmpty.
        co_return doc->value(QStringLiteral("sources")).isArray();
    } catch (...) {
        co_return false;
    }
}
