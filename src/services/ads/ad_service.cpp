/*
 * Keeps the selected source's advertisements in memory, filled from the disk cache first and then
 * from the network. refresh() asks for the configuration, settles token and pack address, and
 * downloads a pack only when the cached one is too old. Images are fetched before the pack is
 * committed, and the items in memory are replaced after that. One refresh runs at a time, and each
 * of its waits is followed by a check that the object still lives and the source is still the
 * same. The changed() signal tells listeners to read the items again.
 */
#include "services/ads/ad_service.h"

#include "core/url_opener.h"

#include "core/errors.h"
#include "core/http_client.h"
#include "core/json_value.h"
#include "core/preferences_store.h"
#include "core/web_address.h"
#include "services/ads/ad_slot_picking.h"
#include "services/catalogue/endpoint_manager.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTimer>

namespace {


bool validHttpUrl(const QString &text)
{
    return web::parse(text).has_value();
}

} // namespace

// _clicks keeps a reference to the client, so _http must stay declared before it in the class.
AdService::AdService(ConfigFetcher config, EndpointManager &endpointManager, QObject *parent)
    : QObject(parent)
    , _config(std::move(config))
    , _endpointManager(endpointManager)
    , _http(std::make_unique<HttpClient>())
    , _clicks(endpointManager, *_http)
{
}

AdService::~AdService()
{
    _life.end();
}

std::optional<QString> AdService::_selectedSource() const
{
    const auto &id = _endpointManager.selectedSourceId();
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

void AdService::initialize()
{
    // The remembered token comes first, so ads from disk are there before the configuration
    // arrives. The timer is made once; a second call only reloads and refreshes.
    _loadRememberedTokenForSource();
    if (!_hourly) {
        _hourly = new QTimer(this);
        _hourly->setInterval(timing::scaled(timing::adRefreshInterval));
        connect(_hourly, &QTimer::timeout, this, [this] { refresh(); });
        _hourly->start();
    }
    refresh();
}

void AdService::sourceChanged()
{
    // The old source's ads go before anything is loaded, so they cannot stay when the new source
    // has no remembered token. If a refresh is running, the call below only marks another run.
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
        const std::optional<AdPackStore::Pack> pack = _store.load(token);
        _currentToken = token;
        if (!pack) {
            // Nothing cached for this token: the previous token's pack must
            // neither show nor hold back the fetch with its age.
            _fetchedAt.reset();
            if (!_items.isEmpty()) {
                _items.clear();
                emit changed();
            }
            return;
        }
        _items = pack->items;
        _fetchedAt = pack->fetchedAt;
        emit changed();
    } catch (...) {
        _items.clear();
        _currentToken = token;
    }
}

QList<AdItem> AdService::_parsePackJson(const QString &text)
{
    const qsizetype word = text.indexOf(QLatin1String("packJson"));
    if (word < 0)
        return {};
    // Cuts out the array from the first bracket after the word to the last one in the text:
    // packJson = [{"id":1}]; leaves [{"id":1}]. A stray closing bracket further on would spoil the
    // parse and give an empty list, which refresh() takes as no new pack.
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
        // An ad without a mark fits no group, so it is dropped here.
        if (!item.mark.isEmpty())
            out << item;
    }
    return out;
}

QCoro::Task<QString> AdService::_downloadImage(QString token, AdItem ad)
{
    if (!validHttpUrl(ad.pic))
        throw StateError(QStringLiteral("invalid image address"));
    const HttpResponse response = co_await _http->get(QUrl(ad.pic), HttpOptions::within(timing::adImageTimeout, kMaxImageBytes));
    if (!response.isSuccess())
        throw StateError(QStringLiteral("image HTTP %1").arg(response.status));
    if (response.body.isEmpty() || response.body.size() > kMaxImageBytes)
        throw StateError(QStringLiteral("image size %1").arg(response.body.size()));
    // Parameters are cut off: "image/PNG; q=1" becomes "image/png". A missing type passes, and the
    // store then goes by the ending of the address.
    const QString type = QString::fromLatin1(response.header("Content-Type")).section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    static const QStringList accepted{"image/jpeg", "image/png", "image/gif", "image/webp"};
    if (!type.isEmpty() && !accepted.contains(type))
        throw StateError(QStringLiteral("image type ") + type);
    co_return _store.storeImage(token, ad.pic, type, response.body);
}

QCoro::Task<QList<AdItem>> AdService::_prepareImages(QString token, QList<AdItem> ads)
{
    // A copy by mark, taken before the first wait, so a later change of _items does not disturb
    // the loop.
    QHash<QString, AdItem> current;
    for (const AdItem &item : std::as_const(_items))
        current.insert(item.mark, item);
    QList<AdItem> prepared;
    for (AdItem ad : ads) {
        if (!ad.enabled() || ad.type == QLatin1String("text") || ad.pic.isEmpty()) {
            ad.localPic.clear();
        } else if (const auto it = current.constFind(ad.mark);
                   it != current.constEnd() && it->pic == ad.pic && it->hasLocalImage()) {
            ad.localPic = it->localPic;
        } else {
            // One failed download throws out of the whole preparation, so refresh() commits
            // nothing and the old pack stays.
            ad.localPic = co_await _downloadImage(token, ad);
        }
        prepared << ad;
    }
    co_return prepared;
}

QCoro::Task<> AdService::refresh()
{
    if (_refreshing) {
        // Asked again meanwhile (a source change, say): one more run follows.
        _refreshAgain = true;
        co_return;
    }
    _refreshing = true;
    const auto alive = _life.token();
    // The outcome belongs to the source selected when the refresh began; if
    // the user moves on meanwhile, it is dropped rather than filed under the
    // new source.
    const std::optional<QString> source = _selectedSource();
    // alive is tested first, because after the destructor _selectedSource() must not be called.
    // The throws below only jump to the shared ending.
    const auto current = [&] { return alive && _selectedSource() == source; };
    try {
        const QJsonObject config = co_await _config();
        if (!current())
            throw StateError(QStringLiteral("source changed"));
        const QString token = json::text(config, QStringLiteral("ads_token")).trimmed();
        QString packUrl = json::text(config, QStringLiteral("ads_url")).trimmed();
        const QString cdn = json::text(config, QStringLiteral("ads_cdn_url")).trimmed();
        if (packUrl.isEmpty() && !token.isEmpty() && !cdn.isEmpty()) {
            // With "host/ads//" and token "t1" this gives "host/ads/t1.js".
            QString base = cdn;
            while (base.endsWith(QLatin1Char('/')))
                base.chop(1);
            packUrl = base + QLatin1Char('/') + token + QStringLiteral(".js");
        }
        if (!token.isEmpty() && validHttpUrl(packUrl)) {
            if (source)
                _endpointManager.preferences().setString(prefkeys::adSourceTokenPrefix + *source, token);
            // Brings in this token's own cached pack, whose age then decides whether to download.
            if (_currentToken != token)
                _loadTokenCache(token);
            _currentToken = token;
            // A missing fetch time counts as too old; a pack younger than the limit ends the
            // refresh without a download.
            if (!(_fetchedAt && _clock() - *_fetchedAt < timing::adPackMaxAge.count())) {
                const HttpResponse response = co_await _http->get(QUrl(packUrl), HttpOptions::within(timing::adPackTimeout));
                if (!current())
                    throw StateError(QStringLiteral("source changed"));
                if (response.isSuccess()) {
                    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
                    const QString text = utf8.decode(response.body);
                    // The text is converted when it is assigned, so hasError() is only meaningful
                    // after that. Bad UTF-8 counts as an empty pack and changes nothing.
                    const QList<AdItem> ads = utf8.hasError() ? QList<AdItem>{} : _parsePackJson(text);
                    if (!ads.isEmpty()) {
                        const QList<AdItem> prepared = co_await _prepareImages(token, ads);
                        if (!current())
                            throw StateError(QStringLiteral("source changed"));
                        // The commit comes before the memory changes: if it throws, the old items
                        // stay on show. Disabled ads are written too, but not put in _items.
                        _store.commit(token, packUrl, prepared, _clock());
                        QList<AdItem> enabled;
                        for (const AdItem &ad : prepared) {
                            if (ad.enabled())
                                enabled << ad;
                        }
                        _items = enabled;
                        _fetchedAt = _clock();
                        emit changed();
                        _store.cleanupUnusedImages(token, prepared, _clock());
                    }
                }
            }
        }
    } catch (...) {
        // What was in memory and on disk stays.
    }
    if (!alive)
        co_return;
    // Must be false before the restart, or the new call would only set _refreshAgain and return.
    // The second run reads the selected source afresh.
    _refreshing = false;
    if (_refreshAgain) {
        _refreshAgain = false;
        refresh();
    }
}

QList<AdItem> AdService::pick(AdGroup group, int count, const QStringList &excludeMarks)
{
    return adslots::pick(_items, group, count, excludeMarks);
}

void AdService::openAd(const AdItem &item, const QString &slot, double width, double height)
{
    const auto url = web::parse(item.url);
    if (!url)
        return;
    // Not awaited, so a slow node does not delay the page. An ad with an unusable address is
    // neither reported nor opened.
    _clicks.send(item, slot, width, height);
    if (_opener)
        _opener->openUrl(*url);
}

void AdService::clearCache()
{
    // Token and time go too, so the next refresh() asks the emptied store and downloads the pack
    // again.
    _items.clear();
    _currentToken.reset();
    _fetchedAt.reset();
    emit changed();
    _store.clear();
}
