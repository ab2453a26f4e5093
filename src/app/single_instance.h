#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running program per user: the first start listens on a local socket
// in a folder only this user can reach (a named pipe on Windows); a later
// start finds it, asks it to come to the front and ends. A socket left by a
// program that crashed answers nobody and is taken over. Two starts at the
// same moment take turns through a lock file in the program's data folder,
// so that the second finds the first listening.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QString lockFile = defaultLockFile(),
                            QObject *parent = nullptr);

    // True when this is the program that runs (listening now, or unable to
    // listen, which must not keep it from running, and is logged); false
    // when another one runs and was asked to come forward.
    bool claim();
    // Where the socket is, per user: another user's program is another
    // program. Unix: a full path in the program's folder for this user (see
    // private_folder), "" when there is none fit; Windows: a pipe name.
    static QString defaultName();
    static QString defaultLockFile();

signals:
    // A later start asked this one to come to the front.
    void activationRequested();

private:
    QString _name;
    QString _lockFile;
    QLocalServer _server;
};
