/*
 * Stores favourites and history as JSON arrays in the preferences store, one key per kind of list
 * and source. No state is kept between calls: a change reads the whole list, edits it in memory
 * and writes it back whole. Reading skips entries it cannot use, so the next write of that list
 * leaves them out for good. The member names written by the two text functions must stay the ones
 * the readers look up.
 */
#include "services/library/local_library_service.h"

#include "core/clock_text.h"
#include "core/errors.h"
#include "core/json_value.h"
#include "core/ordered_json.h"
#include "core/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The stored objects of a list; anything unreadable reads as nothing.
QList<QJsonObject> readObjects(const PreferencesStore &prefs, const QString &key)
{
    QList<QJsonObject> out;
    const QString text = prefs.getString(key).value_or(QString());
    if (text.isEmpty())
        return out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON may also be a single object at the top, so a clean parse alone is not enough to
    // go on.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return out;
    for (const QJsonValue &v : doc.array()) {
        // Other elements are passed over one by one: [1, {"video": {}}] yields one object.
        if (v.isObject())
            out << v.toObject();
    }
    return out;
}

// The common part of both entry kinds; nullopt for an entry to drop.
std::optional<std::pair<VideoSummary, qint64>> readBase(const QJsonObject &object)
{
    const QJsonObject video = json::objectOrEmpty(object, QStringLiteral("video"));
    VideoSummary summary = VideoSummary::fromJson(video, QString());
    const qint64 updatedAt = json::integer(object, QStringLiteral("updated_at"), 0);
    // Source and id are what sameItem compares. An entry without them could not be told from
    // another, so it is dropped here.
    if (summary.id.isEmpty() || summary.source.isEmpty())
        return std::nullopt;
    return std::make_pair(std::move(summary), updatedAt);
}

QList<LocalFavoriteEntry> readFavorites(const PreferencesStore &prefs, const QString &sourceId)
{
    QList<LocalFavoriteEntry> out;
    // An empty source has no list. Without this check the bare prefix would be looked up as a key.
    if (sourceId.isEmpty())
        return out;
    for (const QJsonObject &o : readObjects(prefs, prefkeys::favoritesPrefix + sourceId)) {
        // The try stands inside the loop so that a throw abandons this entry and the loop goes on
        // to the next.
        try {
            if (auto base = readBase(o))
                out.append({base->first, base->second});
        } catch (const StreamingError &) {
            // One damaged entry does not cost the others.
        }
    }
    return out;
}

QList<LocalHistoryEntry> readHistory(const PreferencesStore &prefs, const QString &sourceId)
{
    QList<LocalHistoryEntry> out;
    if (sourceId.isEmpty())
        return out;
    for (const QJsonObject &o : readObjects(prefs, prefkeys::historyPrefix + sourceId)) {
        try {
            auto base = readBase(o);
            if (!base)
                continue;
            LocalHistoryEntry e;
            e.video = base->first;
            e.updatedAt = base->second;
            e.episode = json::integer32(o, QStringLiteral("episode"), 0);
            e.positionMs = json::integer(o, QStringLiteral("position_ms"), 0);
            e.durationMs = json::integer(o, QStringLiteral("duration_ms"), 0);
            // Appended only once every number has been read, so a throw above leaves no
            // half-filled entry in the result.
            out.append(e);
        } catch (const StreamingError &) {
        }
    }
    return out;
}

void writeFavorites(PreferencesStore &prefs, const QString &sourceId, const QList<LocalFavoriteEntry> &list)
{
    prefs.setString(prefkeys::favoritesPrefix + sourceId, LocalLibraryService::favoritesText(list));
}

void writeHistory(PreferencesStore &prefs, const QString &sourceId, const QList<LocalHistoryEntry> &list)
{
    prefs.setString(prefkeys::historyPrefix + sourceId, LocalLibraryService::historyText(list));
}

} // namespace

QString LocalLibraryService::favoritesText(const QList<LocalFavoriteEntry> &list)
{
    QList<QByteArray> elements;
    for (const auto &e : list) {
        // videoJson returns finished JSON text, which is why it goes in through addRaw and not as
        // a string value.
        elements << OrderedJsonObject()
                        .addRaw(QStringLiteral("video"), videoJson(e.video))
                        .add(QStringLiteral("updated_at"), e.updatedAt)
                        .toJson();
    }
    return QString::fromUtf8(OrderedJsonObject::array(elements));
}

QString LocalLibraryService::historyText(const QList<LocalHistoryEntry> &list)
{
    QList<QByteArray> elements;
    for (const auto &e : list) {
        elements << OrderedJsonObject()
                        .addRaw(QStringLiteral("video"), videoJson(e.video))
                        .add(QStringLiteral("episode"), e.episode)
                        .add(QStringLiteral("position_ms"), e.positionMs)
                        .add(QStringLiteral("duration_ms"), e.durationMs)
                        .add(QStringLiteral("updated_at"), e.updatedAt)
                        .toJson();
    }
    return QString::fromUtf8(OrderedJsonObject::array(elements));
}

QByteArray LocalLibraryService::videoJson(const VideoSummary &v)
{
    return v.toJson();
}

bool LocalLibraryService::sameItem(const VideoSummary &a, const VideoSummary &b)
{
    // Nothing else is compared, so an entry still matches when any other detail of the video has
    // changed since it was stored.
    return a.source == b.source && a.id == b.id;
}

QList<LocalFavoriteEntry> LocalLibraryService::favorites(const PreferencesStore &prefs, const QString &sourceId)
{
    return readFavorites(prefs, sourceId);
}

QList<LocalHistoryEntry> LocalLibraryService::history(const PreferencesStore &prefs, const QString &sourceId)
{
    return readHistory(prefs, sourceId);
}

bool LocalLibraryService::isFavorite(const PreferencesStore &prefs, const VideoSummary &video)
{
    // Each call reads and parses the source's whole list. To mark many videos at once, fetch
    // favorites() once and compare with sameItem.
    for (const auto &e : readFavorites(prefs, video.source)) {
        if (sameItem(e.video, video))
            return true;
    }
    return false;
}

bool LocalLibraryService::toggleFavorite(PreferencesStore &prefs, const VideoSummary &video, const timing::Clock &clock)
{
    QList<LocalFavoriteEntry> list = readFavorites(prefs, video.source);
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (sameItem(list[i].video, video)) {
            // The removal shifts the later indexes, which does no harm because the loop is left at
            // once.
            list.removeAt(i);
            writeFavorites(prefs, video.source, list);
            return false;
        }
    }
    // Newest goes first, so cutting the tail drops the entry added longest ago: with 20 stored,
    // the list grows to 21 and the last one goes.
    list.prepend({video, clock()});
    if (list.size() > kLimit)
        list.resize(kLimit);
    writeFavorites(prefs, video.source, list);
    return true;
}

void LocalLibraryService::removeFavorite(PreferencesStore &prefs, const VideoSummary &video)
{
    QList<LocalFavoriteEntry> list = readFavorites(prefs, video.source);
    list.removeIf([&](const LocalFavoriteEntry &e) { return sameItem(e.video, video); });
    writeFavorites(prefs, video.source, list);
}

void LocalLibraryService::saveHistory(PreferencesStore &prefs, qint64 durationMs, int episode, qint64 positionMs,
                                      const VideoSummary &video, const timing::Clock &clock)
{
    // Below 30 seconds nothing is written: 29,999 ms returns here, 30,000 ms is saved. An older
    // entry for the same video keeps its position then.
    if (positionMs < 30'000)
        return;
    QList<LocalHistoryEntry> list = readHistory(prefs, video.source);
    // Taking the old entry out first keeps one entry per video and moves it to the front. A full
    // list with a match goes from 20 to 19 and back to 20, so nothing is cut.
    list.removeIf([&](const LocalHistoryEntry &e) { return sameItem(e.video, video); });
    // Filled by position in the struct's field order, which differs from the parameter order.
    // Position and duration have the same type, so swapping them would compile without complaint.
    list.prepend({video, episode, positionMs, durationMs, clock()});
    if (list.size() > kLimit)
        list.resize(kLimit);
    writeHistory(prefs, video.source, list);
}

void LocalLibraryService::removeHistory(PreferencesStore &prefs, const VideoSummary &video)
{
    QList<LocalHistoryEntry> list = readHistory(prefs, video.source);
    list.removeIf([&](const LocalHistoryEntry &e) { return sameItem(e.video, video); });
    writeHistory(prefs, video.source, list);
}

void LocalLibraryService::clearFavorites(PreferencesStore &prefs, const QString &sourceId)
{
    // The key itself is removed rather than an empty array stored; both read back as an empty
    // list. An empty source would name the bare prefix.
    if (!sourceId.isEmpty())
        prefs.remove(prefkeys::favoritesPrefix + sourceId);
}

void LocalLibraryService::clearHistory(PreferencesStore &prefs, const QString &sourceId)
{
    if (!sourceId.isEmpty())
        prefs.remove(prefkeys::historyPrefix + sourceId);
}

QString LocalLibraryService::historySubtitle(const LocalHistoryEntry &entry)
{
    // Episodes count from zero. Episode 4 at 65,000 ms of 2,707,000 ms gives "第5集 · 看到 1:05 /
    // 45:07"; with duration 0 the text ends after the position.
    QString text = entry.episode > 0 ? QStringLiteral("第%1集 · ").arg(entry.episode + 1) : QString();
    text += QStringLiteral("看到 ") + clock_text::of(entry.positionMs);
    if (entry.durationMs > 0)
        text += QStringLiteral(" / ") + clock_text::of(entry.durationMs);
    return text;
}
