#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs chengzhou-demo-service on free loopback ports for one test.
class DemoServiceProcess
{
public:
    // The tests' episodes are short enough to be played to their end; the
    // demo's last at least 3 minutes.
    enum class Episodes { Short, Demo };
    explicit DemoServiceProcess(QStringList extraArguments = {}, Episodes episodes = Episodes::Short);
    ~DemoServiceProcess();

    // Starts it and waits until it prints that it is ready (media generation
    // on a fresh build may take a while). Returns false with the reason.
    bool start(QString *error);
    // SIGTERM and wait; the exit code, or -1 when it did not end in time.
    int terminate();

    quint16 port() const { return _port; }
    QStringList apiLists() const;
    QString nodeUrl(int host) const; // http://127.0.0.<host>:<port+1>/api/provide/
    QString mediaOrigin() const;     // http://127.0.0.1:<port+2>
    QString recordFile() const { return _record; }
    // Every request the service saw, "origin path" per line.
    QStringList accessLog() const;
    // Stops one listener of the service, as if that host had died.
    bool stopListener(const QString &hostPort);
    // Makes the running service misbehave from now on, as its --fault flag
    // does from the start ("stall:127.0.0.1/api/provide/"); clearFaults()
    // takes every fault away.
    bool addFault(const QString &faultText);
    bool clearFaults();

private:
    // A test hook of the service, asked through the first API-list host,
    // which no test stops.
    bool control(const QString &pathAndQuery);

    QProcess _process;
    QStringList _extra;
    bool _short = true;
    quint16 _port = 0;
    QString _record;
    QString _access;
};
