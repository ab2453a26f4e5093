#include "core/http_client.h"

#include "core/errors.h"

#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QCoroNetworkReply>
#include <memory>

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString HttpResponse::text() const
{
    return decodeBody(header("Content-Type"), body);
}

static QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.trimmed();
    }
    return {};
}

QString decodeBody(const QByteArray &contentType, const QByteArray &body)
{
    QByteArray charset = charsetOf(contentType);
    if (charset.isEmpty()) {
        const QByteArray mime = contentType.split(';').value(0).trimmed().toLower();
        charset = mime == "application/json" ? QByteArray("utf-8") : QByteArray("iso-8859-1");
    }
    const QByteArray lower = charset.toLower();
    if (lower == "iso-8859-1" || lower == "latin1" || lower == "latin-1" || lower == "l1")
        return QString::fromLatin1(body);
    if (lower == "us-ascii" || lower == "ascii") {
        for (char c : body) {
            if (static_cast<unsigned char>(c) > 0x7f)
                throw FormatError(QStringLiteral("Invalid value in input: %1").arg(static_cast<unsigned char>(c)));
        }
        return QString::fromLatin1(body);
    }
    QStringDecoder decoder(charset.constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        throw FormatError(QStringLiteral("Unsupported encoding: %1").arg(QString::fromLatin1(charset)));
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("Malformed %1 text in response body").arg(QString::fromLatin1(charset)));
    // A leading byte-order mark is not part of the document.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Whether the transfer failed after its status line arrived: the connection
// closed before the declared length, redirects went round in circles, the
// answer broke the protocol. The body is then not the answer the server
// meant. The content and server error codes only restate the HTTP status,
// which callers read themselves.
static bool brokeOff(QNetworkReply::NetworkError error)
{
    return (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolFailure;
}

QByteArray formEncode(const QueryItems &items)
{
    QByteArray out;
    for (const auto &[key, value] : items) {
        if (!out.isEmpty())
            out += '&';
        out += key.toUtf8().toPercentEncoding(" ").replace(' ', '+');
        out += '=';
        out += value.toUtf8().toPercentEncoding(" ").replace(' ', '+');
    }
    return out;
}

QUrl withQuery(QUrl url, const QueryItems &items)
{
    if (items.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(QString::fromLatin1(formEncode(items)), QUrl::StrictMode);
    return url;
}

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
    , _network(new QNetworkAccessManager)
{
    // Answers are small and often different per request; a connection cache is
    // fine, a response cache is not wanted here.
    _network->setAutoDeleteReplies(false);
}

namespace {

// A reply that has already reported its error finishes by itself; aborting it
// would make the transport report a second error (and warn about it).
void abortRunning(const QPointer<QNetworkReply> &reply)
{
    if (reply && reply->isRunning() && reply->error() == QNetworkReply::NoError)
        reply->abort();
}

} // namespace

HttpClient::~HttpClient()
{
    _life.end();
    QList<QPointer<QNetworkReply>> replies;
    for (const QPointer<QNetworkReply> &reply : std::as_const(_inFlight)) {
        if (reply)
            replies << reply;
    }
    if (replies.isEmpty()) {
        delete _network;
        return;
    }
    QNetworkAccessManager *network = _network;
    QMetaObject::invokeMethod(
        network,
        [network, replies] {
            for (const QPointer<QNetworkReply> &reply : replies)
                abortRunning(reply);
            network->deleteLater();
        },
        Qt::QueuedConnection);
}

void HttpClient::abortAll()
{
    const auto replies = _inFlight;
    _inFlight.clear();
    for (const QPointer<QNetworkReply> &reply : replies)
        abortRunning(reply);
}

static QNetworkRequest requestFor(const QUrl &url, const HttpOptions &options)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         options.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                 : QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : options.headers)
        request.setRawHeader(name, value);
    return request;
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpOptions options)
{
    QNetworkRequest request = requestFor(url, options);
    co_return co_await send(std::move(request), QByteArrayLiteral("GET"), {}, std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::request(QByteArray method, QUrl url, QByteArray body, HttpOptions options)
{
    QNetworkRequest request = requestFor(url, options);
    co_return co_await send(std::move(request), std::move(method), std::move(body), std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::postForm(QUrl url, QueryItems fields, HttpOptions options)
{
    QNetworkRequest request = requestFor(url, options);
    if (!request.hasRawHeader("Content-Type"))
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    co_return co_await send(std::move(request), QByteArrayLiteral("POST"), formEncode(fields), std::move(options));
}

QCoro::Task<HttpResponse> HttpClient::send(QNetworkRequest request, QByteArray method, QByteArray body,
                                           HttpOptions options)
{
    const timing::Ms timeout = options.timeout;
    const qint64 maxBytes = options.maxBytes;
    QNetworkReply *started = nullptr;
    if (method == "GET")
        started = _network->get(request);
    else if (method == "POST")
        started = _network->post(request, body);
    else
        started = _network->sendCustomRequest(request, method, body);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(started, [](QNetworkReply *r) { r->deleteLater(); });

    // The transport holds back an answer that keeps coming without a word
    // (no readyRead while more is on its way), so a size check would never
    // see it. With a read buffer it waits for the body to be taken instead:
    // the body is taken as it arrives and measured here.
    reply->setReadBufferSize(kReadAheadBytes);
    _inFlight.append(QPointer<QNetworkReply>(reply.get()));
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QPointer<QNetworkReply> guard(reply.get());
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, guard] {
        timedOut = true;
        abortRunning(guard);
    });
    timer.start(timing::scaled(timeout));

    // The declared length ends an oversized answer before its body arrives;
    // the bytes taken so far end one that does not declare it (or lies).
    // They are decoded bytes, so a compressed body is measured as it will be
    // held.
    bool tooLarge = false;
    bool sampled = false;
    QVariant sampledStatus;
    QByteArray received;
    const bool sample = options.firstBytesOnly;
    auto take = [&tooLarge, &sampled, &sampledStatus, &received, guard, maxBytes, sample] {
        if (!guard || tooLarge || sampled)
            return;
        const QVariant declared = guard->header(QNetworkRequest::ContentLengthHeader);
        received += guard->readAll();
        if (sample) {
            if (received.size() >= maxBytes) {
                sampled = true;
                received.truncate(maxBytes);
                sampledStatus = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                abortRunning(guard);
            }
            return;
        }
        if ((declared.isValid() && declared.toLongLong() > maxBytes) || received.size() > maxBytes) {
            tooLarge = true;
            received.clear();
            abortRunning(guard);
        }
    };
    // Tied to the timer, which dies with this frame, as do the flags they set.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &timer, take);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &timer, take);

    const auto alive = _life.token();
    co_await reply.get();
    timer.stop();
    if (!alive)
        throw TransportError(reply->errorString(), reply->error());
    _inFlight.removeAll(QPointer<QNetworkReply>(reply.get()));

    if (timedOut)
        throw TimeoutError(timeout.count());
    if (tooLarge)
        throw TooLargeError(maxBytes);

    const QVariant status = sampled ? sampledStatus : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || (!sampled && brokeOff(reply->error())))
        throw TransportError(reply->errorString(), reply->error());

    HttpResponse response;
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = sampled ? received : received + reply->readAll();
    response.url = reply->url();
    co_return response;
}
