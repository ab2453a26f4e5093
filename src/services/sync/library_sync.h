#pragma once

#include "core/life_guard.h"
#include "core/timing.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcorotask.h>

class PreferencesStore;
class WebDavFolder;

// One source's library made the same here and on the server: this
// computer's changes dated, the server's document read, the two merged,
// written back over what was read unless someone wrote in between (then all
// again, a few times at most), and the merged state written into the local
// stores. Local data is only ever merged into, never replaced by a server's.
class LibrarySync
{
public:
    static constexpr int kMaxRounds = 4;

    struct Result
    {
        bool wroteServer = false;
        bool changedHere = false;    // the library or places of the source changed
        bool serverGaveNoEtag = false;
        QString keptAside;           // a damaged or foreign document moved to this name
    };

    // write: how a change of the stores is made (the service marks its own
    // writes, so that they do not count as a person's change). alive: the
    // owner of the stores and the writer; once it is gone, nothing more is
    // read or written.
    LibrarySync(WebDavFolder &folder, PreferencesStore &prefs, std::function<void(const QJsonObject &)> write,
                timing::Clock clock, LifeGuard::Token alive);

    // The document's name in the folder: one plain file name, whatever the
    // source id holds.
    static QString documentName(const QString &source);

    // Throws SyncFailure; a write of the stores that fails throws StateError.
    QCoro::Task<Result> syncSource(QString source, QStringList sources);

private:
    void ensureWanted() const;

    WebDavFolder &_folder;
    PreferencesStore &_prefs;
    std::function<void(const QJsonObject &)> _write;
    timing::Clock _clock;
    LifeGuard::Token _alive;
};
