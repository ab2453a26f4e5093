/*
 * Runs rclone as a separate WebDAV process and offers a proxy that can stand in front of it. The
 * server picks its port once, in the constructor, so that a kill followed by a start comes back at
 * the same address. The proxy pairs each client socket with an upstream socket, records the
 * request lines going up and relays the answers coming down. When cutOff picks a request, the
 * proxy passes only its first part, runs cut, and then drops both sockets.
 */
#include "webdav_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QTest>

namespace {

quint16 freePort()
{
    // Port 0 lets the system choose; the probe's destructor releases the port so that rclone can
    // bind it later.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool answers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Only a TCP connection is tried, no HTTP request; a refusal or 200 ms of silence counts as
    // not answering.
    return socket.waitForConnected(200);
}

} // namespace

WebDavServer::WebDavServer(QString folder, QString user, QString password)
    : _folder(std::move(folder))
    , _user(std::move(user))
    , _password(std::move(password))
    , _port(freePort())
{
    QDir().mkpath(_folder);
}

WebDavServer::~WebDavServer()
{
    kill();
}

bool WebDavServer::start()
{
    // The earlier process must be gone first, since the new one binds the same port.
    kill();
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process->setStandardOutputFile(QProcess::nullDevice());
    // rclone writes its notices to stderr; only what goes wrong is wanted.
    _process->start(QStringLiteral("rclone"),
                    {QStringLiteral("serve"), QStringLiteral("webdav"), _folder, QStringLiteral("--addr"),
                     QStringLiteral("127.0.0.1:%1").arg(_port), QStringLiteral("--user"), _user,
                     QStringLiteral("--pass"), _password, QStringLiteral("--log-level"), QStringLiteral("ERROR"),
                     QStringLiteral("--config"), QStringLiteral("/dev/null")});
    if (!_process->waitForStarted(5000))
        return false;
    QElapsedTimer clock;
    clock.start();
    // A started process does not listen at once, so the port is polled for up to 10 seconds; a
    // process that exits early ends the wait.
    while (clock.elapsed() < 10'000) {
        if (answers(_port))
            return true;
        if (_process->state() != QProcess::Running)
            return false;
        QTest::qWait(20);
    }
    return false;
}

void WebDavServer::kill()
{
    if (!_process)
        return;
    if (_process->state() != QProcess::NotRunning) {
        _process->kill();
        // Waiting for the exit means the port is no longer held by the process when start() goes
        // on to reuse it.
        _process->waitForFinished(5000);
    }
    _process.reset();
}

bool WebDavServer::running() const
{
    return _process && _process->state() == QProcess::Running;
}

QUrl WebDavServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(_port));
}

bool WebDavServer::put(const QString &name, const QByteArray &bytes)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(url().toString() + QStringLiteral("chengzhou/") + name));
    // The credentials go out with the first request, so no 401 challenge is needed before the
    // upload.
    request.setRawHeader("Authorization", "Basic " + (_user + QLatin1Char(':') + _password).toUtf8().toBase64());
    QNetworkReply *reply = network.put(request, bytes);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP answer the attribute is empty and reads as 0, which the range check below
    // turns into false.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status >= 200 && status < 300;
}

QString WebDavServer::filePath(const QString &name) const
{
    return _folder + QStringLiteral("/chengzhou/") + name;
}

CountingProxy::CountingProxy(quint16 target, QObject *parent)
    : QObject(parent)
    , _target(target)
{
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QTcpServer::newConnection, this, &CountingProxy::accept);
}

QUrl CountingProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port()));
}

void CountingProxy::accept()
{
    static const QRegularExpression requestLine(QStringLiteral("(?:^|\r\n)([A-Z]+ [^ \r\n]+ HTTP/1\\.[01])\r\n"));
    static const QRegularExpression contentLength(QStringLiteral("\r\ncontent-length: *([0-9]+)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    while (QTcpSocket *client = _server.nextPendingConnection()) {
        // As a child of the client socket, the upstream socket is deleted along with it.
        auto *upstream = new QTcpSocket(client);
        upstream->connectToHost(QHostAddress::LocalHost, _target);
        struct State
        {
            // What the client sent before the upstream connection stood; it is written first once
            // connected, which keeps the byte order.
            QByteArray pending;
            qint64 leftToPass = -1; // cutting a request off: bytes still to pass
        };
        auto state = std::make_shared<State>();
        const auto pass = [upstream, state](const QByteArray &bytes) {
            if (upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(bytes);
            else
                state->pending += bytes;
        };
        connect(upstream, &QTcpSocket::connected, client, [upstream, state] {
            upstream->write(state->pending);
            state->pending.clear();
        });
        connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, state, pass] {
            QByteArray bytes = client->readAll();
            // Once a cut is under way, later chunks are only counted and no longer searched for
            // request lines.
            if (state->leftToPass < 0) {
                const QString text = QString::fromLatin1(bytes);
                auto it = requestLine.globalMatch(text);
                while (it.hasNext()) {
                    const QRegularExpressionMatch match = it.next();
                    const QByteArray line = match.captured(1).toLatin1();
                    _requests << line;
                    if (!cutOff || !cutOff(line))
                        continue;
                    const qsizetype headersEnd = text.indexOf(QStringLiteral("\r\n\r\n"), match.capturedEnd(1));
                    // The searched text starts at the line break before the first header and ends
                    // with the one after the last, so Content-Length is found in either place.
                    const QRegularExpressionMatch length =
                        contentLength.match(text.mid(match.capturedEnd(1), headersEnd - match.capturedEnd(1) + 2));
                    const qint64 body = length.hasMatch() ? length.captured(1).toLongLong() : 0;
                    // Counted from the start of this chunk: with 200 bytes up to the end of the
                    // headers and a body of 1000, 200 + 500 = 700 bytes still pass.
                    state->leftToPass = (headersEnd < 0 ? bytes.size() : headersEnd + 4) + body / 2;
                    break;
                }
            }
            if (state->leftToPass < 0) {
                pass(bytes);
                return;
            }
            // The cut may fall in a later chunk: of those 700 bytes a first chunk of 200 leaves
            // 500, and the next one passes at most that many.
            const qint64 now = std::min<qint64>(state->leftToPass, bytes.size());
            pass(bytes.left(now));
            state->leftToPass -= now;
            if (state->leftToPass > 0)
                return;
            // abort() discards unsent bytes, so the half request has to be written out before it.
            upstream->flush();
            upstream->waitForBytesWritten(1000);
            // The server has the start of the body; it begins writing. No
            // event loop runs meanwhile, so both sockets are still there.
            QThread::msleep(50);
            if (cut)
                cut();
            upstream->abort();
            client->abort();
            client->deleteLater();
        });
        connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream] {
            QByteArray bytes = upstream->readAll();
            if (stripEtags) {
                static const QRegularExpression etag(QStringLiteral("\r\netag:[^\r\n]*"),
                                                     QRegularExpression::CaseInsensitiveOption);
                // Latin-1 maps each byte to one character and back, so binary content survives the
                // round trip.
                bytes = QString::fromLatin1(bytes).remove(etag).toLatin1();
            }
            client->write(bytes);
        });
        // disconnectFromHost() still sends what is waiting to be written, so the client gets the
        // end of the answer.
        connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(upstream, &QTcpSocket::errorOccurred, client, [client](QAbstractSocket::SocketError) {
            client->disconnectFromHost();
        });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}
