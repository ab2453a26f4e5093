/*
 * Turns one source's lists, playback places and skip points into a sync document, and a merged
 * document back into preference changes. read() collects the present state, and stamp() compares
 * it with an earlier document to date entries and mark vanished ones as removed. usable() drops
 * entries that could not be kept here, and changesFor() gives the difference between present and
 * merged state as a JSON object in which null clears a key. adopt() then takes over the values as
 * they read back, so that storing alone does not look like a change to the next stamp().
 * Preferences are only read here; the caller applies the changes.
 */
#include "services/sync/library_snapshot.h"

#include "core/json_value.h"
#include "core/preferences_store.h"
#include "services/library/local_library_service.h"
#include "services/playback/playback_preferences.h"

#include <QHash>
#include <QJsonDocument>

namespace library_snapshot {

using sync_document::Document;
using sync_document::Entry;

namespace {

// The two skip prefixes must match the keys that PlaybackPreferences builds: changesFor() writes
// through those methods while read() searches by these texts, so a change on one side alone would
// make stored points invisible to read().
const QString kProgressPrefix = QStringLiteral("streaming.progress.");
const QString kOpeningPrefix = QStringLiteral("streaming.skip.opening.v1.");
const QString kEndingPrefix = QStringLiteral("streaming.skip.ending.v1.");

// Text that is not a JSON object gives an empty object, since QJsonDocument reports a parse
// failure as a null document.
QJsonObject objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

QJsonObject favoriteValue(const LocalFavoriteEntry &e)
{
    return QJsonObject{{QStringLiteral("video"), objectOf(LocalLibraryService::videoJson(e.video))},
                       {QStringLiteral("updated_at"), e.updatedAt}};
}

QJsonObject historyValue(const LocalHistoryEntry &e)
{
    return QJsonObject{{QStringLiteral("video"), objectOf(LocalLibraryService::videoJson(e.video))},
                       {QStringLiteral("episode"), e.episode},
                       {QStringLiteral("position_ms"), e.positionMs},
                       {QStringLiteral("duration_ms"), e.durationMs},
                       {QStringLiteral("updated_at"), e.updatedAt}};
}

// The rest of a key after "<prefix><source>.", when the key is this source's
// and not that of a longer source id that starts the same way.
std::optional<QString> restOf(const QString &key, const QString &prefix, const QString &source,
                              const QStringList &sources)
{
    const QString mine = prefix + source + QLatin1Char('.');
    if (!key.startsWith(mine))
        return std::nullopt;
    // Source ids may contain dots. With sources "a" and "a.b", the key rest "a.b.7.3" also starts
    // with "a.", but belongs to "a.b", so the longer id wins and "a" gets nothing.
    for (const QString &other : sources) {
        if (other.size() > source.size() && key.startsWith(prefix + other + QLatin1Char('.')))
            return std::nullopt;
    }
    const QString rest = key.mid(mine.size());
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

// The episode goes first because it cannot contain a colon while an id may: "3:ab:c" still splits
// at its first colon into episode 3 and id "ab:c".
QString placeKey(const QString &id, int episode)
{
    return QString::number(episode) + QLatin1Char(':') + id;
}

// "<episode>:<id>" as another computer may have written it.
std::optional<std::pair<QString, int>> splitPlaceKey(const QString &key)
{
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    // Refuses a key with no colon, with nothing before it, or with an empty id after it.
    if (colon <= 0 || colon == key.size() - 1)
        return std::nullopt;
    bool ok = false;
    const int episode = key.left(colon).toInt(&ok);
    // The number must be written just as placeKey() writes it. "03:x" and "+3:x" would otherwise
    // be further keys for the place "3:x", and two entries would compete for the same preferences.
    if (!ok || episode < 0 || QString::number(episode) != key.left(colon))
        return std::nullopt;
    return std::make_pair(key.mid(colon + 1), episode);
}

// Zero, negative and non-integer values count as absent, so callers treat them like a missing
// field.
std::optional<qint64> positiveInteger(const QJsonObject &object, const QString &key)
{
    const std::optional<qint64> n = json::integerIfNumber(object, key);
    return n && *n > 0 ? n : std::nullopt;
}

QList<Entry> live(const QList<Entry> &entries)
{
    QList<Entry> out;
    for (const Entry &e : entries) {
        if (!e.removed)
            out << e;
    }
    return out;
}

// Should a key occur twice, the later entry replaces the earlier one.
QHash<QString, Entry> byKey(const QList<Entry> &entries)
{
    QHash<QString, Entry> out;
    for (const Entry &e : entries)
        out.insert(e.key, e);
    return out;
}

// A video of this source under its own id: what another computer's entry
// must hold to become a list entry here.
std::optional<VideoSummary> videoOf(const Entry &e, const QString &source)
{
    // The value may come from another computer and parsing may throw; catching it here costs just
    // this one entry instead of the whole list.
    try {
        VideoSummary video = VideoSummary::fromJson(json::objectOrEmpty(e.value, QStringLiteral("video")), QString());
        // The entry's key must equal the video's id, because read() keys list entries by that id
        // and a mismatch would come back under a different key.
        if (video.id.isEmpty() || video.id != e.key || video.source != source)
            return std::nullopt;
        return video;
    } catch (...) {
        return std::nullopt;
    }
}

qint64 integerOr(const QJsonObject &object, const QString &key, qint64 fallback)
{
    return json::integerIfNumber(object, key).value_or(fallback);
}

QList<LocalFavoriteEntry> favoritesOf(const QList<Entry> &entries, const QString &source)
{
    QList<LocalFavoriteEntry> out;
    for (const Entry &e : entries) {
        // An entry without its own time takes the time it was last changed at.
        if (const auto video = videoOf(e, source))
            out.append({*video, integerOr(e.value, QStringLiteral("updated_at"), e.changedAt)});
    }
    return out;
}

QList<LocalHistoryEntry> historyOf(const QList<Entry> &entries, const QString &source)
{
    QList<LocalHistoryEntry> out;
    for (const Entry &e : entries) {
        const auto video = videoOf(e, source);
        if (!video)
            continue;
        LocalHistoryEntry h;
        h.video = *video;
        const qint64 episode = integerOr(e.value, QStringLiteral("episode"), 0);
        // The range is checked before narrowing to int: an episode of 5000000000 becomes 0 rather
        // than a wrapped number.
        h.episode = episode >= 0 && episode <= std::numeric_limits<int>::max() ? int(episode) : 0;
        h.positionMs = std::max<qint64>(0, integerOr(e.value, QStringLiteral("position_ms"), 0));
        h.durationMs = std::max<qint64>(0, integerOr(e.value, QStringLiteral("duration_ms"), 0));
        h.updatedAt = integerOr(e.value, QStringLiteral("updated_at"), e.changedAt);
        out.append(h);
    }
    return out;
}

// Whether the live entries of two lists say the same, in the same order.
bool sameList(const QList<Entry> &a, const QList<Entry> &b)
{
    // Removed entries and change times are left out of the comparison, so a merge that alters
    // nothing but those does not rewrite the list.
    const QList<Entry> la = live(a);
    const QList<Entry> lb = live(b);
    if (la.size() != lb.size())
        return false;
    for (qsizetype i = 0; i < la.size(); ++i) {
        if (la[i].key != lb[i].key || la[i].value != lb[i].value)
            return false;
    }
    return true;
}

// Keyed entries: for each key whose live value differs, the values its keys
// must take (write) or lose (remove).
template<typename Write, typename Remove>
void keyedChanges(const QList<Entry> &current, const QList<Entry> &merged, Write write, Remove remove)
{
    const QHash<QString, Entry> now = byKey(current);
    // Walks the merged entries alone: a key that is present now but absent from the merged list is
    // left as it is. Losing a value takes an entry marked removed.
    for (const Entry &e : merged) {
        const auto it = now.constFind(e.key);
        if (e.removed) {
            // Something already gone needs no change, so a removal that is kept for long does not
            // clear the same keys at each sync.
            if (it != now.cend() && !it->removed)
                remove(e);
        } else if (it == now.cend() || it->removed || it->value != e.value) {
            write(e);
        }
    }
}

} // namespace

// Where the sync document of a source is kept between runs; stored() and storeChange() must both
// use this key.
QString stateKey(const QString &source)
{
    return QStringLiteral("streaming.sync.state.v1.") + source;
}

// Needs the full list of source ids, not just this one, so that restOf() can tell keys of sources
// with overlapping names apart. Entries leave here undated or with their list's own time; stamp()
// settles the times.
Document read(const PreferencesStore &prefs, const QString &source, const QStringList &sources)
{
    Document d;
    d.source = source;
    for (const LocalFavoriteEntry &e : LocalLibraryService::favorites(prefs, source)) {
        // Entries are keyed by video id alone, so a video of another source must not slip in,
        // where its id could clash with one of this source.
        if (e.video.source == source)
            d.favorites << Entry{e.video.id, favoriteValue(e), std::max<qint64>(0, e.updatedAt), false};
    }
    for (const LocalHistoryEntry &e : LocalLibraryService::history(prefs, source)) {
        if (e.video.source == source)
            d.history << Entry{e.video.id, historyValue(e), std::max<qint64>(0, e.updatedAt), false};
    }

    const QString durationPrefix = QStringLiteral("streaming.progress.duration.v1.");
    const QString namePrefix = QStringLiteral("streaming.progress.name.v1.");
    QHash<QString, QJsonObject> skips;
    QStringList skipOrder;
    for (const QString &key : prefs.keys()) {
        // These keys share the start of the place keys and would be taken for places of a source
        // named "duration" or "name". Their values are fetched below, together with the place they
        // belong to.
        if (key.startsWith(durationPrefix) || key.startsWith(namePrefix))
            continue;
        if (const auto rest = restOf(key, kProgressPrefix, source, sources)) {
            // The episode follows the last dot, as an id may hold dots itself: "a.b.3" is episode
            // 3 of "a.b". Without a dot, or with an empty id, ok stays false and the key is
            // skipped.
            const qsizetype dot = rest->lastIndexOf(QLatin1Char('.'));
            bool ok = false;
            const int episode = dot > 0 ? rest->mid(dot + 1).toInt(&ok) : 0;
            const std::optional<qint64> position = prefs.getInt(key);
            if (!ok || episode < 0 || !position || *position <= 0)
                continue;
            const QString id = rest->left(dot);
            QJsonObject value{{QStringLiteral("position_ms"), *position}};
            if (const auto duration = PlaybackPreferences::progressDuration(prefs, source, id, episode))
                value.insert(QStringLiteral("duration_ms"), *duration);
            const QString name = PlaybackPreferences::progressName(prefs, source, id, episode);
            if (!name.isEmpty())
                value.insert(QStringLiteral("name"), name);
            // Preferences keep no time for a place, so it carries 0 here; the same holds for skip
            // points.
            d.places << Entry{placeKey(id, episode), value, 0, false};
            continue;
        }
        for (const auto &[prefix, field] : {std::pair{kOpeningPrefix, QStringLiteral("opening_end_ms")},
                                            std::pair{kEndingPrefix, QStringLiteral("ending_length_ms")}}) {
            const auto id = restOf(key, prefix, source, sources);
            const std::optional<qint64> ms = id ? prefs.getInt(key) : std::nullopt;
            if (!ms || *ms <= 0)
                continue;
            // The opening and the ending are separate preferences but one entry: 90000 and 60000
            // under the same id end up as two fields of one value. skipOrder keeps the order in
            // which ids were met, which the hash would lose.
            if (!skips.contains(*id))
                skipOrder << *id;
            skips[*id].insert(field, *ms);
        }
    }
    for (const QString &id : std::as_const(skipOrder))
        d.skipPoints << Entry{id, skips.value(id), 0, false};
    return d;
}

// Removals can be recognised only against the previous document, since preferences hold no trace
// of a deleted entry.
Document stamp(const Document &previous, const Document &current, qint64 nowMs)
{
    const auto stampList = [nowMs](const QList<Entry> &before, const QList<Entry> &after) {
        const QHash<QString, Entry> old = byKey(before);
        QList<Entry> out;
        QSet<QString> seen;
        for (Entry e : after) {
            seen.insert(e.key);
            const auto it = old.constFind(e.key);
            // An unchanged value keeps its earlier time, even if the entry now carries another;
            // otherwise it would seem newer than a real change made elsewhere.
            if (it != old.cend() && !it->removed && it->value == e.value) {
                e.changedAt = it->changedAt;
            } else {
                const qint64 since = it == old.cend() ? -1 : it->changedAt;
                // For an entry known before, its own time counts only if it is later than the
                // recorded one and not in the future. With 100 recorded and now at 500, an own
                // time of 300 stays, while 0 or 900 becomes 500.
                e.changedAt = e.changedAt > since && e.changedAt <= nowMs ? e.changedAt : nowMs;
            }
            out << e;
        }
        for (const Entry &e : before) {
            if (seen.contains(e.key))
                continue;
            // A live entry that has vanished becomes a removal dated now, with an empty value. An
            // older removal keeps its date, so it does not grow newer with each call.
            out << (e.removed ? e : Entry{e.key, QJsonObject(), nowMs, true});
        }
        // Newest first; the stable sort leaves entries of equal time in the order they had.
        std::stable_sort(out.begin(), out.end(),
                         [](const Entry &a, const Entry &b) { return a.changedAt > b.changedAt; });
        return out;
    };
    Document d;
    d.source = current.source;
    d.favorites = stampList(previous.favorites, current.favorites);
    d.history = stampList(previous.history, current.history);
    d.places = stampList(previous.places, current.places);
    d.skipPoints = stampList(previous.skipPoints, current.skipPoints);
    return d;
}

// Both documents must be of the same source: keys are built from the merged one's source, and the
// current one's is not checked.
QJsonObject changesFor(const Document &current, const Document &merged)
{
    const QString &source = merged.source;
    QJsonObject changes;
    // Favorites and history are each stored as one text, so any difference in content or order
    // replaces the whole list, and a list that ends up empty clears its key.
    if (!sameList(current.favorites, merged.favorites)) {
        const QList<LocalFavoriteEntry> list = favoritesOf(live(merged.favorites), source);
        changes.insert(prefkeys::favoritesPrefix + source,
                       list.isEmpty() ? QJsonValue() : QJsonValue(LocalLibraryService::favoritesText(list)));
    }
    if (!sameList(current.history, merged.history)) {
        const QList<LocalHistoryEntry> list = historyOf(live(merged.history), source);
        changes.insert(prefkeys::historyPrefix + source,
                       list.isEmpty() ? QJsonValue() : QJsonValue(LocalLibraryService::historyText(list)));
    }

    const auto setOrClear = [&changes](const QString &key, std::optional<qint64> value) {
        changes.insert(key, value ? QJsonValue(*value) : QJsonValue());
    };
    keyedChanges(
        current.places, merged.places,
        [&](const Entry &e) {
            const auto place = splitPlaceKey(e.key);
            const std::optional<qint64> position = positiveInteger(e.value, QStringLiteral("position_ms"));
            if (!place || !position)
                return;
            const auto &[id, episode] = *place;
            setOrClear(PlaybackPreferences::progressKey(source, id, episode), position);
            // A missing duration or name is cleared rather than skipped, or the old one would stay
            // beside the new position.
            setOrClear(PlaybackPreferences::progressDurationKey(source, id, episode),
                       positiveInteger(e.value, QStringLiteral("duration_ms")));
            const QString name = e.value.value(QStringLiteral("name")).toString();
            changes.insert(PlaybackPreferences::progressNameKey(source, id, episode),
                           name.isEmpty() ? QJsonValue() : QJsonValue(name));
        },
        [&](const Entry &e) {
            const auto place = splitPlaceKey(e.key);
            if (!place)
                return;
            const auto &[id, episode] = *place;
            // All three keys go together, because a length and a name have no use without their
            // place.
            changes.insert(PlaybackPreferences::progressKey(source, id, episode), QJsonValue());
            changes.insert(PlaybackPreferences::progressDurationKey(source, id, episode), QJsonValue());
            changes.insert(PlaybackPreferences::progressNameKey(source, id, episode), QJsonValue());
        });
    keyedChanges(
        current.skipPoints, merged.skipPoints,
        [&](const Entry &e) {
            // Each point is set or cleared on its own: an entry holding just an opening sets that
            // key and clears the ending's.
            setOrClear(PlaybackPreferences::openingKey(source, e.key),
                       positiveInteger(e.value, QStringLiteral("opening_end_ms")));
            setOrClear(PlaybackPreferences::endingKey(source, e.key),
                       positiveInteger(e.value, QStringLiteral("ending_length_ms")));
        },
        [&](const Entry &e) {
            changes.insert(PlaybackPreferences::openingKey(source, e.key), QJsonValue());
            changes.insert(PlaybackPreferences::endingKey(source, e.key), QJsonValue());
        });
    return changes;
}

Document usable(Document remote)
{
    const QString source = remote.source;
    const auto keep = [](QList<Entry> &entries, const auto &fit) {
        // Removals pass unchecked, as they carry no value to test and must still reach the merge
        // to take effect.
        entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry &e) { return !e.removed && !fit(e); }),
                      entries.end());
    };
    keep(remote.favorites, [&](const Entry &e) { return videoOf(e, source).has_value(); });
    keep(remote.history, [&](const Entry &e) {
        // One of the two numbers is enough, because historyOf() fills the other with 0.
        return videoOf(e, source).has_value()
               && (json::integerIfNumber(e.value, QStringLiteral("episode")) || json::integerIfNumber(e.value, QStringLiteral("position_ms")));
    });
    keep(remote.places, [](const Entry &e) {
        return splitPlaceKey(e.key).has_value() && positiveInteger(e.value, QStringLiteral("position_ms")).has_value();
    });
    return remote;
}

// Keys, times and removals stay those of the merged document; only values come from the read-back.
// Storing may change a value's form, for instance by dropping fields not known here, and stamp()
// would date that difference as a new change.
Document adopt(const Document &merged, const Document &readBack)
{
    const auto adoptList = [](QList<Entry> entries, const QList<Entry> &back) {
        const QHash<QString, Entry> now = byKey(back);
        for (Entry &e : entries) {
            const auto it = now.constFind(e.key);
            // A live entry that was not read back keeps its merged value.
            if (!e.removed && it != now.cend())
                e.value = it->value;
        }
        return entries;
    };
    Document d = merged;
    d.favorites = adoptList(merged.favorites, readBack.favorites);
    d.history = adoptList(merged.history, readBack.history);
    d.places = adoptList(merged.places, readBack.places);
    d.skipPoints = adoptList(merged.skipPoints, readBack.skipPoints);
    return d;
}

std::optional<Document> stored(const PreferencesStore &prefs, const QString &source)
{
    const std::optional<QString> text = prefs.getString(stateKey(source));
    if (!text)
        return std::nullopt;
    QString why;
    // The reason for a text that cannot be read is not passed on to the caller.
    return sync_document::fromJson(text->toUtf8(), source, &why);
}

// Returns the document as a change of the same shape as those of changesFor(), a preference key
// with its new value.
QJsonObject storeChange(const Document &document)
{
    return QJsonObject{{stateKey(document.source), QString::fromUtf8(sync_document::toJson(document))}};
}

} // namespace library_snapshot
