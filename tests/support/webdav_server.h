#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <functional>
#include <memory>

// A real WebDAV server for the sync tests: `rclone serve webdav` over a
// folder, on a loopback port of its own, with a user and a password.
class WebDavServer
{
public:
    WebDavServer(QString folder, QString user, QString password);
    ~WebDavServer();

    // Starts (again, on the same port after a kill) and waits until it answers.
    bool start();
    // SIGKILL: no chance to finish what it was writing.
    void kill();
    bool running() const;

    quint16 port() const { return _port; }
    QUrl url() const;
    // A file put into the program's folder through the server, as another
    // computer would (writing its disk behind its back confuses its cache).
    bool put(const QString &name, const QByteArray &bytes);
    // A file of the program's folder, on the server's disk.
    QString filePath(const QString &name) const;
    const QString &folder() const { return _folder; }

private:
    QString _folder;
    QString _user;
    QString _password;
    quint16 _port = 0;
    std::unique_ptr<QProcess> _process;
};

// A loopback port in front of another that passes everything through and
// counts the requests sent through it; a hook can cut a request off half-way
// (and do something then, such as killing the server behind).
class CountingProxy : public QObject
{
    Q_OBJECT
public:
    explicit CountingProxy(quint16 target, QObject *parent = nullptr);
    quint16 port() const { return _server.serverPort(); }
    QUrl url() const;

    // Request lines seen so far ("PUT /chengzhou/demo.json HTTP/1.1"), in order.
    const QList<QByteArray> &requests() const { return _requests; }
    void clear() { _requests.clear(); }

    // Called with each request line; returning true passes on the request's
    // headers and half of its body, then calls cut and drops both connections.
    std::function<bool(const QByteArray &requestLine)> cutOff;
    std::function<void()> cut;
    // Answers pass without their ETag header, as from a server that gives none.
    bool stripEtags = false;

private:
    void accept();

    QTcpServer _server;
    quint16 _target;
    QList<QByteArray> _requests;
};
