#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcorotask.h>

class HttpClient;
struct PrepareFlight;

// The address the player is to open for an episode.
struct HlsPreparedMedia
{
    QString url;
    bool local = false;        // url is a temporary playlist written by the service
    std::optional<int> status; // status of the probe, when one answered
};

// Prepares "embed" playlist addresses before the player opens them. When the
// server hands back the upstream playlist (a redirect), the client fetches it,
// flattens it, makes every address absolute, removes the inserted advertising
// segments and writes a temporary playlist for the player. Every other address
// goes to the player unchanged. One service per detail screen.
class HlsPrepareService : public QObject
{
    Q_OBJECT
public:
    // Temporary playlists go to <tempRoot>/streaming-client/hls.
    explicit HlsPrepareService(QString tempRoot = {}, QObject *parent = nullptr);
    ~HlsPrepareService() override;

    // Never fails: every failure becomes a fallback result and a log line.
    QCoro::Task<HlsPreparedMedia> prepare(QString address);
    // Ends requests in flight, deletes the temporary playlists, forgets results.
    // Callers waiting on those requests get their fallback from the event
    // loop, never from inside this call.
    void dispose();

    QString directory() const;
    const QSet<QString> &files() const { return _files; }

    struct FetchedPlaylist
    {
        QUrl uri;
        QString text;
    };
    QCoro::Task<FetchedPlaylist> _fetchPlaylist(QUrl url, QUrl referrer);
    QCoro::Task<QString> _processPlaylist(QString text, QUrl base, std::shared_ptr<QSet<QString>> processed);
    QString _writeTemporaryPlaylist(const QString &text);

private:
    QCoro::Task<HlsPreparedMedia> _rewrite(QString address, QUrl target, int status);
    void _endFlight();

    std::unique_ptr<HttpClient> _http;
    // Shared with the coroutines started since the last dispose, which read
    // it instead of the service after every wait.
    std::shared_ptr<PrepareFlight> _flight;
    QString _tempRoot;
    QHash<QString, HlsPreparedMedia> _cache;
    QSet<QString> _files;
    bool _disposed = false;
};
