#pragma once

#include "core/life_guard.h"
#include "models/ad_item.h"
#include "widgets/catalogue_services.h"
#include "widgets/page_ads.h"
#include "widgets/paged_video_list.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <qcorotask.h>
#include <qqmlintegration.h>
#include <qqmlparserstatus.h>

class AdService;
class EndpointManager;
class StreamingApi;

// State of the filtered list: the videos of the selected source that share
// one area, class or year, page by page. A filter picked on a detail screen
// opened from here comes back and replaces the one listed, so the user moves
// from filter to filter on one screen.
class FilteredListState : public CatalogueServices, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString filterKind READ filterKind WRITE setFilterKind NOTIFY filterChanged)
    Q_PROPERTY(QString filterValue READ filterValue WRITE setFilterValue NOTIFY filterChanged)

    Q_PROPERTY(PagedVideoList *list READ list CONSTANT)
    Q_PROPERTY(QString kindLabel READ kindLabel NOTIFY filterChanged)
    Q_PROPERTY(QString title READ title NOTIFY filterChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY filterChanged)
    Q_PROPERTY(bool portraitSource READ portraitSource NOTIFY portraitChanged)
    Q_PROPERTY(QVariantList bannerAds READ bannerAds NOTIFY bannerAdsChanged)

public:
    explicit FilteredListState(QObject *parent = nullptr);
    ~FilteredListState() override;

    QString filterKind() const { return _filterKind; }
    void setFilterKind(const QString &kind);
    QString filterValue() const { return _filterValue; }
    void setFilterValue(const QString &value);

    void classBegin() override {}
    void componentComplete() override { start(); }
    void start();

    PagedVideoList *list() { return &_list; }
    QString kindLabel() const;
    QString title() const { return kindLabel() + QStringLiteral(" · ") + _filterValue; }
    QString heading() const { return kindLabel() + QStringLiteral("：") + _filterValue; }
    bool portraitSource() const;
    QVariantList bannerAds() const;
    const QList<AdItem> &posterAds() const { return _pageAds.posters(); }


    Q_INVOKABLE void load(int page) { _load(page); }
    // A filter handed back by a detail screen; an unusable one is ignored.
    Q_INVOKABLE bool applyFilterRequest(const QString &kind, const QString &value);
    Q_INVOKABLE void openVideo(int index);
    Q_INVOKABLE void openAd(const QString &group, int index, double width, double height);

signals:
    void filterChanged();
    void portraitChanged();
    void bannerAdsChanged();
    void scrollToTopRequested();
    void detailRequested(const VideoSummary &video);

private:
    // The asynchronous operations and choices behind the invokables.
    QCoro::Task<> _load(int page = 1);
    void _selectAds(bool reset, qsizetype videoCount);
    void _onAdsChanged();
    QList<AdItem> gridAds() const;

    LifeGuard _life;
    bool _started = false;

    QString _filterKind;
    QString _filterValue;
    PagedVideoList _list;
    PageAds _pageAds{QStringLiteral("client://filter")};
};
