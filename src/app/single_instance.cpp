#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>

namespace {

const QByteArray kRaise = "raise\n";
constexpr int kAnswerMs = 1000;

} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent)
    , _name(std::move(name))
{
    // Only this user may reach the socket.
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = _server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Whatever else arrives is not ours to act on.
                if (socket->readAll().startsWith(kRaise))
                    emit activationRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

QString SingleInstance::defaultName()
{
    // The home folder tells users apart on every platform, and its hash
    // keeps the name short and free of path characters.
    const QByteArray home = QDir::homePath().toUtf8();
    return QStringLiteral("chengzhou-") + QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha1).toHex().left(16));
}

bool SingleInstance::claim()
{
    QLocalSocket running;
    running.connectToServer(_name);
    if (running.waitForConnected(kAnswerMs)) {
        running.write(kRaise);
        running.waitForBytesWritten(kAnswerMs);
        running.disconnectFromServer();
        return false;
    }
    // Nobody answers: what is there was left by a program that ended badly.
    QLocalServer::removeServer(_name);
    _server.listen(_name);
    return true;
}
