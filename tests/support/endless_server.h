#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpServer;

// A loopback HTTP/1.1 server that answers every request with a body that
// never ends (no length declared, or a declared length far above anything
// sent), for the size limits of the client. It counts what it managed to send.
class EndlessServer : public QObject
{
    Q_OBJECT
public:
    // declaredLength < 0: no Content-Length, the body streams until the client
    // hangs up. Otherwise that length is declared and the body streams on.
    explicit EndlessServer(qint64 declaredLength = -1, QByteArray contentType = "text/plain",
                           QObject *parent = nullptr);

    QString url(const QString &path) const;
    qint64 bytesSent() const { return _sent; }

private:
    QTcpServer *_tcp;
    qint64 _declared;
    QByteArray _type;
    qint64 _sent = 0;
};
