#include "services/sync/webdav_folder.h"

#include "core/errors.h"
#include "core/timing.h"

#include <QHostAddress>
#include <QRandomGenerator>

SyncFailure::SyncFailure(Kind kind, int status, QString detail)
    : _kind(kind)
    , _status(status)
    , _detail(std::move(detail))
{
}

QString SyncFailure::message() const
{
    switch (_kind) {
    case Kind::Unreachable:
        return QStringLiteral("连不上同步服务器，稍后会自动再试");
    case Kind::TimedOut:
        return QStringLiteral("同步服务器没有及时回应，稍后会自动再试");
    case Kind::Unauthorized:
        return QStringLiteral("同步服务器不认这个用户名或密码，请检查后重新保存");
    case Kind::Forbidden:
        return QStringLiteral("同步服务器不允许这个账号读写，请检查账号的权限后重新保存");
    case Kind::Full:
        return QStringLiteral("同步服务器的空间已满，腾出空间后会自动再试");
    case Kind::LaterFormat:
        return QStringLiteral("服务器上的资料是更新版本的澄舟写的，请先升级本程序");
    case Kind::TooLarge:
        return QStringLiteral("同步服务器上的资料文件太大（超过 4 MB），无法同步");
    case Kind::Server:
        break;
    }
    return QStringLiteral("同步服务器出错（HTTP %1），稍后会自动再试").arg(_status);
}

namespace {

HttpOptions optionsWith(HeaderList headers)
{
    HttpOptions options = HttpOptions::within(timing::syncRequestTimeout);
    options.followRedirects = false;
    options.headers = std::move(headers);
    return options;
}

HeaderList putHeaders()
{
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")}};
}

HeaderList moveHeaders(const QUrl &destination, bool overwrite)
{
    return {{QByteArrayLiteral("Destination"), destination.toEncoded()},
            {QByteArrayLiteral("Overwrite"), overwrite ? QByteArrayLiteral("T") : QByteArrayLiteral("F")}};
}

// What a status that is not the one asked for means for the sync.
[[noreturn]] void fail(const HttpResponse &response)
{
    using Kind = SyncFailure::Kind;
    const int status = response.status;
    const Kind kind = status == 401 ? Kind::Unauthorized
                      : status == 403 ? Kind::Forbidden
                      : status == 507 ? Kind::Full
                                      : Kind::Server;
    throw SyncFailure(kind, status, QStringLiteral("HTTP %1").arg(status));
}

bool onLocalNetwork(const QString &host)
{
    const QHostAddress address(host);
    if (address.isNull()) {
        // A name: the machine itself, or one the local network resolves.
        return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || !host.contains(QLatin1Char('.'))
               || host.endsWith(QLatin1String(".local"), Qt::CaseInsensitive)
               || host.endsWith(QLatin1String(".lan"), Qt::CaseInsensitive);
    }
    if (address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast())
        return true;
    for (const char *subnet : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "100.64.0.0/10"}) {
        if (address.isInSubnet(QHostAddress::parseSubnet(QLatin1String(subnet))))
            return true;
    }
    return false;
}

} // namespace

WebDavFolder::WebDavFolder(HttpClient &http, QUrl address, QString user, QString password)
    : _http(http)
{
    address.setUserInfo(QString());
    address.setQuery(QString());
    address.setFragment(QString());
    QByteArray encoded = address.toEncoded();
    if (!encoded.endsWith('/'))
        encoded += '/';
    _folder = QUrl::fromEncoded(encoded + "chengzhou/", QUrl::StrictMode);
    if (!user.isEmpty() || !password.isEmpty())
        _authorization = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

QString WebDavFolder::forLog(const QUrl &address)
{
    return address.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

bool WebDavFolder::sendsPasswordInClear(const QUrl &address)
{
    return address.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
           && !onLocalNetwork(address.host());
}

QUrl WebDavFolder::fileUrl(const QString &name) const
{
    return QUrl::fromEncoded(_folder.toEncoded() + name.toUtf8().toPercentEncoding(), QUrl::StrictMode);
}

QCoro::Task<HttpResponse> WebDavFolder::send(QByteArray method, QUrl url, QByteArray body, HeaderList headers)
{
    if (!_authorization.isEmpty())
        headers.append(qMakePair(QByteArrayLiteral("Authorization"), _authorization));
    HttpOptions options = optionsWith(std::move(headers));
    try {
        co_return co_await _http.request(std::move(method), std::move(url), std::move(body), std::move(options));
    } catch (const TimeoutError &e) {
        throw SyncFailure(SyncFailure::Kind::TimedOut, 0, e.text());
    } catch (const TooLargeError &e) {
        // Said as what it is: the server answers, its document is past what
        // is read.
        throw SyncFailure(SyncFailure::Kind::TooLarge, 0, e.text());
    } catch (const StreamingError &e) {
        throw SyncFailure(SyncFailure::Kind::Unreachable, 0, e.text());
    }
}

QCoro::Task<DavFile> WebDavFolder::read(QString name)
{
    const QUrl url = fileUrl(name);
    const HttpResponse response = co_await send(QByteArrayLiteral("GET"), url, {}, {});
    DavFile file;
    if (response.status == 404 || response.status == 410)
        co_return file;
    if (response.status != 200)
        fail(response);
    file.found = true;
    file.body = response.body;
    file.etag = response.header("ETag");
    co_return file;
}

QCoro::Task<void> WebDavFolder::makeFolder()
{
    const QUrl url = _folder;
    const HttpResponse response = co_await send(QByteArrayLiteral("MKCOL"), url, {}, {});
    // 405: it is there already (made by another computer a moment ago).
    if (!response.isSuccess() && response.status != 405)
        fail(response);
}

QCoro::Task<void> WebDavFolder::dropPart(QUrl part)
{
    try {
        co_await send(QByteArrayLiteral("DELETE"), part, {}, {});
    } catch (const SyncFailure &) {
        // A part left behind is a stray file, not a loss.
    }
}

QCoro::Task<bool> WebDavFolder::replace(QString name, QByteArray body, DavFile expected)
{
    const QString partName = name + QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                                                    QLatin1Char('0'));
    const QUrl part = fileUrl(partName);
    const QUrl target = fileUrl(name);
    HttpResponse put = co_await send(QByteArrayLiteral("PUT"), part, body, putHeaders());
    // 423: locked by someone else's write at this moment.
    if (put.status == 423)
        co_return false;
    if (put.status == 404 || put.status == 409) {
        co_await makeFolder();
        put = co_await send(QByteArrayLiteral("PUT"), part, body, putHeaders());
    }
    if (!put.isSuccess())
        fail(put);

    // Servers differ in what they make of conditions on a MOVE (some refuse
    // any that is not a lock), so the file is compared just before the move;
    // what slips between the two is found by reading it back after.

    // Servers differ in what they make of conditions on a MOVE (some refuse
    // any that is not a lock), so the file is compared just before the move;
    // what slips between the two is found by reading it back after.
    const DavFile before = co_await read(name);
    if (before.found != expected.found || before.body != expected.body
        || (!expected.etag.isEmpty() && before.etag != expected.etag)) {
        co_await dropPart(part);
        co_return false;
    }
    const HttpResponse moved = co_await send(QByteArrayLiteral("MOVE"), part, {}, moveHeaders(target, expected.found));
    if (moved.status == 412 || moved.status == 423) {
        // Made by someone else since it was found missing, or being written.
        co_await dropPart(part);
        co_return false;
    }
    if (!moved.isSuccess()) {
        co_await dropPart(part);
        fail(moved);
    }
    const DavFile after = co_await read(name);
    co_return after.found && after.body == body;
}

QCoro::Task<bool> WebDavFolder::moveAside(QString name, QString asideName)
{
    const QUrl from = fileUrl(name);
    const QUrl to = fileUrl(asideName);
    const HttpResponse moved = co_await send(QByteArrayLiteral("MOVE"), from, {}, moveHeaders(to, false));
    if (moved.status == 404)
        co_return false;
    if (!moved.isSuccess())
        fail(moved);
    co_return true;
}
