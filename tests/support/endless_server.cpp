/*
 * Answers a request with an HTTP head and then blocks of 64 KiB for as long as the client stays
 * connected and keeps reading. The constructor wires everything to socket signals, so the test's
 * event loop must run for data to flow. All connections add to the same byte count.
 */
#include "endless_server.h"

#include "loopback_ports.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

EndlessServer::EndlessServer(qint64 declaredLength, QByteArray contentType, QObject *parent)
    : QObject(parent)
    , _tcp(new QTcpServer(this))
    , _declared(declaredLength)
    , _type(std::move(contentType))
{
    listenOnLoopback(*_tcp);
    connect(_tcp, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = _tcp->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                if (!socket->readAll().contains("\r\n\r\n") || socket->property("answering").toBool())
                    return;
                // The mark keeps further data on this socket from starting a second body beside
                // the first.
                socket->setProperty("answering", true);
                QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + _type + "\r\nConnection: close\r\n";
                if (_declared >= 0)
                    head += "Content-Length: " + QByteArray::number(_declared) + "\r\n";
                socket->write(head + "\r\n");
                // Another chunk whenever the last one has left, so the
                // client's reading pace sets the flow.
                const QByteArray chunk(64 * 1024, 'x');
                auto more = [this, socket, chunk] {
                    // Waiting for an empty write buffer keeps at most one chunk queued, so a slow
                    // client does not make memory grow.
                    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
                        return;
                    _sent += socket->write(chunk);
                };
                connect(socket, &QTcpSocket::bytesWritten, socket, more);
                more();
            });
        }
    });
}

QString EndlessServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(_tcp->serverPort()).arg(path);
}
