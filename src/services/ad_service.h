#pragma once

#include "core/timing.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class EndpointManager;
class HttpClient;
class QTimer;

enum class AdGroup { banner, poster, preroll, text };

// One advertisement of the pack.
struct AdItem
{
    QString mark;
    QString number;
    QString pic;
    qint64 picHeight = 0;
    qint64 picWidth = 0;
    QString status;
    QString title;
    QString type;
    QString url;
    QString localPic; // downloaded image file; "" when there is none

    static AdItem fromJson(const QJsonObject &object);
    static qint64 _toInt(const QJsonValue &value);
    bool enabled() const { return status == QLatin1String("1"); }
    bool hasLocalImage() const;
    QByteArray toJson() const;
};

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
    using UrlOpener = std::function<void(const QUrl &)>;
    using Renamer = std::function<bool(const QString &from, const QString &to)>;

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
    void setDataDirectory(const QString &applicationData);
    void setClock(timing::Clock clock) { _clock = std::move(clock); }
    void setUrlOpener(UrlOpener opener) { _openUrl = std::move(opener); }
    void setRenamer(Renamer renamer) { _rename = std::move(renamer); }

    QString _rootDir();
    QString _tokenDir(const QString &token);
    static QList<AdItem> _parsePackJson(const QString &text);
    static QString _imageExtension(const QString &contentType, const QString &address);
    static QString _imageFileName(const QString &pic, const QString &extension);
    static bool _validHttpUrl(const QString &text);
    static bool _inRange(const QString &mark, const QString &prefix, int low, int high);
    void _commit(const QString &token, const QString &packUrl, const QList<AdItem> &ads);
    void _cleanupUnusedImages(const QString &token, const QList<AdItem> &ads);
    QCoro::Task<> _trackClick(AdItem item, QString slot, double width, double height);
    static QString userAgent();

signals:
    void changed();

private:
    void _loadRememberedTokenForSource();
    void _loadTokenCache(const QString &token);
    QCoro::Task<QList<AdItem>> _prepareImages(QString token, QList<AdItem> ads);
    QCoro::Task<QString> _downloadImage(QString token, AdItem ad);
    std::optional<QString> _selectedSource() const;

    ConfigFetcher _config;
    EndpointManager &_endpointManager;
    std::unique_ptr<HttpClient> _http;
    QList<AdItem> _items;
    std::optional<QString> _currentToken;
    std::optional<qint64> _fetchedAt;
    QTimer *_hourly = nullptr;
    bool _refreshing = false;
    QString _dataDir;
    std::optional<QString> _root;
    timing::Clock _clock = timing::systemClock();
    UrlOpener _openUrl;
    Renamer _rename;
};
