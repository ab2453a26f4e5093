#pragma once

#include "services/hls/playlist_preparer.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class HttpClient;
struct HttpOptions;
struct HttpResponse;
struct PrepareFlight;
struct RewriteBudget;

// Prepares "embed" playlist addresses before the player opens them. When the
// server hands back the upstream playlist (a redirect), the client fetches it,
// flattens it, makes every address absolute, removes the inserted advertising
// segments and writes a temporary playlist for the player. Every other address
// goes to the player unchanged. One service per detail screen.
class HlsPrepareService : public QObject, public PlaylistPreparer
{
    Q_OBJECT
public:
    // Temporary playlists go to <tempRoot>/streaming-client/hls or, without
    // a root, to a folder of this user's alone (private_folder::forUser).
    explicit HlsPrepareService(QString tempRoot = {}, QObject *parent = nullptr);
    ~HlsPrepareService() override;

    // Never fails: every failure becomes a fallback result and a log line.
    using PlaylistPreparer::prepare;
    QCoro::Task<HlsPreparedMedia> prepare(QString address, QString variant) override;
    // Asks an address the player could not open what is wrong with it, in
    // our own transport's terms: throws TransportError, TimeoutError or an
    // HttpError with the status; returns when it answers. The player library
    // names the cause only in its log, which need not reach us in time.
    QCoro::Task<> check(QString address) override;
    // Ends requests in flight, deletes the temporary playlists, forgets results.
    // Callers waiting on those requests are cancelled (a StateError of kind
    // Cancelled) from the event loop, never from inside this call.
    void dispose() override;

    QString directory() const;
    // Temporary playlists of runs that ended without removing theirs (a
    // crash, a kill): files of this service's own names in its own folder,
    // older than maxAge by their modification time, go. Nothing else is
    // touched; links are never followed. Returns how many went.
    static int removeStalePlaylists(const QString &tempRoot, qint64 maxAgeMs, qint64 nowMs);
    const QSet<QString> &files() const { return _files; }

    // Where upstream requests go: the service's own HTTP client unless tests
    // or the fuzzer put something else in its place.
    using Fetcher = std::function<QCoro::Task<HttpResponse>(QUrl, HttpOptions)>;
    void setFetcher(Fetcher fetcher);

    // A server can make a playlist nest or redirect without end; these bound
    // the work one rewrite does before it gives up and falls back.
    static constexpr int kMaxNestingDepth = 5;
    static constexpr int kMaxNestedFetches = 20;

    struct FetchedPlaylist
    {
        QUrl uri;
        QString text;
    };
    QCoro::Task<FetchedPlaylist> fetchPlaylist(QUrl url, QUrl referrer, std::shared_ptr<RewriteBudget> budget);
    // The playlist flattened into one (nested playlists inlined, the first
    // variant of a master), every address absolute, advertising removed.
    QCoro::Task<QString> processPlaylist(QString text, QUrl base);
    QString writeTemporaryPlaylist(const QString &text);

private:
    QCoro::Task<QString> _clean(QString text, QUrl base, std::shared_ptr<RewriteBudget> budget);
    QCoro::Task<QStringList> _flatten(QString text, QUrl base, std::shared_ptr<RewriteBudget> budget, int depth);
    QCoro::Task<HlsPreparedMedia> _rewrite(QString key, QUrl target, int status, QString variant);
    void _endFlight();

    std::unique_ptr<HttpClient> _http;
    Fetcher _fetch;
    // Shared with the coroutines started since the last dispose, which read
    // it instead of the service after every wait.
    std::shared_ptr<PrepareFlight> _flight;
    QString _tempRoot;
    QHash<QString, HlsPreparedMedia> _cache;
    QSet<QString> _files;
    bool _disposed = false;
};
