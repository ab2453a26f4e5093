#pragma once

#include "core/http_client.h"
#include "core/life_guard.h"
#include "models/video.h"

#include <QJsonObject>
#include <QObject>
#include <memory>
#include <optional>
#include <qcorotask.h>

class EndpointManager;

// Optional filters of a list page; empty values are not sent.
struct ListFilter
{
    QString area;
    QString type;
    QString videoClass;
    QString year;
};

// Client of the catalogue protocol: one operation per GET, chosen by "ac",
// sent to the node the endpoint manager picked, with one failover when the
// node itself misbehaves.
class StreamingApi : public QObject
{
    Q_OBJECT
public:
    explicit StreamingApi(EndpointManager &endpointManager, QObject *parent = nullptr);
    // Bound to one source, whichever is selected: its node is resolved once
    // and kept, and on failure picked afresh, without touching the selection.
    StreamingApi(EndpointManager &endpointManager, QString sourceId, QObject *parent = nullptr);
    ~StreamingApi() override;

    EndpointManager &endpointManager() const { return _endpointManager; }
    const std::optional<QString> &serverVersion() const { return _serverVersion; }
    // The source a bound client speaks to; nothing for the selected one's.
    const std::optional<QString> &boundSource() const { return _boundSource; }
    // The node a bound client has resolved; nothing before its first request.
    const std::optional<QString> &boundNode() const { return _boundNode; }

    QCoro::Task<QList<VideoSummary>> index();
    QCoro::Task<QList<VideoCategory>> categories();
    QCoro::Task<VideoPage> listPage(int page, ListFilter filter = {});
    QCoro::Task<VideoPage> searchPage(QString keyword, int page);
    QCoro::Task<VideoDetail> detail(QString id);
    // The configuration's "data" object; its support and release pages are
    // stored on the way.
    QCoro::Task<QJsonObject> config();
    QCoro::Task<QString> reportPlayback(QString content, QString play, QString title, QString url);

    // One catalogue request with the envelope checked; the whole answer.
    QCoro::Task<QJsonObject> get(QueryItems query);

private:
    QCoro::Task<QString> _baseUrl();
    QCoro::Task<QJsonObject> _attempt(QString base, QueryItems query);
    QString _fallbackSource() const;

    EndpointManager &_endpointManager;
    std::unique_ptr<HttpClient> _http;
    std::optional<QString> _serverVersion;
    std::optional<QString> _boundSource;
    std::optional<QString> _boundNode;
    LifeGuard _life;
};
