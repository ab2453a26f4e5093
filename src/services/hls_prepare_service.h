#pragma once

#include <QObject>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcorotask.h>

class HttpClient;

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

    static QString _removeInsertedAdsByDominantMediaPath(const QString &text);
    static QString _cleanupDiscontinuity(const QStringList &lines);
    static QString _mediaDirectory(const QString &line);
    static bool _isHttp(const QUrl &url);
    static bool _isEmbedPlaylist(const QUrl &url);
    static bool _isPlaylistUri(const QString &text);
    static bool _looksLikeHls(const QString &text);
    static QUrl _absoluteUri(const QString &text, const QUrl &base);
    static QStringList _splitLines(const QString &text);
    static bool isSegmentTag(const QString &line);
    static bool isMediaLine(const QString &line);
    // Why removing segments would corrupt the kept ones, or "" when it would not.
    static QString removalHazard(const QStringList &lines);

private:
    QCoro::Task<HlsPreparedMedia> _rewrite(QString address, QUrl target, int status);
    QString _rewriteKeyOrMap(const QString &line, const QUrl &base) const;

    std::unique_ptr<HttpClient> _http;
    QString _tempRoot;
    QHash<QString, HlsPreparedMedia> _cache;
    QSet<QString> _files;
    bool _disposed = false;
};
