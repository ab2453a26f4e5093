#pragma once

#include "services/sync/sync_document.h"

#include <QJsonObject>
#include <QStringList>

class PreferencesStore;

// This computer's library of one source as a sync document, and a merged
// document written back, in the formats the library and the player keep
// anyway: nothing is stored twice, and a person who never syncs keeps
// exactly the files they had.
//
// The local stores keep no times for places and skip points, and no trace of
// a removal, so changes are found by comparing what is there with what the
// last sync left (the stamped document, kept under its own key): what
// differs was changed since, and is dated when it is found.
namespace library_snapshot {

// "streaming.sync.state.v1." + source: the document as this computer last
// knew it, times and tombstones included.
QString stateKey(const QString &source);

// What the stores hold for the source, each entry dated by the time it
// carries (favourites and history) or 0. sources are all the sources this
// computer knows, so that a key of source "a.b" is not read as source "a"'s.
sync_document::Document read(const PreferencesStore &prefs, const QString &source, const QStringList &sources);

// The last stamped document brought up to what the stores hold now: an
// entry that is new or differs is dated by its own time when that is later
// than the stamp it had and not in the future, else now; one that is gone is
// a removal made now.
sync_document::Document stamp(const sync_document::Document &previous, const sync_document::Document &current,
                              qint64 nowMs);

// The values to set (null: to remove) that make the stores hold merged's live
// entries, given that they hold current now; empty when they already do.
QJsonObject changesFor(const sync_document::Document &current, const sync_document::Document &merged);

// The merged document with each live entry's value as the stores read it
// back after the write (a record's fields in the library's own form), its
// time kept: a value that only reads differently is not a change.
sync_document::Document adopt(const sync_document::Document &merged, const sync_document::Document &readBack);

// Another computer's document without the live entries that cannot become
// entries here (a favourite or history entry that is no video of this
// source, history with no episode or place, a place of no episode): left
// in, they would take the places of real entries within the lists' limits,
// and the next sync's removals would take those from every computer.
sync_document::Document usable(sync_document::Document remote);

// The stamped document, kept in the preferences: what the next stamp starts from.
std::optional<sync_document::Document> stored(const PreferencesStore &prefs, const QString &source);
QJsonObject storeChange(const sync_document::Document &document);

} // namespace library_snapshot
