#pragma once

#include "core/life_guard.h"
#include "core/timing.h"
#include "models/ad_item.h"
#include "services/ads/ad_click_report.h"
#include "services/ads/ad_pack_store.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class EndpointManager;
class HttpClient;
class UrlOpener;
class QTimer;

namespace prefkeys {
inline const QString adSourceTokenPrefix = QStringLiteral("streaming.ads.source_token.v1.");
} // namespace prefkeys

// The client's own advertisements: the configuration names a token and a
// pack; the pack and its images are downloaded into a cache directory of that
// token, committed with a backup of the previous pack, refreshed hourly and
// offered to the screens by group. Failures never reach the user.
class AdService : public QObject
{
    Q_OBJECT
public:
    using ConfigFetcher = std::function<QCoro::Task<QJsonObject>()>;
    using Renamer = AdPackStore::Renamer;

    AdService(ConfigFetcher config, EndpointManager &endpointManager, QObject *parent = nullptr);
    ~AdService() override;

    void initialize();
    QCoro::Task<> refresh();
    void sourceChanged();
    QList<AdItem> pick(AdGroup group, int count, const QStringList &excludeMarks = {});
    void openAd(const AdItem &item, const QString &slot, double width, double height);
    void clearCache();

    const QList<AdItem> &items() const { return _items; }
    const std::optional<QString> &currentToken() const { return _currentToken; }
    const std::optional<qint64> &fetchedAt() const { return _fetchedAt; }
    bool refreshing() const { return _refreshing; }

    // Set up by main or by tests before first use.
    void setDataDirectory(const QString &applicationData) { _store.setDataDirectory(applicationData); }
    void setClock(timing::Clock clock) { _clock = std::move(clock); }
    // Where advertisement pages open; nothing opens until one is set.
    void setOpener(UrlOpener *opener) { _opener = opener; }
    void setRenamer(Renamer renamer) { _store.setRenamer(std::move(renamer)); }

signals:
    void changed();

private:
    void _loadRememberedTokenForSource();
    void _loadTokenCache(const QString &token);
    QCoro::Task<QList<AdItem>> _prepareImages(QString token, QList<AdItem> ads);
    QCoro::Task<QString> _downloadImage(QString token, AdItem ad);
    std::optional<QString> _selectedSource() const;
    static QList<AdItem> _parsePackJson(const QString &text);

    LifeGuard _life;
    ConfigFetcher _config;
    EndpointManager &_endpointManager;
    std::unique_ptr<HttpClient> _http;
    AdPackStore _store;
    AdClickReport _clicks;
    QList<AdItem> _items;
    std::optional<QString> _currentToken;
    std::optional<qint64> _fetchedAt;
    QTimer *_hourly = nullptr;
    bool _refreshing = false;
    bool _refreshAgain = false;
    timing::Clock _clock = timing::systemClock();
    UrlOpener *_opener = nullptr;
};
