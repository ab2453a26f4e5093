#pragma once

#include "core/http_client.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <exception>
#include <qcorotask.h>

// Why a sync could not go on, as the person is told it and as the schedule
// reacts: a wrong account is not tried again until the settings change, a
// later format until this program is updated; the rest are tried again later.
class SyncFailure : public std::exception
{
public:
    enum class Kind { Unreachable, TimedOut, Unauthorized, Forbidden, Full, Server, LaterFormat, TooLarge };
    SyncFailure(Kind kind, int status = 0, QString detail = {});
    Kind kind() const noexcept { return _kind; }
    int status() const noexcept { return _status; }
    // For the log: the transport's or the server's words, never a secret.
    const QString &detail() const noexcept { return _detail; }
    const char *what() const noexcept override { return "sync failure"; }
    // Plain Chinese for the settings tile.
    QString message() const;
    bool triedAgain() const noexcept { return _kind != Kind::Unauthorized && _kind != Kind::Forbidden && _kind != Kind::LaterFormat; }

private:
    Kind _kind;
    int _status;
    QString _detail;
};

// A file of the folder as it was read.
struct DavFile
{
    bool found = false;
    QByteArray body;
    QByteArray etag; // empty when the server gives none
    friend bool operator==(const DavFile &, const DavFile &) = default;
};

// The program's folder on a person's WebDAV server ("chengzhou/" below the
// address they gave) and the few things done in it. Names are percent-encoded
// into one path segment each, so no name (a source id from a catalogue
// service) can reach outside the folder. Requests carry the account's Basic
// credentials, follow no redirect (which could carry them elsewhere), and
// throw SyncFailure for anything but the answers each operation expects.
class WebDavFolder
{
public:
    WebDavFolder(HttpClient &http, QUrl address, QString user, QString password);

    // The address as the log may show it: without user or password.
    static QString forLog(const QUrl &address);
    // A plain-http address to a host outside this computer and its local
    // network: the password would cross the internet readable.
    static bool sendsPasswordInClear(const QUrl &address);

    QUrl fileUrl(const QString &name) const;

    QCoro::Task<DavFile> read(QString name);
    // Replaces the file with body when it is still as it was read (expected):
    // the body goes to a temporary file first, which is moved over the file,
    // so that a write the server does not finish leaves the old file whole.
    // False when the file changed in between (someone else wrote): read and
    // merge again. The folder is made when it is missing.
    QCoro::Task<bool> replace(QString name, QByteArray body, DavFile expected);
    // The file moved to another name, left as it is; false when it had gone.
    QCoro::Task<bool> moveAside(QString name, QString asideName);

private:
    QCoro::Task<HttpResponse> send(QByteArray method, QUrl url, QByteArray body, HeaderList headers);
    QCoro::Task<void> makeFolder();
    QCoro::Task<void> dropPart(QUrl part);

    HttpClient &_http;
    QUrl _folder;
    QByteArray _authorization;
};
