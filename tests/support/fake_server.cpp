/*
 * Serves scripted answers over loopback HTTP. Every request is turned into a FakeRequest and
 * recorded, then its exact path selects a handler, whose reply is written at once, written after a
 * delay, or replaced by an aborted connection. Handlers and delayed writes run on the event loop
 * of the server's thread, so a test that blocks without processing events gets no answers.
 */
#include "fake_server.h"

#include "loopback_ports.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

// The first match wins when a header is repeated. A missing header and an empty one both give an
// empty array.
QByteArray FakeRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

FakeReply FakeReply::json(const QJsonObject &object, int status)
{
    return raw(QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json", status);
}

FakeReply FakeReply::raw(const QByteArray &body, const QByteArray &contentType, int status)
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    return reply;
}

FakeReply FakeReply::dropped()
{
    FakeReply reply;
    reply.drop = true;
    return reply;
}

FakeServer::FakeServer(QObject *parent)
    : QAbstractHttpServer(parent)
    , _tcp(new QTcpServer(this))
{
    // Without a port no test could go on, so the process ends here.
    if (!listenOnLoopback(*_tcp))
        qFatal("fake server cannot listen: %s", qPrintable(_tcp->errorString()));
    // Kept in a member because a closed QTcpServer reports port 0, while base() must still give
    // the same address after stop().
    _port = _tcp->serverPort();
    bind(_tcp);
}

FakeServer::~FakeServer() = default;

QString FakeServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

// A second call for the same path replaces the first, so a test can change an answer between
// requests.
void FakeServer::on(const QString &path, Handler handler)
{
    _routes.insert(path, std::move(handler));
}

void FakeServer::on(const QString &path, FakeReply reply)
{
    _routes.insert(path, [reply](const FakeRequest &) { return reply; });
}

// Only the path counts, so "/a?x=1" and "/a?x=2" are two requests for "/a", whatever their method.
int FakeServer::count(const QString &path) const
{
    int n = 0;
    for (const FakeRequest &r : _requests)
        n += r.path == path ? 1 : 0;
    return n;
}

void FakeServer::stop()
{
    // Closing first keeps new connections out. Open sockets may be children of the listener or of
    // this server, so both are searched.
    _tcp->close();
    for (QTcpSocket *socket : _tcp->findChildren<QTcpSocket *>())
        socket->abort();
    for (QTcpSocket *socket : findChildren<QTcpSocket *>())
        socket->abort();
}

static void writeReply(QHttpServerResponder &responder, const FakeReply &reply)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    for (const auto &[name, value] : reply.headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}

bool FakeServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    FakeRequest seen;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: seen.method = "GET"; break;
    case QHttpServerRequest::Method::Post: seen.method = "POST"; break;
    case QHttpServerRequest::Method::Head: seen.method = "HEAD"; break;
    default: seen.method = "OTHER"; break;
    }
    seen.url = request.url();
    seen.path = request.url().path();
    // Form-style decoding, as real services do: "+" is a space.
    seen.query = QUrlQuery(request.url().query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%20")));
    seen.headers = request.headers();
    seen.body = request.body();
    // Recorded before the route is looked up, so unknown paths and dropped requests are counted as
    // well.
    _requests.append(seen);

    const auto route = _routes.constFind(seen.path);
    FakeReply reply = route == _routes.constEnd() ? FakeReply::raw("not found", "text/plain", 404) : (*route)(seen);

    // Becomes null if the socket is deleted during the delay, which the timers below check before
    // touching it.
    QPointer<QTcpSocket> alive(socket);
    if (reply.drop) {
        QTimer::singleShot(reply.delayMs, socket, [alive] {
            if (alive)
                alive->abort();
        });
        // True tells the base class that the request is dealt with, although no response is
        // written.
        return true;
    }
    // A responder can be moved but not copied, so shared ownership lets the timer's lambda keep it
    // after this function returns.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    if (reply.delayMs <= 0) {
        writeReply(*responder, reply);
        return true;
    }
    // A late answer: write only while the client is still connected.
    // Precise: a coarse timer may answer 5 % late, and late by the same
    // amount for every server that waits the same time.
    QTimer::singleShot(reply.delayMs, Qt::PreciseTimer, this, [alive, responder, reply] {
        if (alive && alive->state() == QAbstractSocket::ConnectedState)
            writeReply(*responder, reply);
    });
    return true;
}

// Nothing to do, because handleRequest() returns true on every path and answers unknown routes
// with 404 itself.
void FakeServer::missingHandler(const QHttpServerRequest &, QTcpSocket *)
{
}

quint16 unusedPort()
{
    QTcpServer probe;
    listenOnLoopback(probe);
    // Read before closing, since the number is lost afterwards. Once closed, the probe no longer
    // accepts connections there.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
