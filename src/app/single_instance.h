#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

// One running program per user: the first start listens on a local socket
// (a named pipe on Windows); a later start finds it, asks it to come to the
// front and ends. A socket left by a program that crashed answers nobody and
// is taken over.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QObject *parent = nullptr);

    // True when this is the program that runs (listening now, or unable to
    // listen, which must not keep it from running); false when another one
    // runs and was asked to come forward.
    bool claim();
    // The name per user: another user's program is another program.
    static QString defaultName();

signals:
    // A later start asked this one to come to the front.
    void activationRequested();

private:
    QString _name;
    QLocalServer _server;
};
