/*
 * Keeps a pack of advertisements per token, in memory and on disk, and hands out random picks from
 * it. initialize() and sourceChanged() first show what the cache holds for the selected source,
 * then call refresh(), which reads the configuration and downloads a pack when the one at hand is
 * too old. A new pack passes through parsing, image download and commit to disk before it replaces
 * the items in memory, so a failure on the way leaves the earlier items in use. pick() reads only
 * memory and image files, while openAd() opens the target page and reports the click to the
 * current node.
 */
#include "services/ad_service.h"

#include "core/build_config.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "core/json_value.h"
#include "core/ordered_json.h"
#include "core/preferences_store.h"
#include "core/web_address.h"
#include "services/catalogue/endpoint_manager.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr timing::Ms kPackTimeout{12'000};
constexpr timing::Ms kImageTimeout{15'000};
constexpr timing::Ms kClickTimeout{4'000};
constexpr timing::Ms kRefreshInterval{3'600'000};
constexpr qint64 kPackMaxAgeMs = 3'600'000;
// 86,400,000 ms is 24 hours, measured from the image file's last modification.
constexpr qint64 kUnusedImageAgeMs = 86'400'000;
constexpr qint64 kMaxImageBytes = 10'485'760;

QString trimmedText(const QJsonObject &o, const char *key)
{
    return json::text(o, QLatin1String(key)).trimmed();
}

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString osName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

QueryItems clickQuery(const AdItem &item, const QString &slot, double width, double height)
{
    // The advertisement's own address goes out as ref, while url carries the slot. Sizes are
    // rounded to whole numbers, so a width of 299.5 is sent as 300.
    return QueryItems{
        {QStringLiteral("id"), QStringLiteral("800999")},
        {QStringLiteral("webpageName"), item.mark},
        {QStringLiteral("ref"), item.url},
        {QStringLiteral("url"), slot},
        {QStringLiteral("userAgent"), AdService::userAgent()},
        {QStringLiteral("width"), QString::number(std::llround(width))},
        {QStringLiteral("height"), QString::number(std::llround(height))},
        {QStringLiteral("rand"), QString::number(nowMicros())},
    };
}

HttpOptions clickOptions()
{
    HttpOptions options = HttpOptions::within(kClickTimeout);
    options.headers.append(qMakePair(QByteArray("X-Requested-With"), QByteArray("XMLHttpRequest")));
    return options;
}

} // namespace

// ---- AdItem --------------------------------------------------------------------

qint64 AdItem::_toInt(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = std::trunc(value.toDouble());
        // Fractions are cut off first, so 12.9 becomes 12. Casting a double outside the range of
        // qint64 is undefined, hence 0 for magnitudes of 9e18 and above.
        return std::abs(d) < 9e18 ? static_cast<qint64>(d) : 0;
    }
    bool ok = false;
    // Numbers written as text are accepted too: " 250 " gives 250, while "12px" fails to parse and
    // gives 0.
    const qint64 parsed = json::textOf(value).trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

AdItem AdItem::fromJson(const QJsonObject &o)
{
    AdItem a;
    // Lower-cased because pick() compares marks with lower-case prefixes and exclusions; type is
    // lower-cased for the comparison with "text" in _prepareImages().
    a.mark = trimmedText(o, "mark").toLower();
    a.number = trimmedText(o, "number");
    a.pic = trimmedText(o, "pic");
    a.picHeight = _toInt(o.value(QStringLiteral("pic_height")));
    a.picWidth = _toInt(o.value(QStringLiteral("pic_width")));
    a.status = trimmedText(o, "status");
    a.title = trimmedText(o, "title");
    a.type = trimmedText(o, "type").toLower();
    a.url = trimmedText(o, "url");
    a.localPic = json::text(o, QStringLiteral("_local_pic"));
    return a;
}

bool AdItem::hasLocalImage() const
{
    // The disk is asked on each call, so an item whose file was deleted stops being offered as an
    // image and is downloaded again with the next pack.
    return !localPic.isEmpty() && QFileInfo::exists(localPic);
}

QByteArray AdItem::toJson() const
{
    // These keys must match those in fromJson(), which reads the same objects back from
    // current.json.
    return OrderedJsonObject()
        .add(QStringLiteral("mark"), mark)
        .add(QStringLiteral("number"), number)
        .add(QStringLiteral("pic"), pic)
        .add(QStringLiteral("pic_height"), picHeight)
        .add(QStringLiteral("pic_width"), picWidth)
        .add(QStringLiteral("status"), status)
        .add(QStringLiteral("title"), title)
        .add(QStringLiteral("type"), type)
        .add(QStringLiteral("url"), url)
        .add(QStringLiteral("_local_pic"), localPic)
        .toJson();
}

// ---- service --------------------------------------------------------------------

AdService::AdService(ConfigFetcher config, EndpointManager &endpointManager, QObject *parent)
    : QObject(parent)
    , _config(std::move(config))
    , _endpointManager(endpointManager)
    , _http(std::make_unique<HttpClient>())
    , _openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , _rename([](const QString &from, const QString &to) { return QFile::rename(from, to); })
{
}

// Defined here, where HttpClient is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
AdService::~AdService() = default;

void AdService::setDataDirectory(const QString &applicationData)
{
    _dataDir = applicationData;
    // Drops the remembered path so that the next _rootDir() call builds it from the new directory.
    _root.reset();
}

QString AdService::_rootDir()
{
    if (!_root) {
        const QString base = _dataDir.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            : _dataDir;
        _root = QDir(base).filePath(QStringLiteral("ads"));
    }
    // Run on each call, not just the first, so the directory is there again even if it was removed
    // in between.
    QDir().mkpath(*_root);
    return *_root;
}

QString AdService::_tokenDir(const QString &token)
{
    // The token becomes a directory name, so every character outside this set turns into an
    // underscore: "ab/c:1" becomes "ab_c_1".
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    QString name = token;
    name.replace(unsafe, QStringLiteral("_"));
    // "." and ".." would name the root or its parent.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString dir = QDir(_rootDir()).filePath(name);
    QDir().mkpath(QDir(dir).filePath(QStringLiteral("images")));
    QDir().mkpath(QDir(dir).filePath(QStringLiteral("staging")));
    return dir;
}

std::optional<QString> AdService::_selectedSource() const
{
    const auto &id = _endpointManager.selectedSourceId();
    // An empty id counts as no source, which keeps tokens from being stored under the bare key
    // prefix.
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

void AdService::initialize()
{
    // The cache is loaded before the network is used, so earlier advertisements can be shown while
    // refresh() is still waiting.
    _loadRememberedTokenForSource();
    // The timer is created once; calling initialize() again reloads and refreshes without adding a
    // second timer.
    if (!_hourly) {
        _hourly = new QTimer(this);
        _hourly->setInterval(timing::scaled(kRefreshInterval));
        connect(_hourly, &QTimer::timeout, this, [this] { refresh(); });
        _hourly->start();
    }
    refresh();
}

void AdService::sourceChanged()
{
    // The old source's items must go first, because the load below changes nothing when the new
    // source has no remembered token.
    _items.clear();
    _currentToken.reset();
    _fetchedAt.reset();
    _loadRememberedTokenForSource();
    emit changed();
    refresh();
}

void AdService::_loadRememberedTokenForSource()
{
    const auto source = _selectedSource();
    if (!source)
        return;
    const QString token =
        _endpointManager.preferences().getString(prefkeys::adSourceTokenPrefix + *source).value_or(QString()).trimmed();
    if (!token.isEmpty())
        _loadTokenCache(token);
}

void AdService::_loadTokenCache(const QString &token)
{
    try {
        QFile file(QDir(_tokenDir(token)).filePath(QStringLiteral("current.json")));
        if (!file.exists()) {
            _currentToken = token;
            return;
        }
        if (!file.open(QIODevice::ReadOnly))
            throw StateError(file.errorString());
        const auto object = json::parseObject(file.readAll());
        if (!object)
            throw FormatError(QStringLiteral("damaged current.json"));
        // Items are gathered in a local list and the timestamp is read before any member changes,
        // so an exception while parsing cannot leave a half-loaded list.
        QList<AdItem> loaded;
        for (const QJsonValue &v : json::arrayOrEmpty(*object, QStringLiteral("items"))) {
            if (!v.isObject())
                continue;
            AdItem item = AdItem::fromJson(v.toObject());
            // Disabled items stay in the file but are not kept in memory.
            if (item.enabled())
                loaded << item;
        }
        const auto fetched = json::optionalInteger(*object, QStringLiteral("fetched_at_ms"));
        _items = loaded;
        _currentToken = token;
        _fetchedAt = fetched;
        emit changed();
    } catch (...) {
        _items.clear();
        _currentToken = token;
    }
}

bool AdService::_validHttpUrl(const QString &text)
{
    return web::parse(text).has_value();
}

QList<AdItem> AdService::_parsePackJson(const QString &text)
{
    // The pack is script text that is searched, not run. From var packJson = [{"mark":"A101"}];
    // the part between the first "[" after the word and the last "]" is parsed as JSON, giving one
    // item with mark "a101". Text that does not fit gives an empty list, which refresh() treats as
    // no new pack.
    const qsizetype word = text.indexOf(QLatin1String("packJson"));
    if (word < 0)
        return {};
    const qsizetype open = text.indexOf(QLatin1Char('['), word);
    const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
    if (open < 0 || close < 0 || open >= close)
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QList<AdItem> out;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject())
            continue;
        AdItem item = AdItem::fromJson(v.toObject());
        if (!item.mark.isEmpty())
            out << item;
    }
    return out;
}

QString AdService::_imageExtension(const QString &contentType, const QString &address)
{
    // Expects a lower-case type without parameters, as _downloadImage() prepares it. The type
    // decides before the address does.
    if (contentType == QLatin1String("image/png"))
        return QStringLiteral(".png");
    if (contentType == QLatin1String("image/gif"))
        return QStringLiteral(".gif");
    if (contentType == QLatin1String("image/webp"))
        return QStringLiteral(".webp");
    if (contentType == QLatin1String("image/jpeg"))
        return QStringLiteral(".jpg");
    // Only the path is examined, so a query does not hide the ending: "/x/a.JPEG?v=2" gives
    // ".jpg". With no known type or ending the result is ".img".
    const QString path = QUrl(address).path().toLower();
    for (const char *ending : {".png", ".gif", ".webp", ".jpg", ".jpeg"}) {
        if (path.endsWith(QLatin1String(ending)))
            return QLatin1String(ending) == QLatin1String(".jpeg") ? QStringLiteral(".jpg") : QString::fromLatin1(ending);
    }
    return QStringLiteral(".img");
}

QString AdService::_imageFileName(const QString &pic, const QString &extension)
{
    // 64-bit FNV-1a over the UTF-8 bytes of the address. The same address and extension give the
    // same name in every run, which lets a stored file be found again.
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : pic.toUtf8()) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    const qint64 signedHash = static_cast<qint64>(hash);
    // The signed value in hexadecimal, as the cache on disk has always named it.
    const quint64 magnitude = signedHash < 0 ? (~hash + 1) : hash;
    QString text = (signedHash < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude, 16);
    // Zeros fill the left side up to 16 characters, in front of a minus sign as well. A hash of
    // 0xffffffffffffff00 is -256 when signed, so its text "-100" becomes "000000000000-100".
    return text.rightJustified(16, QLatin1Char('0')) + extension;
}

bool AdService::_inRange(const QString &mark, const QString &prefix, int low, int high)
{
    if (!mark.startsWith(prefix))
        return false;
    bool ok = false;
    // The whole rest of the mark must be a number: with prefix "a", "a101" gives 101 and "a1x" is
    // refused. An empty prefix matches every mark, so "905" is read as 905. Both bounds are
    // included.
    const int n = mark.mid(prefix.size()).toInt(&ok);
    return ok && n >= low && n <= high;
}

// The arguments are taken by value because the coroutine suspends, and references to the caller's
// objects might not last until it resumes.
QCoro::Task<QString> AdService::_downloadImage(QString token, AdItem ad)
{
    if (!_validHttpUrl(ad.pic))
        throw StateError(QStringLiteral("invalid image address"));
    const HttpResponse response = co_await _http->get(QUrl(ad.pic), HttpOptions::within(kImageTimeout));
    if (!response.isSuccess())
        throw StateError(QStringLiteral("image HTTP %1").arg(response.status));
    // A body of exactly 10,485,760 bytes is still accepted; an empty one is refused.
    if (response.body.isEmpty() || response.body.size() > kMaxImageBytes)
        throw StateError(QStringLiteral("image size %1").arg(response.body.size()));
    // Parameters are cut off, so "Image/PNG; q=1" becomes "image/png". A missing type is let
    // through, and the extension then comes from the address.
    const QString type = QString::fromLatin1(response.header("Content-Type")).section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    static const QStringList accepted{"image/jpeg", "image/png", "image/gif", "image/webp"};
    if (!type.isEmpty() && !accepted.contains(type))
        throw StateError(QStringLiteral("image type ") + type);

    const QString name = _imageFileName(ad.pic, _imageExtension(type, ad.pic));
    const QString dir = _tokenDir(token);
    const QString target = QDir(dir).filePath(QStringLiteral("images/") + name);
    if (QFileInfo::exists(target))
        co_return target;
    // Written to staging first and renamed afterwards, so a partly written file never sits under
    // its final name in images, where the check above would take it for a finished one.
    const QString part = QDir(dir).filePath(QStringLiteral("staging/") + name + QStringLiteral(".part"));
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StateError(file.errorString());
    file.write(response.body);
    file.flush();
    file.close();
    // The write calls are not checked one by one; comparing the size on disk with the body catches
    // a short write, for instance on a full disk.
    if (QFileInfo(part).size() != response.body.size()) {
        QFile::remove(part);
        throw StateError(QStringLiteral("short image write"));
    }
    if (!_rename(part, target)) {
        QFile::remove(part);
        throw StateError(QStringLiteral("cannot move image into place"));
    }
    co_return target;
}

QCoro::Task<QList<AdItem>> AdService::_prepareImages(QString token, QList<AdItem> ads)
{
    // Items in memory by mark, for reusing their images. If a mark occurs twice, the later item
    // replaces the earlier one here.
    QHash<QString, AdItem> current;
    for (const AdItem &item : std::as_const(_items))
        current.insert(item.mark, item);
    QList<AdItem> prepared;
    for (AdItem ad : ads) {
        // Each branch sets localPic, so a path that came in with the downloaded pack is never
        // used. Items that are disabled, of type text or without a picture get none.
        if (!ad.enabled() || ad.type == QLatin1String("text") || ad.pic.isEmpty()) {
            ad.localPic.clear();
        } else if (const auto it = current.constFind(ad.mark);
                   it != current.constEnd() && it->pic == ad.pic && it->hasLocalImage()) {
            ad.localPic = it->localPic;
        } else {
            // Downloads run one after another. An exception leaves this function, so a single
            // failed image rejects the whole new pack and refresh() keeps the old one.
            ad.localPic = co_await _downloadImage(token, ad);
        }
        prepared << ad;
    }
    co_return prepared;
}

void AdService::_commit(const QString &token, const QString &packUrl, const QList<AdItem> &ads)
{
    const QDir dir(_tokenDir(token));
    const QString current = dir.filePath(QStringLiteral("current.json"));
    const QString tmp = current + QStringLiteral(".tmp");
    const QString bak = current + QStringLiteral(".bak");

    QList<QByteArray> items;
    for (const AdItem &ad : ads)
        items << ad.toJson();
    const QByteArray json = OrderedJsonObject()
                                .add(QStringLiteral("token"), token)
                                .add(QStringLiteral("ads_url"), packUrl)
                                .add(QStringLiteral("fetched_at_ms"), _clock())
                                .addRaw(QStringLiteral("items"), OrderedJsonObject::array(items))
                                .toJson();
    // The new pack is written completely to the side before current.json is touched, so a failed
    // write leaves the old pack as it was.
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size() || !file.flush())
        throw StateError(QStringLiteral("cannot write ") + QDir::toNativeSeparators(tmp));
    file.close();

    try {
        // QFile::rename does not overwrite an existing file. An old backup must therefore go
        // before current.json can take its name, and current.json must move away before the new
        // file can take its place.
        if (QFileInfo::exists(bak) && !QFile::remove(bak))
            throw StateError(QStringLiteral("cannot remove old backup"));
        if (QFileInfo::exists(current) && !_rename(current, bak))
            throw StateError(QStringLiteral("cannot back up current pack"));
        if (!_rename(tmp, current))
            throw StateError(QStringLiteral("cannot put new pack in place"));
        if (QFileInfo::exists(bak) && !QFile::remove(bak))
            throw StateError(QStringLiteral("cannot remove backup"));
    } catch (...) {
        // Puts the backup back only when current.json is missing, as happens when the old pack was
        // moved away but the new one could not be moved in. The exception still goes on to
        // refresh(), which then leaves the items in memory alone.
        if (!QFileInfo::exists(current) && QFileInfo::exists(bak))
            _rename(bak, current);
        throw;
    }
}

void AdService::_cleanupUnusedImages(const QString &token, const QList<AdItem> &ads)
{
    try {
        QSet<QString> used;
        // Disabled items have an empty localPic, so their earlier images count as unused.
        for (const AdItem &ad : ads)
            used.insert(ad.localPic);
        const QDir images(QDir(_tokenDir(token)).filePath(QStringLiteral("images")));
        const qint64 now = _clock();
        for (const QFileInfo &info : images.entryInfoList(QDir::Files)) {
            if (used.contains(info.filePath()))
                continue;
            // An unused image stays until it is a full day old: one last modified 23 hours ago is
            // kept, one of 24 hours is removed.
            if (now - info.lastModified().toMSecsSinceEpoch() >= kUnusedImageAgeMs)
                QFile::remove(info.filePath());
        }
    } catch (...) {
    }
}

QCoro::Task<> AdService::refresh()
{
    // A second call while one is running returns at once and does not wait for the first. The flag
    // is needed because the function suspends several times, and the timer or a source change can
    // call it in between.
    if (_refreshing)
        co_return;
    _refreshing = true;
    try {
        const QJsonObject config = co_await _config();
        const QString token = json::text(config, QStringLiteral("ads_token")).trimmed();
        QString packUrl = json::text(config, QStringLiteral("ads_url")).trimmed();
        const QString cdn = json::text(config, QStringLiteral("ads_cdn_url")).trimmed();
        // Without a pack address one is built from the CDN base and the token: base "host/ads//"
        // and token "t1" give "host/ads/t1.js".
        if (packUrl.isEmpty() && !token.isEmpty() && !cdn.isEmpty()) {
            QString base = cdn;
            while (base.endsWith(QLatin1Char('/')))
                base.chop(1);
            packUrl = base + QLatin1Char('/') + token + QStringLiteral(".js");
        }
        if (!token.isEmpty() && _validHttpUrl(packUrl)) {
            // Remembered before the download, so the next start can find this source's cache even
            // when the network fails.
            if (const auto source = _selectedSource())
                _endpointManager.preferences().setString(prefkeys::adSourceTokenPrefix + *source, token);
            // A token other than the current one gets its own cache loaded first; if the pack
            // stored there is recent enough, no download follows.
            if (_currentToken != token)
                _loadTokenCache(token);
            _currentToken = token;
            // A pack fetched 3,599,999 ms ago is still used; from 3,600,000 ms on, or with no
            // known time, it is downloaded again.
            if (!(_fetchedAt && _clock() - *_fetchedAt < kPackMaxAgeMs)) {
                const HttpResponse response = co_await _http->get(QUrl(packUrl), HttpOptions::within(kPackTimeout));
                if (response.isSuccess()) {
                    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
                    const QString text = utf8.decode(response.body);
                    // One malformed UTF-8 sequence discards the whole pack instead of letting
                    // damaged text through.
                    const QList<AdItem> ads = utf8.hasError() ? QList<AdItem>{} : _parsePackJson(text);
                    if (!ads.isEmpty()) {
                        // The order matters: images first, then the commit, then memory. The
                        // stored pack thus names only images already on disk, and an exception in
                        // either step skips the assignment below.
                        const QList<AdItem> prepared = co_await _prepareImages(token, ads);
                        _commit(token, packUrl, prepared);
                        // The file keeps all prepared items, while memory gets only the enabled
                        // ones, just as when the cache is loaded.
                        QList<AdItem> enabled;
                        for (const AdItem &ad : prepared) {
                            if (ad.enabled())
                                enabled << ad;
                        }
                        _items = enabled;
                        _fetchedAt = _clock();
                        emit changed();
                        // Runs after the new items are in place, since it may delete images that
                        // only the previous pack used.
                        _cleanupUnusedImages(token, prepared);
                    }
                }
            }
        }
    } catch (...) {
        // What was in memory and on disk stays.
    }
    // Reached after failures too, because the handler above swallows every exception; a flag left
    // set would block all later refreshes.
    _refreshing = false;
}

QList<AdItem> AdService::pick(AdGroup group, int count, const QStringList &excludeMarks)
{
    if (count < 1)
        return {};
    QStringList excluded;
    // Item marks are stored in lower case, so the exclusions are matched regardless of how the
    // caller writes them.
    for (const QString &m : excludeMarks)
        excluded << m.toLower();
    QList<AdItem> fitting;
    for (const AdItem &ad : std::as_const(_items)) {
        if (!ad.enabled() || excluded.contains(ad.mark))
            continue;
        bool fits = false;
        switch (group) {
        case AdGroup::banner: fits = _inRange(ad.mark, QStringLiteral("a"), 101, 115) && ad.hasLocalImage(); break;
        case AdGroup::poster: fits = _inRange(ad.mark, QStringLiteral("c"), 111, 115) && ad.hasLocalImage(); break;
        case AdGroup::preroll: fits = _inRange(ad.mark, QStringLiteral("d"), 101, 110) && ad.hasLocalImage(); break;
        // Text marks are bare numbers from 901 to 950 and need no image; the other groups require
        // a letter prefix and a local file.
        case AdGroup::text: fits = _inRange(ad.mark, QString(), 901, 950); break;
        }
        if (fits)
            fitting << ad;
    }
    // Shuffling first makes the leading entries a random choice without taking a list entry twice.
    // With five fitting items and a count of three, three come back; with two fitting items, both
    // do.
    std::shuffle(fitting.begin(), fitting.end(), *QRandomGenerator::global());
    return fitting.mid(0, count);
}

QString AdService::userAgent()
{
    return osName() + QStringLiteral(" | ") + QSysInfo::prettyProductName() + QStringLiteral(" | StreamingClient/")
        + BuildConfig::appVersion();
}

QCoro::Task<> AdService::_trackClick(AdItem item, QString slot, double width, double height)
{
    try {
        QString base;
        // A node already chosen is used as it is; resolving one is needed only when there is none.
        if (const auto &current = _endpointManager.currentNodeUrl())
            base = *current;
        else
            base = co_await _endpointManager.resolve();
        const QUrl node(base);
        QUrl target;
        // Only scheme, host and port are taken from the node, so a path or query in its address
        // does not end up in the report.
        target.setScheme(node.scheme());
        target.setHost(node.host());
        // QUrl gives -1 when the address names no port.
        if (node.port() != -1)
            target.setPort(node.port());
        target.setPath(QStringLiteral("/streaming/trackclick/"));
        co_await _http->get(withQuery(target, clickQuery(item, slot, width, height)), clickOptions());
    } catch (...) {
        // A lost click report is not worth bothering anyone.
    }
}

void AdService::openAd(const AdItem &item, const QString &slot, double width, double height)
{
    const auto url = web::parse(item.url);
    // An item whose address does not parse is neither reported nor opened.
    if (!url)
        return;
    // The report is not awaited, so the page opens without waiting for the server's answer.
    _trackClick(item, slot, width, height);
    _openUrl(*url);
}

void AdService::clearCache()
{
    _items.clear();
    _currentToken.reset();
    _fetchedAt.reset();
    // Signalled before the files are deleted, so listeners can let go of the items while their
    // images still exist. Tokens remembered in the preferences are not removed.
    emit changed();
    const QString root = _rootDir();
    QDir(root).removeRecursively();
    // Recreated empty, ready for the next download.
    QDir().mkpath(root);
}
