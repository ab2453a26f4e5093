// The demo service's every role in one file (API lists, nodes, static paths,
// test hooks, faults): each answer reads the same sources and options.
#include "demo_server.h"

#include "ad_lab.h"

#include <algorithm>
#include <QDateTime>
#include <QDir>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <cmath>
#include <functional>

namespace {

// The cookie the guarded upstream sets with its playlist and asks of every
// segment request.
QByteArray guardedPass(const QString &clip)
{
    // The pass depends on the clip alone, for instance demo-ep1, so the playlist answer that sets
    // it and the segment answer that checks it agree without any session being kept.
    return "demo-" + clip.toUtf8();
}

// Part of envelope(), and added to an API list whenever the configured API version is not 1.
const QString kServerVersion = QStringLiteral("1.0.0-demo");

// A client lists the sources by name and starts on the first of them: the
// mirrors' names sort after 澄舟精选, so that a fresh client still starts on
// the demo and meets the mirrors only when it switches.
constexpr const char16_t *kMirrorName = u"镜像极速片库";
constexpr const char16_t *kSlowMirrorName = u"镜像慢速片库";
// Far from every other source's ids, so that an id taken to the wrong source
// finds nothing there.
constexpr int kMirrorOffset = 50000;
// A mirror's id is the original's plus its offset: title 1003 of the demo is 51003 on the fast
// mirror and 61003 here. The two ranges stay apart as long as the demo's ids span fewer than
// 10000.
constexpr int kSlowMirrorOffset = 60000;
// The slow mirror's line: each segment arrives when it would have at this
// rate, but never later than the cap, so that it still plays.
constexpr qint64 kSlowBytesPerSecond = 100 * 1024;
// Reached at 512000 bytes, since 512000 * 1000 / 102400 = 5000; larger segments wait no longer
// than that.
constexpr qint64 kSlowCapMs = 5000;

// Goes by the suffix alone, case included; a key file, for one, falls through to the plain binary
// type.
QByteArray contentTypeFor(const QString &file)
{
    if (file.endsWith(QLatin1String(".m3u8")))
        return "application/vnd.apple.mpegurl";
    if (file.endsWith(QLatin1String(".ts")))
        return "video/mp2t";
    return "application/octet-stream";
}

// Reads form encoding, where a plus means a blank. QUrlQuery leaves a plus as it is, so without
// this step a search for two words would arrive with a plus between them.
QUrlQuery formQuery(const QByteArray &encoded)
{
    QByteArray plus = encoded;
    // Done on the still encoded text, so that an escaped plus survives: "a+b%2Bc" decodes to "a
    // b+c".
    plus.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(plus));
}

// The responder puts each part on the wire as it is called, so status line, headers and body have
// to follow in this order.
void writeReply(QHttpServerResponder &responder, const DemoReply &reply)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    for (const auto &[name, value] : reply.headers)
        responder.writeHeader(name, value);
    // Taken from the body itself, so a DemoReply must not bring a Content-Length among its own
    // headers.
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}

// The percent-encoded address as a client sends it. Fault prefixes are compared with this text and
// the redirect loop sends it back, so a prefix with non-ASCII characters has to be written
// encoded.
QString pathAndQuery(const QHttpServerRequest &request)
{
    const QUrl url = request.url();
    QString text = url.path(QUrl::FullyEncoded);
    if (url.hasQuery())
        text += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    return text;
}

// ---- faults on the wire -----------------------------------------------------------
// Faults bypass the HTTP server's responder: each writes exactly the bytes a
// broken server would, lengths and closes included.

const QList<QPair<QByteArray, DemoFault::Kind>> kFaultKinds{
    {"stall", DemoFault::Kind::Stall},           {"garbage", DemoFault::Kind::Garbage},
    {"truncated", DemoFault::Kind::Truncated},   {"redirect-loop", DemoFault::Kind::RedirectLoop},
    {"endless", DemoFault::Kind::Endless},       {"huge", DemoFault::Kind::Huge},
};

// 52428800 bytes, the length declared for a huge answer, with the real body counted in.
constexpr qint64 kHugeBytes = 50 * 1024 * 1024;
constexpr qint64 kChunkBytes = 64 * 1024;
// Between two chunks of a fault's endless or huge body: 64 KiB a millisecond
// is some 60 MiB/s, faster than any line a client meets.
constexpr int kChunkPauseMs = 1;
// Must stay a multiple of 4, because the random filler works in 32-bit words.
constexpr qint64 kGarbageBytes = 4096;

// Gives the text after the status number. A status without a case here goes out as "Status";
// clients act on the number, so the wording carries no meaning.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Without a length the body runs until the connection closes.
QByteArray head(int status, const QList<QPair<QByteArray, QByteArray>> &headers, std::optional<qint64> length)
{
    // Builds the status line and header block for a fault. The length is whatever the caller
    // claims and is not compared with the body, which is how a truncated or huge answer can
    // declare more than it has sent.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    if (length)
        out += "Content-Length: " + QByteArray::number(*length) + "\r\n";
    else
        out += "Connection: close\r\n";
    // The empty line closes the headers, so callers append the body directly to the result.
    return out + "\r\n";
}

// Writes the next chunk only once the last one has left, so the client's
// reading pace sets the flow and the service never queues a whole huge body;
// and a moment after it, as a real network would: over loopback an unpaced
// stream keeps a client's network thread reading it after the client has
// ended the request, which no server on a real line can do.
void feed(QTcpSocket *socket, std::function<QByteArray()> next)
{
    // Copied into the signal handler and again into each timer, and next with it. A generator that
    // counts must therefore keep its count outside itself, as the huge body does.
    auto more = [socket, next] {
        // One chunk can raise bytesWritten several times, and each signal starts a timer. Timers
        // that fire while data is still queued stop here, so chunks do not pile up.
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
            return;
        // An empty chunk ends the flow: nothing is written, so no further bytesWritten arrives to
        // ask for more.
        const QByteArray chunk = next();
        if (!chunk.isEmpty())
            socket->write(chunk);
    };
    // The socket is the context of both the connection and the timer, so neither can run once it
    // is destroyed.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                     [socket, more] { QTimer::singleShot(kChunkPauseMs, socket, more); });
    // Starts the flow if nothing is queued. If the headers are still on their way out this call
    // does nothing, and their own bytesWritten takes over.
    more();
}

// Acts out reply.fault, which must be set, by writing straight to the socket; the responder stays
// unused. The address matters to the redirect loop alone.
void playFault(QTcpSocket *socket, const DemoReply &reply, const QString &address)
{
    switch (*reply.fault) {
    case DemoFault::Kind::Stall:
        return; // the connection stays open, unanswered, until the client gives up
    case DemoFault::Kind::Garbage: {
        QByteArray bytes(kGarbageBytes, Qt::Uninitialized);
        // The count is in 32-bit words: 4096 bytes make 1024 of them. This fills the whole buffer,
        // which was left uninitialised above.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        // The status is 200 whatever the real answer had, and its headers stay, so random bytes
        // arrive under, say, a JSON content type. The length is correct: the transfer succeeds and
        // just the content is unusable.
        socket->write(head(200, reply.headers, bytes.size()) + bytes);
        return;
    }
    case DemoFault::Kind::Truncated: {
        // The minimum of 1024 keeps small answers short of their promise too. A body of 3000 bytes
        // declares 3000 and sends 1500; an empty one declares 1024 and sends none.
        const qint64 declared = std::max<qint64>(reply.body.size(), 1024);
        socket->write(head(reply.status, reply.headers, declared) + reply.body.left(reply.body.size() / 2));
        // Closes after the queued bytes have left, so the client receives the first half and then
        // the end of the connection. An abort() could throw that half away.
        socket->disconnectFromHost();
        return;
    }
    case DemoFault::Kind::RedirectLoop:
        // The target is the request's own path and query without a host, so it leads back to the
        // same listener and meets the same fault again. The real answer's status, headers and body
        // are dropped.
        socket->write(head(302, {{"Location", address.toUtf8()}}, 0));
        return;
    case DemoFault::Kind::Endless: {
        // The real answer goes out first and whole, but without a length, so the client can't tell
        // from the headers that it has everything.
        socket->write(head(reply.status, reply.headers, std::nullopt) + reply.body);
        const QByteArray blanks(kChunkBytes, ' ');
        // This generator never returns an empty chunk, so the flow lasts until the connection
        // goes.
        feed(socket, [blanks] { return blanks; });
        return;
    }
    case DemoFault::Kind::Huge: {
        socket->write(head(reply.status, reply.headers, kHugeBytes) + reply.body);
        // Shared, because feed() copies the generator and the copies must count down the same
        // number. With a real body of 28800 bytes, 52400000 bytes of padding remain.
        auto left = std::make_shared<qint64>(kHugeBytes - reply.body.size());
        feed(socket, [left] {
            // The last chunk is what is left over: 52400000 bytes go out as 799 full chunks and
            // one of 36736. After that n is 0, and the empty chunk stops feed() exactly at the
            // declared length.
            const qint64 n = std::min(*left, kChunkBytes);
            *left -= n;
            return QByteArray(n, '\0');
        });
        return;
    }
    }
}

// The one place where an answer leaves, at once or late: a fault writes its own bytes to the
// socket, an ordinary reply goes through the responder.
void deliver(QTcpSocket *socket, QHttpServerResponder &responder, const DemoReply &reply, const QString &address)
{
    if (reply.fault)
        playFault(socket, reply, address);
    else
        writeReply(responder, reply);
}

} // namespace

// ---- faults --------------------------------------------------------------------

std::optional<DemoFault> DemoFault::parse(const QString &faultText, QString *error)
{
    const qsizetype colon = faultText.indexOf(QLatin1Char(':'));
    const QByteArray kind = faultText.left(colon).trimmed().toLatin1();
    const QString target = colon < 0 ? QString() : faultText.mid(colon + 1).trimmed();
    DemoFault fault;
    auto known = std::find_if(kFaultKinds.begin(), kFaultKinds.end(), [&](const auto &k) { return k.first == kind; });
    // The colon is checked apart from the kind, since left(-1) returns the whole text: a bare
    // "stall" names a known kind but has no target, and is refused.
    if (colon < 0 || known == kFaultKinds.end()) {
        *error = QStringLiteral("unknown fault \"%1\": %2").arg(faultText, help());
        return std::nullopt;
    }
    fault.kind = known->second;
    // The first slash divides host from prefix. "/poster/" has it at position 0, which leaves the
    // host empty and so matches any host.
    const qsizetype slash = target.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        *error = QStringLiteral("fault target \"%1\" has no path (write /PREFIX or HOST/PREFIX)").arg(target);
        return std::nullopt;
    }
    const QString host = target.left(slash);
    // Keeps the leading slash, as the address it is compared with starts with one.
    fault.prefix = target.mid(slash);
    fault.host = host.section(QLatin1Char(':'), 0, 0);
    if (host.contains(QLatin1Char(':'))) {
        bool ok = false;
        fault.port = host.section(QLatin1Char(':'), 1).toUShort(&ok);
        // Port 0 means any port in matches(), so a written 0 is refused instead of quietly
        // widening the fault. The conversion also fails for an empty port and for numbers above
        // 65535.
        if (!ok || fault.port == 0) {
            *error = QStringLiteral("fault target \"%1\" has a bad port").arg(target);
            return std::nullopt;
        }
    }
    return fault;
}

// Ends the error parse() gives for an unknown kind, so a kind added to kFaultKinds needs its words
// here too.
QString DemoFault::help()
{
    return QStringLiteral(
        "KIND is stall (never answers), garbage (200 with random bytes), truncated (declared longer than sent, "
        "then closed), redirect-loop (302 to itself), endless (the answer followed by blanks without end) or "
        "huge (the answer padded to a declared 50 MB); TARGET is a prefix of /path?query, optionally after "
        "HOST or HOST:PORT, e.g. stall:127.0.0.1/api/provide/ or huge:/poster/");
}

// The host is compared as text with the address the listener was set up with, not with the
// request's Host header, so "localhost" does not match 127.0.0.1.
bool DemoFault::matches(const DemoEndpoint &endpoint, const QString &pathAndQuery) const
{
    if (!host.isEmpty() && host != endpoint.host)
        return false;
    if (port != 0 && port != endpoint.port)
        return false;
    // The query belongs to the compared text: the prefix /api/provide/?ac=list hits list requests
    // whose query begins with ac, and misses those that put another parameter first.
    return pathAndQuery.startsWith(prefix);
}

DemoReply DemoReply::json(const QJsonObject &object, int status)
{
    return text(QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json; charset=utf-8", status);
}

// Builds a reply with the content type as its first header; callers append further ones, such as
// caching or a cookie. Posters, segments and keys go through here as well as text.
DemoReply DemoReply::text(const QByteArray &body, const QByteArray &contentType, int status)
{
    DemoReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append({"Content-Type", contentType});
    return reply;
}

// ---- listener -----------------------------------------------------------------

DemoListener::DemoListener(DemoServer &server, DemoEndpoint endpoint)
    : QAbstractHttpServer(&server)
    , _server(server)
    , _endpoint(std::move(endpoint))
{
}

// Opens the port and hands it to the HTTP server. On failure it fills the error and returns false,
// and DemoServer::start() gives up with it.
bool DemoListener::start(QString *error)
{
    _tcp = new QTcpServer(this);
    if (!_tcp->listen(QHostAddress(_endpoint.host), _endpoint.port)) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(_endpoint.origin(), _tcp->errorString());
        return false;
    }
    // bind() expects a server that is already listening, so it has to follow listen().
    bind(_tcp);
    return true;
}

// Makes the listener look like a node that died: no new connections, and open ones cut. Answers
// still waiting on a timer find their socket gone or unconnected and are dropped.
void DemoListener::stop()
{
    if (!_tcp)
        return;
    _tcp->close();
    // The search goes through children of children, so it also finds sockets owned by the TCP
    // server. abort() discards unsent data instead of waiting for it to leave.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>())
        socket->abort();
}

bool DemoListener::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The answer is worked out now, recording included; a delay holds back just its delivery.
    // Other requests are served meanwhile, as the wait is a timer and not a sleep.
    const DemoReply reply = _server.handle(_endpoint, request);
    // Taken as a copy, because the request may be gone when a delayed answer is sent.
    const QString address = pathAndQuery(request);
    // A responder can't be copied, so a shared pointer lets the timer's function keep it until the
    // delay has passed.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    if (reply.delayMs <= 0) {
        deliver(socket, *responder, reply, address);
        return true;
    }
    // A late answer is written only while the client still waits for it.
    QPointer<QTcpSocket> alive(socket);
    // With the listener as context, the timer is dropped if the listener is destroyed first. The
    // pointer to the socket turns null by itself when the socket is deleted.
    QTimer::singleShot(reply.delayMs, this, [alive, responder, reply, address] {
        if (alive && alive->state() == QAbstractSocket::ConnectedState)
            deliver(alive, *responder, reply, address);
    });
    return true;
}

// Has nothing to do: handleRequest() returns true for each request, and unknown paths get their
// 404 from staticPath().
void DemoListener::missingHandler(const QHttpServerRequest &, QTcpSocket *)
{
}

// ---- server ---------------------------------------------------------------------

DemoServer::DemoServer(DemoOptions options)
    : _options(std::move(options))
    // The long episodes have a folder of their own: the demo and the tests
    // share one media folder.
    , _media(_options.shortEpisodes ? _options.mediaDir : QDir(_options.mediaDir).filePath(QStringLiteral("long")),
             !_options.shortEpisodes)
    , _faults(_options.faults)
{
    // The demo has to be the first entry, as the mirrors below are copied from front(). The sizes
    // are minimums: an indexSize of 500 gives 500 titles, so that the index has enough to draw on.
    _sources.push_back({QStringLiteral("demo"), QStringLiteral("澄舟精选"),
                     std::make_unique<DemoCatalog>(QStringLiteral("demo"), 11, std::max(360, _options.indexSize), false)});
    _sources.push_back({QStringLiteral("classic"), QStringLiteral("经典影院"),
                     std::make_unique<DemoCatalog>(QStringLiteral("classic"), 23, std::max(240, _options.indexSize), false)});
    // The final true marks the catalogue as portrait, which decides the poster shape and which
    // advertising pack configData() names.
    _sources.push_back({QStringLiteral("videov"), QStringLiteral("竖屏短剧"),
                     std::make_unique<DemoCatalog>(QStringLiteral("videov"), 37, std::max(200, _options.indexSize), true)});
    // A negative value leaves both far sources out; from 0 up it is the delay of the slow one's
    // node, and start() tests the same condition.
    if (_options.farSourcesMs >= 0) {
        _sources.push_back({QStringLiteral("slow"), QStringLiteral("迟缓片库"),
                            std::make_unique<DemoCatalog>(QStringLiteral("slow"), 53, std::max(120, _options.indexSize), false)});
        // No node serves this catalogue, but it gives the API list a proper name to show for the
        // source.
        _sources.push_back({QStringLiteral("gone"), QStringLiteral("离线片库"),
                            std::make_unique<DemoCatalog>(QStringLiteral("gone"), 61, std::max(120, _options.indexSize), false)});
    }
    // Mirrors of the demo source, always there, so that a client has somewhere
    // to switch a title to: one fast, one whose media trickle in.
    const DemoCatalog &demo = *_sources.front().catalog;
    // The reference to the demo catalogue stays valid while _sources grows, since the catalogue
    // sits behind its own pointer and does not move. The last three values tell playText() which
    // source is mirrored, how far the ids are shifted and which media path to use.
    _sources.push_back({QStringLiteral("mirror"), QString::fromUtf16(kMirrorName),
                        std::make_unique<DemoCatalog>(QStringLiteral("mirror"), demo, kMirrorOffset, 0),
                        QStringLiteral("demo"), kMirrorOffset, QStringLiteral("media")});
    _sources.push_back({QStringLiteral("mirror-slow"), QString::fromUtf16(kSlowMirrorName),
                        std::make_unique<DemoCatalog>(QStringLiteral("mirror-slow"), demo, kSlowMirrorOffset, 1),
                        QStringLiteral("demo"), kSlowMirrorOffset, QStringLiteral("slowmedia")});
    // Has to come after the mirrors are made: they copy the plain texts and then get markup once,
    // with their own image address. Done earlier, their texts would carry it twice.
    if (_options.markup) {
        for (SourceInfo &s : _sources) {
            s.name = marked(s.name);
            // The image is named after its source, and no route serves /probe/. A line for it in
            // the access log therefore shows that a client loaded an image out of that source's
            // texts.
            s.catalog->markUp(mediaOrigin() + QStringLiteral("/probe/") + s.id + QStringLiteral(".png"));
        }
    }
}

QString DemoServer::marked(const QString &text) const
{
    if (!_options.markup)
        return text;
    // The added text holds neither "$" nor "#", which separate items in playText(), so a marked
    // label does not break a play line.
    return text + QStringLiteral("<img src=\"%1/probe/text.png\"><i>斜</i>&lt;").arg(mediaOrigin());
}

DemoServer::~DemoServer() = default;

// The trailing slash matters: answer() compares the path exactly with /api/provide/.
QString DemoServer::nodeUrl(const QString &host, quint16 port) const
{
    return QStringLiteral("http://%1:%2/api/provide/").arg(host).arg(port);
}

// Must agree with the first static listener in start(), as posters, media and advertising
// addresses are built on it.
QString DemoServer::mediaOrigin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_options.port + 2);
}

// A second host with the same static paths. Redirects from the media host to here cross to another
// origin, as they do where an embed page and its stream live on different servers.
QString DemoServer::upstreamOrigin() const
{
    return QStringLiteral("http://127.0.0.9:%1").arg(_options.port + 2);
}

// Returns null for an unknown id, such as the "ghost" of the API lists. The pointer leads into
// _sources, which is filled in the constructor and left alone afterwards.
const DemoServer::SourceInfo *DemoServer::source(const QString &id) const
{
    for (const SourceInfo &s : _sources) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

// Files and media come before the listeners, so that nothing can connect until there is something
// to serve, and a failure there opens no port.
bool DemoServer::start(QString *error)
{
    if (!_options.recordFile.isEmpty()) {
        _record = std::make_unique<QFile>(_options.recordFile);
        // Appending keeps the entries of earlier runs, so a test that counts lines should start
        // with a new file.
        if (!_record->open(QIODevice::Append | QIODevice::Text)) {
            *error = QStringLiteral("cannot open %1: %2").arg(_options.recordFile, _record->errorString());
            return false;
        }
    }
    if (!_options.accessLog.isEmpty()) {
        _access = std::make_unique<QFile>(_options.accessLog);
        if (!_access->open(QIODevice::Append | QIODevice::Text)) {
            *error = QStringLiteral("cannot open %1: %2").arg(_options.accessLog, _access->errorString());
            return false;
        }
    }
    // An empty text means success; the media must exist before the first playlist is asked for.
    if (const QString mediaError = _media.ensureGenerated(); !mediaError.isEmpty()) {
        *error = mediaError;
        return false;
    }

    const quint16 p = _options.port;
    QList<DemoEndpoint> endpoints;
    // The last number of the host doubles as the list index, which picks the shape of the answer
    // in apiList().
    for (int k = 1; k <= 10; ++k) {
        if (k == 9)
            continue; // this API-list host is down
        endpoints.append({DemoEndpoint::Role::ApiList, QStringLiteral("127.0.0.%1").arg(k), p, k, {}, 0});
    }
    const int slow = _options.slowMs;
    endpoints.append({DemoEndpoint::Role::Node, "127.0.0.1", quint16(p + 1), 0, "demo", 0});
    endpoints.append({DemoEndpoint::Role::Node, "127.0.0.2", quint16(p + 1), 0, "demo", slow});
    endpoints.append({DemoEndpoint::Role::Node, "127.0.0.4", quint16(p + 1), 0, "classic", 0});
    endpoints.append({DemoEndpoint::Role::Node, "127.0.0.5", quint16(p + 1), 0, "classic", slow});
    endpoints.append({DemoEndpoint::Role::Node, "127.0.0.7", quint16(p + 1), 0, "videov", 0});
    endpoints.append({DemoEndpoint::Role::Node, "127.0.0.8", quint16(p + 1), 0, "videov", slow});
    endpoints.append({DemoEndpoint::Role::Node, "127.0.0.12", quint16(p + 1), 0, "mirror", 0});
    // No delay here: this mirror's catalogue answers promptly, and just its media are slow.
    endpoints.append({DemoEndpoint::Role::Node, "127.0.0.13", quint16(p + 1), 0, "mirror-slow", 0});
    // The far sources: one whose only node answers late, one whose only
    // node (127.0.0.11) nothing listens on.
    if (_options.farSourcesMs >= 0)
        endpoints.append({DemoEndpoint::Role::Node, "127.0.0.10", quint16(p + 1), 0, "slow", _options.farSourcesMs});
    endpoints.append({DemoEndpoint::Role::Static, "127.0.0.1", quint16(p + 2), 0, {}, 0});
    endpoints.append({DemoEndpoint::Role::Static, "127.0.0.9", quint16(p + 2), 0, {}, 0});

    for (const DemoEndpoint &endpoint : endpoints) {
        // The listener's constructor makes the server its parent, so one whose start fails is
        // still freed with the server.
        auto *listener = new DemoListener(*this, endpoint);
        if (!listener->start(error))
            return false;
        _listeners.append(listener);
    }
    return true;
}

// Lists all ten hosts, the ninth included although start() opens nothing there, so a client handed
// these addresses has to get past a dead one.
QStringList DemoServer::apiListUrls() const
{
    QStringList out;
    for (int k = 1; k <= 10; ++k)
        out << QStringLiteral("http://127.0.0.%1:%2/api_list/").arg(k).arg(_options.port);
    return out;
}

// Call it after start(), since the node lines are read from _listeners, which is empty before.
QString DemoServer::describe() const
{
    QString text = QStringLiteral("chengzhou-demo-service ready (API v%1)\n").arg(_options.apiVersion);
    text += QStringLiteral("  API lists:  http://127.0.0.{1..10}:%1/api_list/  (127.0.0.9 is down on purpose)\n")
                .arg(_options.port);
    for (const DemoListener *l : _listeners) {
        const DemoEndpoint &e = l->endpoint();
        if (e.role == DemoEndpoint::Role::Node)
            text += QStringLiteral("  node %1%2 %3/api/provide/\n")
                        .arg(e.sourceId, e.delayMs ? QStringLiteral(" (slow)") : QString(), e.origin());
    }
    text += QStringLiteral("  media:      %1/media/ep1/index.m3u8\n").arg(mediaOrigin());
    text += QStringLiteral("  slow media: %1/slowmedia/ep1/index.m3u8\n").arg(mediaOrigin());
    text += QStringLiteral("  upstream:   %1/upstream/ep1/master.m3u8\n").arg(upstreamOrigin());
    text += QStringLiteral("  qualities:  %1/upstream/ep1/quality/master.m3u8\n").arg(upstreamOrigin());
    text += QStringLiteral("  keyed:      %1/upstream/ep1/keyed/index.m3u8\n").arg(upstreamOrigin());
    for (const DemoFault &fault : _faults) {
        // The result is used without a check, so each fault kind needs its row in kFaultKinds.
        const auto kind = std::find_if(kFaultKinds.begin(), kFaultKinds.end(),
                                       [&](const auto &k) { return k.second == fault.kind; });
        const QString host = fault.host + (fault.port ? QStringLiteral(":%1").arg(fault.port) : QString());
        text += QStringLiteral("  fault:      %1 on %2%3\n").arg(QString::fromLatin1(kind->first), host, fault.prefix);
    }
    return text;
}

// The start of a catalogue answer, with code 1 for success. A failing answer inserts code 0
// afterwards, which replaces this value.
QJsonObject DemoServer::envelope() const
{
    return QJsonObject{{"code", 1}, {"api_version", _options.apiVersion}, {"server_version", kServerVersion}};
}

// Writes one compact JSON object per line, and does nothing when no record file was configured.
void DemoServer::record(const QJsonObject &entry)
{
    if (!_record)
        return;
    QJsonObject line = entry;
    line.insert("at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    _record->write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    // Flushed for each entry, so a test can read the file while the service is still running.
    _record->flush();
}

// A request passes the access log, then the test hooks, then the faults, and last answer(). The
// hooks come before any look at the role, so they work on each listener.
DemoReply DemoServer::handle(const DemoEndpoint &endpoint, const QHttpServerRequest &request)
{
    const QString path = request.url().path();
    // Logged before a fault can apply, so stalled requests show up as well. The query is left out.
    if (_access) {
        _access->write((endpoint.origin() + QLatin1Char(' ') + request.url().path(QUrl::FullyEncoded) + QLatin1Char('\n')).toUtf8());
        _access->flush();
    }
    // The test hooks themselves never misbehave.
    if (path == QLatin1String("/_control/stop"))
        return control(request);
    // Looked at ahead of the faults: otherwise a fault on the prefix / would also catch the
    // request meant to clear it.
    if (path == QLatin1String("/_control/fault"))
        return faultControl(request);

    const QString address = pathAndQuery(request);
    // The first match wins. Faults given at start come before those added through the hook, so an
    // added one has no effect where an earlier one already matches.
    const auto fault = std::find_if(_faults.cbegin(), _faults.cend(),
                                    [&](const DemoFault &f) { return f.matches(endpoint, address); });
    if (fault == _faults.cend())
        return answer(endpoint, request);
    DemoReply reply;
    // A stalled request is never worked out: nothing of it may happen.
    if (fault->kind != DemoFault::Kind::Stall)
        reply = answer(endpoint, request);
    // The fault travels with the reply and is acted out in deliver(). A delay set by answer()
    // still counts, so on a late node the fault also shows late.
    reply.fault = fault->kind;
    return reply;
}

// The role decides about two exact paths; anything else falls through to staticPath(), so media
// and posters can be fetched from nodes and list hosts too.
DemoReply DemoServer::answer(const DemoEndpoint &endpoint, const QHttpServerRequest &request)
{
    const QString path = request.url().path();
    if (endpoint.role == DemoEndpoint::Role::ApiList && path == QLatin1String("/api_list/"))
        return apiList(endpoint);
    if (endpoint.role == DemoEndpoint::Role::Node && path == QLatin1String("/api/provide/")) {
        DemoReply reply = catalogue(endpoint, request);
        // Applies to the catalogue alone: other paths on a late node are answered at once.
        reply.delayMs = endpoint.delayMs;
        return reply;
    }
    return staticPath(endpoint, request);
}

// ---- API lists -------------------------------------------------------------------

DemoReply DemoServer::apiList(const DemoEndpoint &endpoint)
{
    const quint16 n = _options.port + 1;
    // A source without a catalogue is listed under its id. That is the case for "ghost", which no
    // node serves and which appears just in lists or entries a client should not take.
    auto entry = [&](const QString &id, const QString &host, quint16 port) {
        const SourceInfo *s = source(id);
        return QJsonObject{{"id", id}, {"name", s ? s->name : id}, {"url", nodeUrl(host, port)}};
    };
    auto document = [&](const QString &group, const QJsonArray &sources) {
        QJsonObject doc{{"code", 1}, {"api_version", _options.apiVersion}, {"group", group}, {"sources", sources}};
        // Version 1 lists go without this field, while catalogue answers carry it in each version.
        if (_options.apiVersion != 1)
            doc.insert("server_version", kServerVersion);
        return DemoReply::json(doc);
    };

    // Each host answers with a different kind of list, well formed or not. Index 9 has no
    // listener, so the default case is what the tenth host serves.
    switch (endpoint.listIndex) {
    case 1:
        // The three demo nodes differ: the first answers at once, the second late, the third not
        // at all.
        return document("pool", {entry("demo", "127.0.0.1", n), entry("demo", "127.0.0.2", n),
                                 entry("demo", "127.0.0.3", n), entry("classic", "127.0.0.4", n),
                                 entry("mirror", "127.0.0.12", n), entry("mirror-slow", "127.0.0.13", n)});
    case 2: {
        // Mixed case with a trailing blank; an entry of another group is skipped.
        QJsonObject foreign = entry("ghost", "127.0.0.1", n);
        foreign.insert("group", "chain");
        return document("Pool ", {entry("demo", "127.0.0.1", n), entry("demo", "127.0.0.2", n),
                                  entry("videov", "127.0.0.7", n), entry("mirror-slow", "127.0.0.13", n), foreign});
    }
    // Of the two classic entries the first is a late node and the second a dead one, as start()
    // opens nothing on port + 3. The videov name is written out here, so it stays plain when
    // markup is on.
    case 3:
        // Addresses written without the protocol path, as some lists do.
        return document("chain", {QJsonObject{{"id", "videov"}, {"name", "竖屏短剧"}, {"url", QStringLiteral("http://127.0.0.8:%1").arg(n)}},
                                  entry("classic", "127.0.0.5", n),
                                  entry("classic", "127.0.0.6", _options.port + 3)});
    // One list can serve several groups, named in this order; case 5 writes two of them the other
    // way round.
    case 4:
        return document("pool,chain,links", {entry("classic", "127.0.0.4", n), entry("demo", "127.0.0.3", n),
                                             entry("mirror", "127.0.0.12", n)});
    case 5:
        return document("chain,pool", {entry("ghost", "127.0.0.1", n)}); // wrong order: refused
    // Arrives with an ordinary status, so a client has to notice from the body that this is no
    // list.
    case 6:
        return DemoReply::text("<html><body>维护中</body></html>", "text/html; charset=utf-8");
    case 7:
        return DemoReply::text("internal error", "text/plain", 500);
    // Built by hand, because document() would write the configured version; this list says 2
    // whatever the options are.
    case 8: {
        QJsonObject doc{{"code", 1}, {"api_version", 2}, {"server_version", "2.0.0-next"}, {"group", "pool"},
                        {"sources", QJsonArray{entry("ghost", "127.0.0.1", n)}}};
        return DemoReply::json(doc);
    }
    // One good entry among a bare number, a blank id and an entry without an address, so a client
    // has to judge entries one by one. It is also the one list that names the far sources.
    default: {
        QJsonArray odd{entry("demo", "127.0.0.1", n), 42, QJsonObject{{"id", " "}, {"url", "x"}},
                       QJsonObject{{"id", "nourl"}}};
        if (_options.farSourcesMs >= 0) {
            odd.append(entry("slow", "127.0.0.10", n));
            odd.append(entry("gone", "127.0.0.11", n));
        }
        return document("links", odd);
    }
    }
}

// ---- catalogue protocol --------------------------------------------------------

QJsonObject DemoServer::summary(const SourceInfo &source, const DemoVideo &video) const
{
    // The short form of a title, used by lists, related titles and as the base of the detail
    // answer. The form of a field follows from the id, so it is the same on each run: 1000 gives a
    // numeric id and a text year, 1005 the reverse, 1002 two numbers.
    QJsonObject o;
    // Ids and years come as numbers or as text, as real services mix them.
    if (video.id % 2 == 0)
        o.insert("id", video.id);
    else
        o.insert("id", QString::number(video.id));
    // Catalogues often name the site a record came from here, not the
    // source id of their API list.
    if (source.id == QLatin1String("classic"))
        o.insert("source", "youku");
    o.insert("pid", video.pid);
    o.insert("name", video.name);
    // staticPath() takes this address apart again, looking up the source by the folder and the
    // title by the number.
    o.insert("image", QStringLiteral("%1/poster/%2/%3.jpg").arg(mediaOrigin(), source.id).arg(video.id));
    o.insert("type", video.type);
    o.insert("class", video.classes.join(","));
    if (video.id % 3 == 0)
        o.insert("year", video.year);
    else
        o.insert("year", QString::number(video.year));
    o.insert("duration", video.duration);
    return o;
}

// Builds the items of a title's main play line. Each keeps its clip beside the address, so that
// playText() can form other addresses for the same picture.
QList<DemoServer::PlayItem> DemoServer::firstLine(const DemoVideo &video) const
{
    const QString media = mediaOrigin();
    const QStringList clips = DemoMedia::episodeClips();
    QList<PlayItem> items;
    for (int i = 1; i <= video.episodeCount; ++i) {
        // Starts over when there are more episodes than clips: with three clips, episode 4 would
        // play the first one again.
        const QString clip = clips.at((i - 1) % clips.size());
        const QString label = marked(video.episodeCount == 1 ? QStringLiteral("正片") : QStringLiteral("第%1集").arg(i));
        QString url;
        // Neighbouring episodes take different routes. For title 1000, episode 1 gets the cleaned
        // playlist, 2 a relative redirect, 3 an absolute one, and 4 and 5 the plain media path.
        switch ((video.id + i) % 5) {
        case 0: url = QStringLiteral("%1/media/%2/index.m3u8").arg(media, clip); break;
        case 1: url = QStringLiteral("%1/embed/c-%2/index.m3u8").arg(media, clip); break;
        case 2: url = QStringLiteral("%1/embed/r-%2/index.m3u8").arg(media, clip); break;
        case 3: url = QStringLiteral("%1/embed/a-%2/index.m3u8").arg(media, clip); break;
        default: url = QStringLiteral("%1/media/%2/index.m3u8").arg(media, clip); break;
        }
        // Placed after the switch because it replaces that choice: titles 1003, 1013 and so on.
        if (video.id % 10 == 3) // these titles offer a choice of picture quality on every episode
            url = QStringLiteral("%1/embed/q-%2/index.m3u8").arg(media, clip);
        items.append({label, url, clip});
    }
    // Appended after the real episodes, so the first episodeCount items remain the episodes, which
    // playText() relies on.
    if (video.id == 1000) {
        // The broken cases, on one well-known video.
        const QString ep1 = QStringLiteral("ep1");
        items.append({QStringLiteral("直播"), QStringLiteral("rtmp://127.0.0.1/live/demo"), ep1});
        // Nothing listens on this host and port, so the connection itself fails, whereas the item
        // after it yields a playlist whose segments are missing.
        items.append({QStringLiteral("失效线路"), QStringLiteral("http://127.0.0.3:%1/media/ep1/index.m3u8").arg(_options.port + 1), ep1});
        items.append({QStringLiteral("坏分片"), QStringLiteral("%1/media/broken/index.m3u8").arg(media), ep1});
        items.append({QStringLiteral("失效地址"), QStringLiteral("%1/media/missing/index.m3u8").arg(media), ep1});
        items.append({QStringLiteral("防盗链线路"), QStringLiteral("%1/embed/g-ep1/index.m3u8").arg(media), ep1});
    }
    return items;
}

// Writes the play field: "$" parts a label from its address, "#" parts items and "$$$" parts
// lines. Two episodes on one line read label$address#label$address.
QString DemoServer::playText(const SourceInfo &source, const DemoVideo &video) const
{
    const QString media = mediaOrigin();
    if (!source.mirrorOf.isEmpty()) {
        // The original's first line, every item of it playing, broken cases
        // included: a client that switched here for a failing episode finds
        // it under the same name and can play it.
        const SourceInfo *original = this->source(source.mirrorOf);
        // Undoes the shift made when the mirror was built: 51000 - 50000 finds title 1000 of the
        // demo. If either lookup fails, the line comes out empty.
        const DemoVideo *same = original ? original->catalog->find(video.id - source.idOffset) : nullptr;
        QStringList line;
        for (const PlayItem &item : same ? firstLine(*same) : QList<PlayItem>{})
            line << item.label + "$" + QStringLiteral("%1/%2/%3/index.m3u8").arg(media, source.mediaPath, item.clip);
        // A mirror returns here with a single line, so the alternative lines and the malformed
        // items below do not apply to it.
        return line.join('#');
    }
    const QList<PlayItem> items = firstLine(video);
    QStringList first, second;
    for (const PlayItem &item : items)
        first << item.label + "$" + item.url;
    // The episodes lead the first line; the second plays each from its clip.
    for (qsizetype i = 0; i < std::min<qsizetype>(video.episodeCount, items.size()); ++i)
        second << items[i].label + "$" + QStringLiteral("%1/media/%2/index.m3u8").arg(media, items[i].clip);
    // The second line is already built from items, so these additions leave it alone and do not
    // shift its episodes.
    if (video.id % 4 == 0) {
        // Items the client must skip: no "$", a leading "$", blanks.
        first.insert(0, QStringLiteral("预告片"));
        first << QStringLiteral("$%1/media/ep1/index.m3u8").arg(media) << QStringLiteral("  ");
    }
    // For example 1007 and 1017, when they have more than one episode. The dead line uses the same
    // labels, so a client can find the same episode on the next line.
    if (video.id % 10 == 7 && video.episodeCount > 1) {
        // Three lines, the second of them dead (a port nothing listens on):
        // a client that offers lines falls back from it to the third.
        QStringList dead;
        for (int i = 1; i <= video.episodeCount; ++i)
            dead << marked(QStringLiteral("第%1集").arg(i)) + "$"
                        + QStringLiteral("http://127.0.0.3:%1/media/ep%2/index.m3u8").arg(_options.port + 1).arg(i);
        return first.join('#') + "$$$" + dead.join('#') + "$$$" + second.join('#');
    }
    return first.join('#') + "$$$" + second.join('#');
}

QJsonObject DemoServer::configData(const SourceInfo &source) const
{
    // Just these two tokens are accepted by staticPath(), so a new one has to be added there as
    // well.
    const QString token = source.catalog->portrait() ? QStringLiteral("demo-vertical") : QStringLiteral("demo-main");
    QJsonObject data{
        {"support", "http://support.chengzhou.example/help"},
        {"pages", QJsonArray{QStringLiteral("%1/release/").arg(mediaOrigin()), "https://chengzhou.example/releases", " "}},
        {"latest_version", _options.latestVersion},
        {"min_version", _options.minVersion},
        {"force_update", _options.forceUpdate},
        {"download_url", "https://download.chengzhou.example/chengzhou-setup.exe"},
        {"update_message", marked(QStringLiteral("修复若干问题，提升播放稳定性。"))},
        {"ads_token", token},
    };
    // Two ways to name the pack. Here the full address is empty and the client joins base, token
    // and ".js" itself; the double slash at the end does no harm, as staticPath() skips empty
    // parts.
    if (_options.adsCdn) {
        data.insert("ads_url", "");
        data.insert("ads_cdn_url", QStringLiteral("%1/ads/pack//").arg(mediaOrigin()));
    } else {
        data.insert("ads_url", QStringLiteral("%1/ads/pack/%2.js").arg(mediaOrigin(), token));
    }
    return data;
}

// The ac parameter picks the answer; lists, search and index share pageOf(), and a missing or
// unknown ac ends in the error at the bottom.
DemoReply DemoServer::catalogue(const DemoEndpoint &endpoint, const QHttpServerRequest &request)
{
    const QUrlQuery query = formQuery(request.url().query(QUrl::FullyEncoded).toLatin1());
    const QString ac = query.queryItemValue("ac", QUrl::FullyDecoded);
    // Used below without a check, so each node in start() must name a source the constructor
    // created. That is why the slow node depends on the same option as its catalogue.
    const SourceInfo *info = source(endpoint.sourceId);
    QJsonObject answer = envelope();

    if (ac == QLatin1String("ping")) {
        answer.insert("source", endpoint.sourceId);
        return DemoReply::json(answer);
    }
    if (ac == QLatin1String("config")) {
        answer.insert("data", configData(*info));
        return DemoReply::json(answer);
    }
    if (ac == QLatin1String("category")) {
        QJsonArray types;
        for (const DemoCategory &c : info->catalog->categories())
            types.append(QJsonObject{{"id", c.id}, {"pid", 0}, {"name", c.name}, {"slug", c.slug}});
        answer.insert("data", QJsonObject{{"types", types}});
        return DemoReply::json(answer);
    }

    // Cuts one page out of a result and completes the shared answer with it. A page past the end
    // gives an empty list, still with the true total and page count.
    auto pageOf = [&](const QList<const DemoVideo *> &all, int limit) {
        const int total = int(all.size());
        // Rounds up: 50 titles at 24 a page are (50 + 23) / 24 = 3 pages. An empty result has 0
        // pages, although the page number is still given as 1.
        const int pagecount = total == 0 ? 0 : (total + limit - 1) / limit;
        // A missing, non-numeric or negative page becomes 1.
        const int page = std::max(1, query.queryItemValue("page").toInt());
        QJsonArray list;
        // The end is capped by the total: page 3 of those 50 titles runs from 48 to 49.
        for (int i = (page - 1) * limit; i < std::min(total, page * limit); ++i)
            list.append(summary(*info, *all.at(i)));
        answer.insert("list", list);
        answer.insert("page", page);
        answer.insert("pagecount", pagecount);
        answer.insert("limit", limit);
        answer.insert("total", total);
        return DemoReply::json(answer);
    };

    // Count and limit are the same number, so the featured titles fit on one page.
    if (ac == QLatin1String("index"))
        return pageOf(info->catalog->featured(_options.indexSize), _options.indexSize);
    if (ac == QLatin1String("list")) {
        return pageOf(info->catalog->filter(query.queryItemValue("type", QUrl::FullyDecoded),
                                            query.queryItemValue("area", QUrl::FullyDecoded),
                                            query.queryItemValue("year", QUrl::FullyDecoded),
                                            query.queryItemValue("class", QUrl::FullyDecoded)),
                      24);
    }
    if (ac == QLatin1String("search"))
        return pageOf(info->catalog->search(query.queryItemValue("q", QUrl::FullyDecoded)), 55);
    if (ac == QLatin1String("detail")) {
        const DemoVideo *video = info->catalog->find(query.queryItemValue("id").toInt());
        if (!video) {
            // Starts from a new envelope with code 0. An unknown title is told by the body,
            // whereas an unknown ac further down also gets status 400.
            QJsonObject missing = envelope();
            missing.insert("code", 0);
            missing.insert("message", marked(QStringLiteral("视频不存在或已下架")));
            return DemoReply::json(missing);
        }
        // The detail answer is the list entry with more fields, so both agree on how ids and years
        // are written.
        QJsonObject data = summary(*info, *video);
        data.insert("area", video->area);
        data.insert("content", video->content);
        data.insert("actor", video->actor);
        data.insert("director", video->director);
        data.insert("play", playText(*info, *video));
        QJsonArray like;
        for (const DemoVideo *r : info->catalog->related(*video, 8))
            like.append(summary(*info, *r));
        like.append(0); // not an object: skipped by the client
        data.insert("like", like);
        answer.insert("data", data);
        return DemoReply::json(answer);
    }
    QJsonObject unknown = envelope();
    unknown.insert("code", 0);
    unknown.insert("message", QStringLiteral("unknown ac: ") + ac);
    return DemoReply::json(unknown, 400);
}

// ---- static paths ----------------------------------------------------------------

QByteArray DemoServer::adPack(const QString &token) const
{
    // Builds the advertising pack as a script. A mark is both the name of an entry and the stem of
    // its picture, which the /ads/img/ branch looks up.
    const QString img = mediaOrigin() + QStringLiteral("/ads/img/");
    auto ad = [&](const QString &mark, const QString &type, const QString &pic, int w, int h, const QString &title,
                  const QString &status) {
        // The number is the mark without its first character: "a101" gives "101", and "901" gives
        // "01". A text advertisement keeps an empty picture instead of the bare folder address.
        return QJsonObject{{"mark", mark},   {"number", mark.mid(1)}, {"pic", pic.isEmpty() ? QString() : img + pic},
                           {"pic_width", w}, {"pic_height", h},        {"status", status},
                           {"title", marked(title)}, {"type", type},           {"url", "https://example.com/chengzhou/" + mark}};
    };
    // The order counts, since the portrait pack drops an entry by position. Entry a103 has status
    // "0", the one withdrawn item a client has to leave out.
    QJsonArray items{
        ad("a101", "image", "a101.png", 1200, 200, "澄舟会员 限时特惠", "1"),
        ad("a102", "image", "a102.jpg", 1200, 200, "新片抢先看", "1"),
        ad("a103", "image", "a103.png", 1200, 200, "已下线的广告", "0"),
        ad("c111", "image", "c111.jpg", 300, 420, "精选推荐", "1"),
        ad("c112", "image", "c112.jpg", 300, 420, "热播好剧", "1"),
        ad("d101", "image", "d101.jpg", 1280, 720, "片头广告", "1"),
        ad("901", "text", "", 0, 0, "下载澄舟客户端，观影更流畅", "1"),
        ad("902", "text", "", 0, 0, "关注澄舟，获取最新片单", "1"),
        ad("903", "text", "", 0, 0, "会员免广告，首月 1 元", "1"),
        ad("904", "text", "", 0, 0, "意见反馈：设置 → 联系我们", "1"),
    };
    // Index 4 is c112, which leaves the portrait pack with a single entry of that shape.
    if (token == QLatin1String("demo-vertical"))
        items.removeAt(4);
    // The JSON is embedded in a script after a comment, so a client has to cut it out before
    // parsing.
    return "/* 澄舟广告包 " + token.toUtf8() + " */\nwindow.__ads = { version: 3, packJson: "
        + QJsonDocument(items).toJson(QJsonDocument::Indented) + " };\n";
}

// Tries the routes from top to bottom and answers with the first that fits, whichever host was
// asked. The endpoint serves to build addresses that stay on that host and to name it in records.
DemoReply DemoServer::staticPath(const DemoEndpoint &endpoint, const QHttpServerRequest &request)
{
    const QString path = request.url().path();
    // Empty parts are dropped, so doubled slashes in a path make no difference to the routes that
    // go by parts.
    const QStringList parts = path.split('/', Qt::SkipEmptyParts);
    const QByteArray cacheable = "public, max-age=86400";

    if (parts.size() == 3 && parts[0] == QLatin1String("poster")) {
        const SourceInfo *info = source(parts[1]);
        const int id = QString(parts[2]).remove(".jpg").toInt();
        const DemoVideo *video = info ? info->catalog->find(id) : nullptr;
        // Some titles have no poster by design: 1008 is one, as 1008 % 17 is 5. It follows from
        // the id, so the same posters are missing on each run.
        if (!video || id % 17 == 5)
            return DemoReply::text("no such poster", "text/plain", 404);
        // Likewise some fail with a server error, such as 1019, where 1019 % 23 is 7.
        if (id % 23 == 7)
            return DemoReply::text("poster backend error", "text/plain", 500);
        DemoReply reply = DemoReply::text(_images.poster(info->id, id, video->name, info->catalog->portrait()), "image/jpeg");
        // Allows a day of caching. The two failures above return earlier and do not carry it.
        reply.headers.append({"Cache-Control", cacheable});
        return reply;
    }
    // Must stand before the general media route, which would look for a real folder of this name.
    if (parts.size() == 3 && parts[0] == QLatin1String("media") && parts[1] == QLatin1String("broken")) {
        // A playlist whose every segment is missing.
        if (parts[2] != QLatin1String("index.m3u8"))
            return DemoReply::text("no such segment", "text/plain", 404);
        QString text = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n");
        // Names seg000.ts to seg003.ts, padded to three digits; requests for them end in the 404
        // above.
        for (int i = 0; i < 4; ++i)
            text += QStringLiteral("#EXTINF:2.000000,\nseg%1.ts\n").arg(i, 3, 10, QLatin1Char('0'));
        return DemoReply::text((text + "#EXT-X-ENDLIST\n").toUtf8(), "application/vnd.apple.mpegurl");
    }
    if (parts.size() == 3 && parts[0] == QLatin1String("media")) {
        QFile file(_media.filePath(parts[1], parts[2]));
        // An empty name from filePath() is treated like a file that can't be opened.
        if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
            return DemoReply::text("not found", "text/plain", 404);
        return DemoReply::text(file.readAll(), contentTypeFor(parts[2]));
    }
    if (parts.size() == 3 && parts[0] == QLatin1String("slowmedia")) {
        // The clip's own playlist at once, its relative segments from here,
        // each as late as a slow line would bring it.
        QFile file(_media.filePath(parts[1], parts[2]));
        if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
            return DemoReply::text("not found", "text/plain", 404);
        DemoReply reply = DemoReply::text(file.readAll(), contentTypeFor(parts[2]));
        // A segment of 204800 bytes waits 204800 * 1000 / 102400 = 2000 ms; one of 1 MiB would
        // need 10240 and is held to 5000. The whole segment then arrives at once.
        if (!parts[2].endsWith(QLatin1String(".m3u8")))
            reply.delayMs = int(std::min(kSlowCapMs, reply.body.size() * 1000 / kSlowBytesPerSecond));
        return reply;
    }
    // Answers with the index and the playlists; a request for a segment below a case's folder ends
    // in the 404.
    if (parts.size() >= 2 && parts[0] == QLatin1String("adlab")) {
        if (parts.size() == 2 && parts[1] == QLatin1String("cases.json"))
            return DemoReply::text(adLabIndex(), "application/json");
        if (parts.size() == 3 && parts[2] == QLatin1String("index.m3u8")) {
            for (const AdLabCase &c : adLabCases()) {
                if (c.id == parts[1])
                    return DemoReply::text(c.playlist.toUtf8(), "application/vnd.apple.mpegurl");
            }
        }
        return DemoReply::text("not found", "text/plain", 404);
    }
    if (parts.size() == 3 && parts[0] == QLatin1String("embed") && parts[2].endsWith(QLatin1String(".m3u8"))) {
        const QString token = parts[1];
        // The token is a two-character prefix and the clip: "q-ep1" asks for ep1 by way of the
        // quality choice.
        const QString clip = token.mid(2);
        if (!DemoMedia::episodeClips().contains(clip))
            return DemoReply::text("not found", "text/plain", 404);
        if (token.startsWith(QLatin1String("c-")))
            return DemoReply::text(_media.cleanPlaylist(clip, endpoint.origin()).toUtf8(), "application/vnd.apple.mpegurl");
        // The remaining prefixes redirect to an upstream playlist. Seen from
        // /embed/r-ep1/index.m3u8, the relative form resolves to /upstream/ep1/master.m3u8 on the
        // media host, while the others move to the upstream host.
        DemoReply redirect = DemoReply::text("", "text/plain", 302);
        if (token.startsWith(QLatin1String("g-")))
            redirect.headers.append({"Location", QStringLiteral("%1/upstream/%2/guarded/index.m3u8").arg(upstreamOrigin(), clip).toUtf8()});
        else if (token.startsWith(QLatin1String("q-")))
            redirect.headers.append({"Location", QStringLiteral("%1/upstream/%2/quality/master.m3u8").arg(upstreamOrigin(), clip).toUtf8()});
        else if (token.startsWith(QLatin1String("k-")))
            redirect.headers.append({"Location", QStringLiteral("%1/upstream/%2/keyed/index.m3u8").arg(upstreamOrigin(), clip).toUtf8()});
        else if (token.startsWith(QLatin1String("r-")))
            redirect.headers.append({"Location", QStringLiteral("../../upstream/%1/master.m3u8").arg(clip).toUtf8()});
        else
            redirect.headers.append({"Location", QStringLiteral("%1/upstream/%2/master.m3u8").arg(upstreamOrigin(), clip).toUtf8()});
        return redirect;
    }
    if (parts.size() >= 3 && parts[0] == QLatin1String("upstream") && DemoMedia::episodeClips().contains(parts[1])) {
        const QString clip = parts[1];
        const QString rest = parts.mid(2).join('/');
        const QByteArray hls = "application/vnd.apple.mpegurl";
        if (rest == QLatin1String("master.m3u8"))
            return DemoReply::text(_media.upstreamMaster().toUtf8(), hls);
        if (rest == QLatin1String("v0/index.m3u8"))
            return DemoReply::text(_media.upstreamVariant(clip, mediaOrigin()).toUtf8(), hls);
        if (rest == QLatin1String("v0/tail.m3u8"))
            return DemoReply::text(_media.upstreamTail(clip).toUtf8(), hls);
        if (rest == QLatin1String("v0/key.bin")) {
            QFile key(_media.filePath(clip + "-enc", "key.bin"));
            // If the key can't be opened, control runs on past the other routes to the 404 at the
            // end of this block.
            if (key.open(QIODevice::ReadOnly))
                return DemoReply::text(key.readAll(), "application/octet-stream");
        }
        // Segments only for a player that kept the cookie the playlist set,
        // as a player reading the upstream playlist itself does: a playlist
        // cleaned and written elsewhere cannot play them.
        if (rest == QLatin1String("guarded/index.m3u8")) {
            DemoReply reply = DemoReply::text(_media.advertisedPlaylist(clip, mediaOrigin()).toUtf8(), hls);
            // The path / makes the client send the cookie with the segment requests too.
            reply.headers.append({"Set-Cookie", "cz_pass=" + guardedPass(clip) + "; Path=/"});
            return reply;
        }
        // Has to follow the playlist route: the playlist's path also has four parts and would be
        // refused here before a client could get its cookie.
        if (parts.size() == 4 && parts[2] == QLatin1String("guarded")) {
            // Searches the whole header, so the pass is found among other cookies as well.
            if (!request.value("Cookie").contains("cz_pass=" + guardedPass(clip)))
                return DemoReply::text("forbidden", "text/plain", 403);
            QFile file(_media.filePath(clip, parts[3]));
            if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
                return DemoReply::text("not found", "text/plain", 404);
            return DemoReply::text(file.readAll(), contentTypeFor(parts[3]));
        }
        if (rest == QLatin1String("quality/master.m3u8"))
            return DemoReply::text(DemoMedia::qualityMaster().toUtf8(), hls);
        if (parts.size() == 5 && parts[2] == QLatin1String("quality")) {
            // Turns the quality's folder name into the clip that holds that copy; an empty result
            // means there is no such quality.
            const QString copy = DemoMedia::qualityClip(clip, parts[3]);
            if (parts[4] == QLatin1String("index.m3u8") && !copy.isEmpty())
                return DemoReply::text(_media.advertisedPlaylist(copy, mediaOrigin()).toUtf8(), hls);
            // An unknown quality opens no file: the name stays empty and the next check answers
            // 404.
            QFile file(copy.isEmpty() ? QString() : _media.filePath(copy, parts[4]));
            if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
                return DemoReply::text("not found", "text/plain", 404);
            return DemoReply::text(file.readAll(), contentTypeFor(parts[4]));
        }
        if (rest == QLatin1String("keyed/index.m3u8"))
            return DemoReply::text(_media.keyedUpstream(clip, mediaOrigin()).toUtf8(), hls);
        if (rest == QLatin1String("keyed/key1.bin") || rest == QLatin1String("keyed/key2.bin"))
            return DemoReply::text(DemoMedia::keyedKey(rest.endsWith(QLatin1String("1.bin")) ? 1 : 2), "application/octet-stream");
        // Both paths give the same advertising-free playlist, built on the host that was asked.
        if (rest == QLatin1String("v1/index.m3u8") || rest == QLatin1String("v2/index.m3u8"))
            return DemoReply::text(_media.cleanPlaylist(clip, endpoint.origin()).toUtf8(), hls);
        return DemoReply::text("not found", "text/plain", 404);
    }
    if (parts.size() == 3 && parts[0] == QLatin1String("ads") && parts[1] == QLatin1String("pack")) {
        const QString token = QString(parts[2]).remove(".js");
        // Just the two tokens handed out by configData() have a pack.
        if (token != QLatin1String("demo-main") && token != QLatin1String("demo-vertical"))
            return DemoReply::text("no such pack", "text/plain", 404);
        return DemoReply::text(adPack(token), "application/javascript; charset=utf-8");
    }
    if (parts.size() == 3 && parts[0] == QLatin1String("ads") && parts[1] == QLatin1String("img")) {
        const QString name = parts[2];
        // "a101.png" gives the mark a101. Its first letter then chooses the picture's shape, and
        // the file's suffix its format.
        const QString mark = name.section('.', 0, 0);
        const QByteArray format = name.endsWith(QLatin1String(".png")) ? "PNG" : "JPEG";
        const QString kind = mark.startsWith('a') ? "banner" : mark.startsWith('c') ? "poster" : "preroll";
        // Kept apart from the list in adPack(), so a new picture advertisement needs an entry in
        // both.
        const QMap<QString, QString> texts{{"a101", "澄舟会员 限时特惠"}, {"a102", "新片抢先看"}, {"a103", "已下线"},
                                           {"c111", "精选推荐"},         {"c112", "热播好剧"},   {"d101", "片头广告 · 澄舟"}};
        if (!texts.contains(mark))
            return DemoReply::text("not found", "text/plain", 404);
        DemoReply reply = DemoReply::text(_images.advert(kind, texts.value(mark), format),
                                          format == "PNG" ? "image/png" : "image/jpeg");
        reply.headers.append({"Cache-Control", cacheable});
        return reply;
    }
    // A request with another method passes on to the 404 at the end.
    if (path == QLatin1String("/watch/report/") && request.method() == QHttpServerRequest::Method::Post) {
        const QUrlQuery form = formQuery(request.body());
        QJsonObject fields;
        // A JSON object sorts its keys and keeps one value per key, so the sequence in which the
        // client sent its fields, repeats included, is kept separately.
        QJsonArray order;
        for (const auto &[key, value] : form.queryItems(QUrl::FullyDecoded)) {
            fields.insert(key, value);
            order.append(key);
        }
        record({{"kind", "report"}, {"host", endpoint.origin()}, {"fields", fields}, {"order", order}});
        // Success is code 200 in this body, where the catalogue and the click answer use 1.
        return DemoReply::json({{"code", 200}, {"msg", marked(QStringLiteral("收到反馈，将会尽快处理。"))}});
    }
    if (path == QLatin1String("/streaming/trackclick/")) {
        const QUrlQuery query = formQuery(request.url().query(QUrl::FullyEncoded).toLatin1());
        QJsonObject params;
        QJsonArray order;
        for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
            params.insert(key, value);
            order.append(key);
        }
        // Also keeps the X-Requested-With header, so a test can check how the client made the
        // call; it is empty if the header was missing.
        record({{"kind", "click"},
                {"host", endpoint.origin()},
                {"query", params},
                {"order", order},
                {"requestedWith", QString::fromUtf8(request.value("X-Requested-With"))}});
        return DemoReply::json({{"code", 1}});
    }
    if (path == QLatin1String("/release/")) {
        return DemoReply::text("<!doctype html><meta charset=utf-8><title>澄舟 发布页</title>"
                               "<h1>澄舟</h1><p>最新版本下载与更新说明（演示服务）。</p>",
                               "text/html; charset=utf-8");
    }
    return DemoReply::text("not found", "text/plain", 404);
}

// The target is compared as host:port text with the address of each listener. A stopped listener
// stays in the list, so stopping it twice gives the same answer, and no hook starts it again.
DemoReply DemoServer::control(const QHttpServerRequest &request)
{
    // Test hook: stop one listener ("127.0.0.1:18481") as if its node died.
    const QString target = request.query().queryItemValue("listener");
    for (DemoListener *listener : std::as_const(_listeners)) {
        const DemoEndpoint &e = listener->endpoint();
        if (QStringLiteral("%1:%2").arg(e.host).arg(e.port) == target) {
            listener->stop();
            return DemoReply::json({{"stopped", target}});
        }
    }
    return DemoReply::json({{"error", "no such listener"}}, 404);
}

DemoReply DemoServer::faultControl(const QHttpServerRequest &request)
{
    // Test hook: add a fault while the client is in the middle of a session
    // ("add=stall:127.0.0.1/api/provide/"), or take every fault away ("clear").
    const QUrlQuery query = request.query();
    // Wins over add when a query holds both. Faults given at start are removed along with those
    // added later.
    if (query.hasQueryItem(QStringLiteral("clear"))) {
        _faults.clear();
        return DemoReply::json({{"cleared", true}});
    }
    QString error;
    // Decoded first, so the text follows the same rules as a fault given at start. A missing add
    // is parsed as empty text and answered with 400 and the help.
    const auto fault = DemoFault::parse(query.queryItemValue(QStringLiteral("add"), QUrl::FullyDecoded), &error);
    if (!fault)
        return DemoReply::json({{"error", error}}, 400);
    // Works from the next request on, behind the faults already there; a request being answered
    // keeps the fault it was given.
    _faults.append(*fault);
    return DemoReply::json({{"added", query.queryItemValue(QStringLiteral("add"), QUrl::FullyDecoded)}});
}
