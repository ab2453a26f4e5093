#include "services/sync/library_sync.h"

#include "core/preferences_store.h"
#include "services/sync/library_snapshot.h"
#include "services/sync/sync_document.h"
#include "services/sync/webdav_folder.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QtConcurrent/QtConcurrentRun>

using sync_document::Document;

namespace {

Document emptyFor(const QString &source)
{
    Document d;
    d.source = source;
    return d;
}

// Reading and merging a document of thousands of entries takes tens of
// milliseconds: a worker's job, with copies in and out, so that the window
// never waits for it.
struct ReadDocument
{
    std::optional<Document> document;
    QString why;
    bool later = false;
};

ReadDocument readDocument(const QByteArray &body, const QString &source)
{
    ReadDocument read;
    read.document = sync_document::fromJson(body, source, &read.why, &read.later);
    if (read.document)
        read.document = library_snapshot::usable(std::move(*read.document));
    return read;
}

struct MergedDocument
{
    Document document;
    QByteArray body;
};

MergedDocument mergeDocuments(const Document &local, const Document &remote, qint64 nowMs)
{
    MergedDocument merged;
    merged.document = sync_document::merge(local, remote, nowMs);
    merged.body = sync_document::toJson(merged.document);
    return merged;
}

} // namespace

LibrarySync::LibrarySync(WebDavFolder &folder, PreferencesStore &prefs, std::function<void(const QJsonObject &)> write,
                         timing::Clock clock, LifeGuard::Token alive)
    : _folder(folder)
    , _prefs(prefs)
    , _write(std::move(write))
    , _clock(std::move(clock))
    , _alive(std::move(alive))
{
}

void LibrarySync::ensureWanted() const
{
    if (!_alive)
        throw SyncFailure(SyncFailure::Kind::Unreachable, 0, QStringLiteral("abandoned: the program is ending"));
}

QString LibrarySync::documentName(const QString &source)
{
    // Letters, digits, "-" and "_" as they are; every other byte as "~XX".
    // Servers decode the path before they use it, so an encoded "/" or ".."
    // would still climb out of the folder; this never names anything but
    // one plain file in it.
    QString name;
    for (const char c : source.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_')
            name += QLatin1Char(c);
        else
            name += QStringLiteral("~%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
    }
    return name + QStringLiteral(".json");
}

QCoro::Task<LibrarySync::Result> LibrarySync::syncSource(QString source, QStringList sources)
{
    Result result;
    const QString name = documentName(source);
    for (int round = 0; round < kMaxRounds; ++round) {
        // What changed here since the last sync is dated and kept first, so
        // that a change made offline keeps its time however long the server
        // stays away.
        const Document previous = library_snapshot::stored(_prefs, source).value_or(emptyFor(source));
        const Document local = library_snapshot::stamp(previous, library_snapshot::read(_prefs, source, sources), _clock());
        if (local != previous)
            _write(library_snapshot::storeChange(local));

        DavFile remote = co_await _folder.read(name);
        ensureWanted();
        Document remoteDocument = emptyFor(source);
        if (remote.found) {
            result.serverGaveNoEtag = remote.etag.isEmpty();
            const ReadDocument read = co_await QtConcurrent::run(readDocument, remote.body, source);
            ensureWanted();
            if (read.document) {
                remoteDocument = *read.document;
            } else if (read.later) {
                throw SyncFailure(SyncFailure::Kind::LaterFormat, 0, read.why);
            } else {
                // Not ours to read, nor to overwrite: moved aside whole.
                const QString aside = name.chopped(5) + QStringLiteral(".damaged-")
                                      + QDateTime::fromMSecsSinceEpoch(_clock()).toString(QStringLiteral("yyyyMMdd-HHmmss"))
                                      + QStringLiteral(".json");
                const bool moved = co_await _folder.moveAside(name, aside);
                ensureWanted();
                if (moved)
                    result.keptAside = aside;
                continue;
            }
        }

        const MergedDocument mergedAndWritten = co_await QtConcurrent::run(mergeDocuments, local, remoteDocument, _clock());
        ensureWanted();
        const Document &merged = mergedAndWritten.document;
        const bool nothingAtAll = merged.favorites.isEmpty() && merged.history.isEmpty() && merged.places.isEmpty()
                                  && merged.skipPoints.isEmpty();
        // A source nobody keeps anything of gets no document.
        if ((!remote.found && !nothingAtAll) || (remote.found && merged != remoteDocument)) {
            const bool written = co_await _folder.replace(name, mergedAndWritten.body, remote);
            ensureWanted();
            if (!written)
                continue;
            result.wroteServer = true;
        }

        // Into the stores, with whatever changed here while the server was
        // being asked: those changes are newer than anything merged.
        const Document now = library_snapshot::read(_prefs, source, sources);
        const Document fresh = library_snapshot::stamp(local, now, _clock());
        const Document final = sync_document::merge(merged, fresh, _clock());
        const QJsonObject changes = library_snapshot::changesFor(now, final);
        if (!changes.isEmpty()) {
            _write(changes);
            result.changedHere = true;
        }
        const Document readBack = library_snapshot::read(_prefs, source, sources);
        _write(library_snapshot::storeChange(library_snapshot::adopt(final, readBack)));
        co_return result;
    }
    // Someone kept writing in between: the next sync tries again.
    throw SyncFailure(SyncFailure::Kind::Server, 412, QStringLiteral("the document kept changing while it was written"));
}
