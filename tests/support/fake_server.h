#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <functional>

class QTcpServer;

// One request as the fake server saw it.
struct FakeRequest
{
    QByteArray method;
    QUrl url;
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    // The raw query text, to check parameter order and encoding.
    QString rawQuery() const { return url.query(QUrl::FullyEncoded); }
};

// What the fake server answers; scripted per test.
struct FakeReply
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;   // answer after this long (real milliseconds)
    bool drop = false; // close the connection without answering

    static FakeReply json(const QJsonObject &object, int status = 200);
    static FakeReply raw(const QByteArray &body, const QByteArray &contentType, int status = 200);
    static FakeReply dropped();
    FakeReply &after(int ms)
    {
        delayMs = ms;
        return *this;
    }
};

// An in-process HTTP service on 127.0.0.1 with a free port, so the client's
// real HTTP code runs over loopback. Routes match the path exactly; requests
// to unknown paths get 404. Every request is recorded.
class FakeServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<FakeReply(const FakeRequest &)>;

    explicit FakeServer(QObject *parent = nullptr);
    ~FakeServer() override;

    quint16 port() const { return _port; }
    QString base() const; // "http://127.0.0.1:<port>"
    QString url(const QString &path) const { return base() + path; }

    void on(const QString &path, Handler handler);
    void on(const QString &path, FakeReply reply);

    const QList<FakeRequest> &requests() const { return _requests; }
    int count(const QString &path) const;
    void clearRequests() { _requests.clear(); }

    // Stops listening and cuts open connections: the node is gone.
    void stop();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    QTcpServer *_tcp = nullptr;
    quint16 _port = 0;
    QMap<QString, Handler> _routes;
    QList<FakeRequest> _requests;
};

// A port on 127.0.0.1 that nothing listens on (connection refused).
quint16 unusedPort();
Q_DECLARE_METATYPE(FakeReply)
