#pragma once

#include "catalog.h"
#include "images.h"
#include "media.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QHttpServerRequest;
class QTcpServer;
class QTcpSocket;

struct DemoEndpoint;

// A misbehaviour played on purpose for the requests one target matches, so the
// client's handling of broken servers can be watched against real sockets.
// Written KIND:TARGET; TARGET is a prefix of "/path?query", optionally after
// a host ("127.0.0.1/api/provide/", any port) or a host and port.
struct DemoFault
{
    enum class Kind {
        Stall,        // accepts the request and never answers
        Garbage,      // 200 with random bytes under the real content type
        Truncated,    // the real answer declared longer than it is, cut short, closed
        RedirectLoop, // 302 to the very same address, again and again
        Endless,      // the real answer, undeclared, followed by blanks without end
        Huge,         // the real answer padded with zeros to a declared 50 MB
    };
    Kind kind = Kind::Stall;
    QString host;   // "" for every host
    quint16 port = 0; // 0 for every port
    QString prefix;

    static std::optional<DemoFault> parse(const QString &faultText, QString *error);
    static QString help();
    bool matches(const DemoEndpoint &endpoint, const QString &pathAndQuery) const;
};

struct DemoOptions
{
    quint16 port = 18480;
    int apiVersion = 1;
    bool forceUpdate = false;
    QString latestVersion = QStringLiteral("1.0.0");
    QString minVersion;
    int slowMs = 600;
    int indexSize = 24; // videos in a home index; catalogues grow to hold them
    int farSourcesMs = -1; // >= 0: a source this slow and one never reached join the lists
    bool adsCdn = false;
    bool markup = false; // every text carries markup and an image address under /probe/
    bool shortEpisodes = false; // 12-second episodes for the tests, not 3-minute ones
    QString recordFile;
    QString accessLog;
    QString mediaDir;
    QList<DemoFault> faults;
};

// What one listening address does: serve an API-list document, act as a
// catalogue node of a source, or only serve the shared static paths (posters,
// media, advertisement pack) that every address serves.
struct DemoEndpoint
{
    enum class Role { ApiList, Node, Static };
    Role role = Role::Static;
    QString host;
    quint16 port = 0;
    int listIndex = 0;   // API lists: 1..10
    QString sourceId;    // nodes
    int delayMs = 0;     // nodes: every answer waits this long

    QString origin() const { return QStringLiteral("http://%1:%2").arg(host).arg(port); }
};

struct DemoReply
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    std::optional<DemoFault::Kind> fault;

    static DemoReply json(const QJsonObject &object, int status = 200);
    static DemoReply text(const QByteArray &body, const QByteArray &contentType, int status = 200);
};

class DemoServer;

// One listening address.
class DemoListener : public QAbstractHttpServer
{
    Q_OBJECT
public:
    DemoListener(DemoServer &server, DemoEndpoint endpoint);
    bool start(QString *error);
    void stop();
    const DemoEndpoint &endpoint() const { return _endpoint; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    DemoServer &_server;
    DemoEndpoint _endpoint;
    QTcpServer *_tcp = nullptr;
};

// The demo catalogue service: every role the client talks to, on loopback.
class DemoServer : public QObject
{
    Q_OBJECT
public:
    explicit DemoServer(DemoOptions options);
    ~DemoServer() override;

    // Generates media when needed and starts every listener.
    bool start(QString *error);
    QStringList apiListUrls() const;
    QString describe() const;

    DemoReply handle(const DemoEndpoint &endpoint, const QHttpServerRequest &request);

private:
    struct SourceInfo
    {
        QString id;
        QString name;
        std::unique_ptr<DemoCatalog> catalog;
        // A mirror: the titles of that source under its own ids, with one
        // line whose every episode plays from this media path.
        QString mirrorOf = {};
        int idOffset = 0;
        QString mediaPath = {};
    };
    // An item of a demo video's first line that a client keeps, and the
    // clip it would play if its address worked.
    struct PlayItem
    {
        QString label;
        QString url;
        QString clip;
    };

    DemoReply answer(const DemoEndpoint &endpoint, const QHttpServerRequest &request);
    DemoReply apiList(const DemoEndpoint &endpoint);
    DemoReply catalogue(const DemoEndpoint &endpoint, const QHttpServerRequest &request);
    DemoReply staticPath(const DemoEndpoint &endpoint, const QHttpServerRequest &request);
    DemoReply control(const QHttpServerRequest &request);
    DemoReply faultControl(const QHttpServerRequest &request);
    QJsonObject envelope() const;
    QJsonObject summary(const SourceInfo &source, const DemoVideo &video) const;
    QList<PlayItem> firstLine(const DemoVideo &video) const;
    QString playText(const SourceInfo &source, const DemoVideo &video) const;
    QJsonObject configData(const SourceInfo &source) const;
    QByteArray adPack(const QString &token) const;
    void record(const QJsonObject &entry);
    const SourceInfo *source(const QString &id) const;

    QString mediaOrigin() const;
    QString upstreamOrigin() const;
    // The text as sent: with --markup, followed by markup that names the probe.
    QString marked(const QString &text) const;
    QString nodeUrl(const QString &host, quint16 port) const;

    DemoOptions _options;
    DemoMedia _media;
    DemoImages _images;
    std::vector<SourceInfo> _sources;
    QList<DemoListener *> _listeners;
    QList<DemoFault> _faults;
    std::unique_ptr<QFile> _record;
    std::unique_ptr<QFile> _access;
};
