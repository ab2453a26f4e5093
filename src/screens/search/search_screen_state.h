#pragma once

#include "core/life_guard.h"
#include "models/ad_item.h"
#include "screens/search/all_sources_search.h"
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

// What is searched: the keyword, the source selected when the screen opened,
// the page (1..20) and the page size.
struct SearchQuery
{
    static constexpr int kPageSize = 55;
    static constexpr int kMaxPages = 20;
    static constexpr int kMaxTotal = 1100;

    QString keyword;
    QString sourceId;
    int page = 1;

    SearchQuery copyWith(int newPage, std::optional<QString> newKeyword = std::nullopt) const
    {
        return SearchQuery{newKeyword.value_or(keyword), sourceId, newPage};
    }
};

// State of the search screen: one keyword on the source selected when it
// opened, 55 results a page and at most 20 pages, the search field, the
// failure banner and the advertisements of the page; or, switched to all
// sources, the keyword on every source at once, grouped by source.
class SearchScreenState : public CatalogueServices, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString initialKeyword READ initialKeyword WRITE setInitialKeyword NOTIFY servicesChanged)

    Q_PROPERTY(PagedVideoList *list READ list CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString keyword READ keyword NOTIFY queryChanged)
    Q_PROPERTY(int page READ page NOTIFY queryChanged)
    Q_PROPERTY(QString headerText READ headerText NOTIFY headerChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool portraitSource READ portraitSource NOTIFY queryChanged)
    Q_PROPERTY(QVariantList bannerAds READ bannerAds NOTIFY bannerAdsChanged)
    // "当前来源" (false, the default) or "全部来源" (true).
    Q_PROPERTY(bool allSources READ allSources WRITE setAllSources NOTIFY scopeChanged)
    Q_PROPERTY(AllSourcesSearch *allSourcesSearch READ allSourcesSearch CONSTANT)

public:
    explicit SearchScreenState(QObject *parent = nullptr);
    ~SearchScreenState() override;

    QString initialKeyword() const { return _initialKeyword; }
    void setInitialKeyword(const QString &keyword);

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Takes the selected source, listens to the advertisements and searches
    // the initial keyword, when there is one.
    void start();

    PagedVideoList *list() { return &_list; }
    const SearchQuery &query() const { return _query; }
    QString searchText() const { return _searchText; }
    void setSearchText(const QString &text);
    QString keyword() const { return _query.keyword; }
    int page() const { return _query.page; }
    QString headerText() const;
    QString sourceName() const;
    bool loading() const { return _loading; }
    QString error() const { return _list.error(); }
    bool portraitSource() const;
    QVariantList bannerAds() const;
    const QList<AdItem> &posterAds() const { return _pageAds.posters(); }
    bool allSources() const { return _allSources; }
    void setAllSources(bool on);
    AllSourcesSearch *allSourcesSearch() { return &_all; }

    // Enter or the search button: a new keyword from page 1.
    Q_INVOKABLE bool submit();
    Q_INVOKABLE bool gotoPage(int page);
    // "重试": the page asked for last, again.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void openVideo(int index);
    // A result of the search across all sources: its own source's detail.
    Q_INVOKABLE void openGroupVideo(int group, int index);
    Q_INVOKABLE void openAd(const QString &group, int index, double width, double height);

signals:
    void searchTextChanged();
    void queryChanged();
    void headerChanged();
    void loadingChanged();
    void errorChanged();
    void bannerAdsChanged();
    void scopeChanged();
    void scrollToTopRequested();
    void detailRequested(const VideoSummary &video);

private:
    // The asynchronous operations and choices behind the invokables.
    QCoro::Task<> _load(std::optional<int> page = std::nullopt);
    void _selectPageAds(bool reset, qsizetype results);
    void setLoading(bool loading);
    void _onAdsChanged();
    QList<AdItem> gridAds() const;

    LifeGuard _life;
    QString _initialKeyword;
    bool _started = false;

    PagedVideoList _list;
    SearchQuery _query;
    QString _searchText;
    bool _loading = true;
    // Only the newest load ends the loading state.
    int _loadGeneration = 0;
    PageAds _pageAds{QStringLiteral("client://search")};
    AllSourcesSearch _all;
    bool _allSources = false;
};
