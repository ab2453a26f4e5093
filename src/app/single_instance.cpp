#include "app/single_instance.h"

#include "core/private_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcInstance, "chengzhou.instance")

const QByteArray kRaise = "raise\n";
constexpr int kAnswerMs = 1000;
// Another start holds the lock only while it claims: a few seconds at most.
constexpr int kLockWaitMs = 10'000;

} // namespace

SingleInstance::SingleInstance(QString name, QString lockFile, QObject *parent)
    : QObject(parent)
    , _name(std::move(name))
    , _lockFile(std::move(lockFile))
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
#if defined(Q_OS_WIN)
    // The home folder tells users apart, and its hash keeps the name short
    // and free of path characters.
    const QByteArray home = QDir::homePath().toUtf8();
    return QStringLiteral("chengzhou-") + QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha1).toHex().left(16));
#else
    // A name another user could compute is one they could listen on first,
    // or block with a file: the socket lives where only this user reaches.
    const private_folder::Location folder = private_folder::forUser(QStringLiteral("chengzhou"));
    if (const QString refused = private_folder::ensure(folder.path, folder.depth); !refused.isEmpty()) {
        qCWarning(lcInstance).noquote() << "no folder for the running program's socket:" << refused;
        return {};
    }
    return QDir(folder.path).filePath(QStringLiteral("instance"));
#endif
}

QString SingleInstance::defaultLockFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("instance.lock"));
}

bool SingleInstance::claim()
{
    if (_name.isEmpty()) {
        qCWarning(lcInstance) << "starting without handing over to a running program";
        return true;
    }
    // Two starts at once: the second waits here until the first listens.
    std::unique_ptr<QLockFile> lock;
    if (!_lockFile.isEmpty() && QDir().mkpath(QFileInfo(_lockFile).path())) {
        lock = std::make_unique<QLockFile>(_lockFile);
        // A holder that died leaves a lock its process id shows to be stale.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(kLockWaitMs))
            qCWarning(lcInstance).noquote() << "the start lock" << _lockFile << "was not had; going on without it";
    }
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
    if (!_server.listen(_name))
        qCWarning(lcInstance).noquote() << "cannot listen on" << _name << ":" << _server.errorString()
                                        << "; a later start will not hand over to this one";
    return true;
}
