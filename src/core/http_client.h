#pragma once

#include "core/life_guard.h"
#include "core/timing.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QUrl>
#include <qcorotask.h>

using QueryItems = QList<QPair<QString, QString>>;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpResponse
{
    int status = 0;
    HeaderList headers;
    QByteArray body;
    QUrl url; // final address, after any redirects that were followed

    // First header of that name, compared case-insensitively.
    QByteArray header(const QByteArray &name) const;
    bool isSuccess() const { return status >= 200 && status < 300; }
    // Body decoded by the declared charset (see decodeBody).
    QString text() const;
};

// Largest answers the client accepts. A server cannot make the client hold
// more than this in memory: longer answers are ended as they arrive.
inline constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024; // catalogue answers, API lists, playlists
inline constexpr qint64 kMaxImageBytes = 10 * 1024 * 1024; // posters and advertisement images
// How much of an answer the transport reads ahead of whoever takes it. Qt's
// transport announces nothing while more data keeps coming, so an answer is
// only measured as it arrives when the transport must wait for it to be taken.
inline constexpr qint64 kReadAheadBytes = 1024 * 1024;

struct HttpOptions
{
    timing::Ms timeout = timing::requestTimeout;
    qint64 maxBytes = kMaxAnswerBytes;
    bool followRedirects = true;
    // A sample, not the answer: a body longer than maxBytes ends there and
    // comes back with its first maxBytes, instead of failing as too large.
    bool firstBytesOnly = false;
    HeaderList headers;

    static HttpOptions within(timing::Ms limit, qint64 maxBytes = kMaxAnswerBytes)
    {
        HttpOptions options;
        options.timeout = limit;
        options.maxBytes = maxBytes;
        return options;
    }
};

// Decodes a body by the charset of its content type. Without a charset,
// application/json reads as UTF-8 and everything else as Latin-1. Malformed
// text in the declared encoding throws FormatError, and so does a charset that
// is not known.
QString decodeBody(const QByteArray &contentType, const QByteArray &body);

// Standard form/query encoding: UTF-8, unreserved characters kept, space as
// "+", everything else percent-encoded, pairs joined by "&" in order.
QByteArray formEncode(const QueryItems &items);
// The address with its query replaced by the items, in order.
QUrl withQuery(QUrl url, const QueryItems &items);

// The one way the client speaks HTTP. Each service that needs "a client of its
// own" owns one instance. Answers with any status are returned; only transport
// failures (TransportError), the total time-out (TimeoutError) and an answer
// over its size limit (TooLargeError) throw.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(QObject *parent = nullptr);
    // Requests still in flight end from the event loop afterwards, never
    // inside the destructor: a waiter resumed there would run in the middle of
    // its owner's destruction. They fail with a TransportError.
    ~HttpClient() override;

    QCoro::Task<HttpResponse> get(QUrl url, HttpOptions options = {});
    QCoro::Task<HttpResponse> postForm(QUrl url, QueryItems fields, HttpOptions options = {});
    // Any method with a body as it stands (WebDAV's PUT, MKCOL, MOVE, …);
    // the content type, when there is a body, goes in options.headers.
    QCoro::Task<HttpResponse> request(QByteArray method, QUrl url, QByteArray body, HttpOptions options = {});

    // Ends every request still in flight; each fails with a TransportError.
    void abortAll();

private:
    QCoro::Task<HttpResponse> send(QNetworkRequest request, QByteArray method, QByteArray body, HttpOptions options);

    LifeGuard _life;
    // Outlives this client while requests it started are being ended.
    QNetworkAccessManager *_network;
    QList<QPointer<QNetworkReply>> _inFlight;
};
