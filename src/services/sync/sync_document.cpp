/*
 * Turns library documents into JSON text and back, and joins two of them entry by entry. Reading
 * checks the envelope strictly but the entries leniently, dropping the ones that say nothing.
 * Merging picks one winner for each key and puts the winners in one fixed order. syncSource
 * compares whole documents to decide whether the server needs a write, so the same entries must
 * come out in the same sequence each time. Nothing is remembered between calls, and the moment of
 * merging is an argument.
 */
#include "services/sync/sync_document.h"

#include "core/json_value.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <limits>

namespace sync_document {

namespace {

const QString kFormat = QStringLiteral("chengzhou-library");
constexpr qint64 kLatestTime = 1LL << 53;

// A removal is written without a value and a live entry without "removed"; entriesOf reads a
// missing flag as live.
QJsonArray entriesJson(const QList<Entry> &entries)
{
    QJsonArray array;
    for (const Entry &e : entries) {
        QJsonObject o{{QStringLiteral("key"), e.key}, {QStringLiteral("changed_at"), e.changedAt}};
        if (e.removed)
            o.insert(QStringLiteral("removed"), true);
        else
            o.insert(QStringLiteral("value"), e.value);
        array.append(o);
    }
    return array;
}

// Entries another computer wrote: one without a key or a time says nothing
// and is left out, as is a second copy of a key (the newer stays).
QList<Entry> entriesOf(const QJsonArray &array)
{
    QHash<QString, Entry> byKey;
    QList<QString> order;
    for (const QJsonValue &v : array) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        Entry e;
        e.key = json::text(o, QStringLiteral("key")).trimmed();
        // Past 2^53 a time no longer survives being written as a JSON number;
        // no clock reads that far, and merging dates it back to now anyway.
        e.changedAt = std::min(json::integerIfNumber(o, QStringLiteral("changed_at")).value_or(-1), kLatestTime);
        // A flag that is missing or no boolean reads as false. A live entry then needs a non-empty
        // object as its value or it is dropped below, while a removal's value is not even read.
        e.removed = o.value(QStringLiteral("removed")).toBool(false);
        if (!e.removed)
            e.value = o.value(QStringLiteral("value")).toObject();
        if (e.key.isEmpty() || e.changedAt < 0 || (!e.removed && e.value.isEmpty()))
            continue;
        // A key keeps the position of its first copy but the content of its newest: copies dated
        // 5, 9 and 9 leave the second one, since an equal time does not replace.
        const auto it = byKey.find(e.key);
        if (it == byKey.end()) {
            order << e.key;
            byKey.insert(e.key, e);
        } else if (e.changedAt > it->changedAt) {
            *it = e;
        }
    }
    QList<Entry> entries;
    for (const QString &key : order)
        entries << byKey.value(key);
    return entries;
}

// The newer change of each entry; at the same moment a removal wins, so
// that an entry is never brought back by a tie.
bool newer(const Entry &a, const Entry &b)
{
    if (a.changedAt != b.changedAt)
        return a.changedAt > b.changedAt;
    if (a.removed != b.removed)
        return a.removed;
    // The same moment on two computers: one answer on both.
    return QJsonDocument(a.value).toJson(QJsonDocument::Compact) > QJsonDocument(b.value).toJson(QJsonDocument::Compact);
}

QList<Entry> mergeEntries(const QList<Entry> &local, const QList<Entry> &remote, qint64 nowMs, int limit)
{
    QHash<QString, Entry> byKey;
    // The cap is 24 hours past now, so an entry dated three days ahead is merged as one day ahead.
    // The comparison comes first because the sum would overflow for a nowMs near the largest
    // qint64.
    const qint64 latest = nowMs > std::numeric_limits<qint64>::max() - kClockSlackMs ? nowMs : nowMs + kClockSlackMs;
    for (const QList<Entry> *side : {&local, &remote}) {
        for (Entry e : *side) {
            // Capped before comparing: two changes both dated too far ahead become a tie, which
            // newer settles by removal and then by value.
            e.changedAt = std::min(e.changedAt, latest);
            const auto it = byKey.find(e.key);
            if (it == byKey.end())
                byKey.insert(e.key, e);
            else if (newer(e, *it))
                *it = e;
        }
    }
    QList<Entry> merged;
    for (const Entry &e : std::as_const(byKey)) {
        // Dropped only after the winners are chosen, so an expired removal still beats an older
        // live copy and takes it along. One exactly 30 days old stays.
        if (e.removed && nowMs - e.changedAt > kTombstoneMs)
            continue;
        merged << e;
    }
    // The hash has no order of its own. Keys are unique here, so the tie by key leaves a single
    // possible order.
    std::sort(merged.begin(), merged.end(), [](const Entry &a, const Entry &b) {
        return a.changedAt != b.changedAt ? a.changedAt > b.changedAt : a.key < b.key;
    });
    if (limit > 0) {
        // Past the limit an entry goes as the local list would drop it; its
        // removal is not remembered, since no computer keeps it either.
        int live = 0;
        // With a limit of 20, 22 live entries and 3 removals become the 20 newest live ones and
        // all 3 removals. The counter is captured by reference so that copies of the predicate
        // share it.
        merged.erase(std::remove_if(merged.begin(), merged.end(),
                                    [&live, limit](const Entry &e) { return !e.removed && ++live > limit; }),
                     merged.end());
    }
    return merged;
}

} // namespace

std::optional<Document> fromJson(const QByteArray &bytes, const QString &source, QString *why, bool *laterFormat)
{
    if (laterFormat)
        *laterFormat = false;
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return std::nullopt;
    };
    const std::optional<QJsonObject> object = json::parseObject(bytes);
    if (!object)
        return fail(QStringLiteral("not a JSON object"));
    if (object->value(QStringLiteral("format")).toString() != kFormat)
        return fail(QStringLiteral("not a library document of this program"));
    const std::optional<qint64> version = json::integerIfNumber(*object, QStringLiteral("version"));
    if (!version || *version < 1)
        return fail(QStringLiteral("no format version"));
    // Version 2 against a kFormatVersion of 1 sets the flag, and syncSource then stops with the
    // document untouched; the other refusals make it move the document aside.
    if (*version > kFormatVersion) {
        if (laterFormat)
            *laterFormat = true;
        return fail(QStringLiteral("format version %1 is newer than this program's %2").arg(*version).arg(kFormatVersion));
    }
    if (object->value(QStringLiteral("source")).toString() != source)
        return fail(QStringLiteral("another source's document"));
    Document d;
    d.source = source;
    // A list that is missing or no array reads as empty and does not refuse the document.
    d.favorites = entriesOf(object->value(QStringLiteral("favorites")).toArray());
    d.history = entriesOf(object->value(QStringLiteral("history")).toArray());
    d.places = entriesOf(object->value(QStringLiteral("places")).toArray());
    d.skipPoints = entriesOf(object->value(QStringLiteral("skip_points")).toArray());
    return d;
}

QByteArray toJson(const Document &document)
{
    const QJsonObject object{{QStringLiteral("format"), kFormat},
                             {QStringLiteral("version"), kFormatVersion},
                             {QStringLiteral("source"), document.source},
                             {QStringLiteral("favorites"), entriesJson(document.favorites)},
                             {QStringLiteral("history"), entriesJson(document.history)},
                             {QStringLiteral("places"), entriesJson(document.places)},
                             {QStringLiteral("skip_points"), entriesJson(document.skipPoints)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The source is taken from local and not compared with remote's, so both must be of one source. A
// limit of 0 means none.
Document merge(const Document &local, const Document &remote, qint64 nowMs)
{
    Document d;
    d.source = local.source;
    d.favorites = mergeEntries(local.favorites, remote.favorites, nowMs, kListLimit);
    d.history = mergeEntries(local.history, remote.history, nowMs, kListLimit);
    d.places = mergeEntries(local.places, remote.places, nowMs, kPlaceLimit);
    d.skipPoints = mergeEntries(local.skipPoints, remote.skipPoints, nowMs, 0);
    return d;
}

} // namespace sync_document
