#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// What one source's library looks like on a WebDAV server, so that every
// computer of a person shows the same favourites, history, places and skip
// points, and how two of them become one. Entries are merged one by one:
// the newest change of an entry wins, a removal included, which is kept as a
// tombstone for a while so that a computer that has not heard of it yet does
// not bring the entry back.
namespace sync_document {

inline constexpr int kFormatVersion = 1;
// How long a removal is remembered.
inline constexpr qint64 kTombstoneMs = 30LL * 24 * 60 * 60 * 1000;
// A change dated later than this past the moment of merging (a computer's
// clock far ahead) counts as made then: it would otherwise win for ever.
inline constexpr qint64 kClockSlackMs = 24LL * 60 * 60 * 1000;
// The favourites and the history keep their own limits when merged.
inline constexpr int kListLimit = 20;
// Places kept per source, the most recently changed first: a person resumes
// a few dozen episodes, and a document of tens of thousands would slow every
// sync and every later write of the preferences.
inline constexpr int kPlaceLimit = 1000;

struct Entry
{
    QString key;         // what the entry is about (a video, an episode)
    QJsonObject value;   // empty for a removal
    qint64 changedAt = 0; // ms since the epoch, on the computer that changed it
    bool removed = false;
    friend bool operator==(const Entry &, const Entry &) = default;
};

struct Document
{
    QString source;
    // Newest first; at most kListLimit live entries each, and their tombstones.
    QList<Entry> favorites;
    QList<Entry> history;
    // Keyed, in no order that means anything: an episode's place and length,
    // a video's opening and ending.
    QList<Entry> places;
    QList<Entry> skipPoints;
    friend bool operator==(const Document &, const Document &) = default;
};

// The document a server holds, or why it is not one of ours of a format we
// read (damaged, foreign, another source's, a later format): such a document
// is never merged into, nor overwritten.
// laterFormat, when given, says whether it was refused for being of a later
// format only: a later program's document, which this one must leave alone.
std::optional<Document> fromJson(const QByteArray &bytes, const QString &source, QString *why,
                                 bool *laterFormat = nullptr);
QByteArray toJson(const Document &document);

// Both sides' changes, entry by entry; tombstones older than kTombstoneMs
// before now are forgotten, changes dated past now + kClockSlackMs are
// taken as made then; the lists in order, within their limits.
Document merge(const Document &local, const Document &remote, qint64 nowMs);

} // namespace sync_document
