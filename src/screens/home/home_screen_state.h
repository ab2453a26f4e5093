/*
 * Gives the home screen's QML one object to read and call. Invokables start coroutines and return
 * at once, and the outcome comes back through properties and their signals. The loading flag and
 * error text combine this object's own state with that of _list, so a start-up step and a grid
 * load look alike to QML. The private setters keep each stored value and its signal together, and
 * code that changes a field should go through them.
 */
#pragma once

#include "core/life_guard.h"
#include "models/video.h"
#include "screens/home/navigation_state.h"
#include "screens/settings/settings_state.h"
#include "screens/settings/update_notice.h"
#include "services/ads/ad_service.h"
#include "widgets/page_ads.h"
#include "widgets/paged_video_list.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <qcorotask.h>
#include <qqmlintegration.h>
#include <qqmlparserstatus.h>

class EndpointManager;
class PreferencesStore;
class StreamingApi;
class UrlOpener;

// State of the home screen: start-up, the source bar and the catalogue (the
// index, or one category page by page). It owns the navigation, the settings
// and the update notice, and runs them in start-up order. The services arrive
// as required properties; the bootstrap starts once they are all set.
class HomeScreenState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(StreamingApi *api READ api WRITE setApi NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(EndpointManager *endpoints READ endpoints WRITE setEndpoints NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(AdService *ads READ ads WRITE setAds NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(PreferencesStore *preferences READ preferences WRITE setPreferences NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(UrlOpener *opener READ opener WRITE setOpener NOTIFY servicesChanged REQUIRED)

    Q_PROPERTY(NavigationState *navigation READ navigation CONSTANT)
    Q_PROPERTY(SettingsState *settings READ settings CONSTANT)
    Q_PROPERTY(UpdateNotice *updateNotice READ updateNotice CONSTANT)
    Q_PROPERTY(PagedVideoList *list READ list CONSTANT)

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool apiMismatch READ apiMismatch NOTIFY mismatchChanged)
    Q_PROPERTY(int clientApiVersion READ clientApiVersion NOTIFY mismatchChanged)
    Q_PROPERTY(int serverApiVersion READ serverApiVersion NOTIFY mismatchChanged)
    Q_PROPERTY(QString serverVersion READ serverVersion NOTIFY mismatchChanged)
    Q_PROPERTY(QString categoryName READ categoryName NOTIFY categoryNameChanged)
    Q_PROPERTY(QStringList categoryList READ categoryList NOTIFY categoriesChanged)
    Q_PROPERTY(int libraryGeneration READ libraryGeneration NOTIFY libraryGenerationChanged)
    Q_PROPERTY(QVariantList sources READ sources NOTIFY sourcesChanged)
    Q_PROPERTY(int sourceIndex READ sourceIndex NOTIFY selectionChanged)
    // What the source drop-down shows when it has no value of its own.
    Q_PROPERTY(QString sourcePlaceholder READ sourcePlaceholder NOTIFY sourcePlaceholderChanged)
    Q_PROPERTY(QString selectedSourceId READ selectedSourceId NOTIFY selectionChanged)
    Q_PROPERTY(bool portraitSource READ portraitSource NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList bannerAds READ bannerAds NOTIFY bannerAdsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchChanged)
    Q_PROPERTY(bool searchExpanded READ searchExpanded NOTIFY searchChanged)

public:
    // Connects the owned parts only; the services are still null here and are connected in
    // start().
    explicit HomeScreenState(QObject *parent = nullptr);
    ~HomeScreenState() override;

    StreamingApi *api() const { return _api; }
    void setApi(StreamingApi *api);
    EndpointManager *endpoints() const { return _endpoints; }
    void setEndpoints(EndpointManager *endpoints);
    AdService *ads() const { return _ads; }
    void setAds(AdService *ads);
    PreferencesStore *preferences() const { return _prefs; }
    void setPreferences(PreferencesStore *prefs);
    UrlOpener *opener() const { return _opener; }
    void setOpener(UrlOpener *opener);

    void classBegin() override {}
    // Starts the bootstrap once every service is there.
    void componentComplete() override { start(); }
    // Does nothing until every service is set, and runs its work once however often it is called.
    void start();

    NavigationState *navigation() { return &_navigation; }
    SettingsState *settings() { return &_settings; }
    UpdateNotice *updateNotice() { return &_notice; }
    PagedVideoList *list() { return &_list; }

    // Busy while either a start-up or source change runs or the grid loads, so clearing one flag
    // does not always end the busy state.
    bool loading() const { return _loading || _list.loading(); }
    // This object's error hides the list's; the list's shows only when there is none here.
    QString error() const { return _error ? *_error : _list.error(); }
    bool apiMismatch() const { return _mismatch.has_value(); }
    // 0 stands for no mismatch, so read it together with apiMismatch.
    int clientApiVersion() const { return _mismatch ? _mismatch->client : 0; }
    int serverApiVersion() const { return _mismatch ? int(_mismatch->server) : 0; }
    QString serverVersion() const { return _mismatch ? _mismatch->serverVersion : QString(); }
    // An empty name means that the index is shown; inCategory answers the same question without
    // comparing strings.
    QString categoryName() const { return _categoryName.value_or(QString()); }
    bool inCategory() const { return _categoryName.has_value(); }
    QStringList categoryList() const { return _categoryList; }
    int libraryGeneration() const { return _libraryGeneration; }
    QVariantList sources() const { return _sources; }
    int sourceIndex() const;
    QString sourcePlaceholder() const { return _sourcePlaceholder; }
    // "暂无数据源" only when there is no source to choose and none is coming;
    // a selection that is not among the sources leaves the box empty.
    static QString sourcePlaceholderFor(qsizetype sourceCount, bool loading);
    QString selectedSourceId() const;
    bool portraitSource() const;
    QVariantList bannerAds() const;
    // Only the selected posters; gridAds is what goes into the grid, as it also takes the shape of
    // the source's pictures into account.
    const QList<AdItem> &posterAds() const { return _pageAds.posters(); }
    QString searchText() const { return _searchText; }
    void setSearchText(const QString &text);
    bool searchExpanded() const { return _searchExpanded; }


    // The returned task is dropped here and below. A QCoro task starts running when called and
    // goes on without its handle, so the caller neither waits nor stops it.
    Q_INVOKABLE void bootstrap() { _bootstrap(); }
    Q_INVOKABLE void changeSource(const QString &id) { _changeSource(id); }
    Q_INVOKABLE void loadIndex() { _loadIndex(); }
    // Has an effect only inside a category and within its known pages.
    Q_INVOKABLE void gotoPage(int page) { _gotoPage(page); }
    Q_INVOKABLE void openCategory(const QString &name) { _openCategory(name); }
    Q_INVOKABLE void backToIndex();
    Q_INVOKABLE void logoClicked();
    // The index counts in the list shown now; one outside it is ignored.
    Q_INVOKABLE void openVideo(int index, int initialEpisode = 0);
    // For videos that come from the library and need not be in the grid, hence the whole video
    // instead of an index.
    Q_INVOKABLE void openLibraryVideo(const VideoSummary &video, int initialEpisode);
    // To be called when a detail screen goes away; it raises libraryGeneration so that library
    // views can catch up.
    Q_INVOKABLE void detailClosed();
    // Returns false, and opens nothing, while the screen is loading.
    Q_INVOKABLE bool openSearch();
    Q_INVOKABLE void searchFocusChanged(bool focused, double windowWidth);
    // hasFocus decides whether an expanded box stays open after its text is gone.
    Q_INVOKABLE void clearSearch(bool hasFocus);
    Q_INVOKABLE void openAd(const QString &group, int index, double width, double height);

signals:
    // Shared by the five service properties, each of which emits it at most once.
    void servicesChanged();
    void loadingChanged();
    void errorChanged();
    void mismatchChanged();
    void categoryNameChanged();
    void categoriesChanged();
    void libraryGenerationChanged();
    void sourcesChanged();
    // Also sent when the source list is rebuilt, since the same selection may then have another
    // index. portraitSource depends on it as well.
    void selectionChanged();
    void sourcePlaceholderChanged();
    void bannerAdsChanged();
    void searchChanged();
    // Sent after a category page has been put in the grid, not after the index.
    void scrollToTopRequested();

private:
    // The asynchronous operations; the invokables below start them.
    QCoro::Task<> _bootstrap();
    // The names and ids are taken by value: a coroutine goes on after its caller has returned, and
    // a reference could then point to a string that is gone.
    QCoro::Task<> _changeSource(QString id);
    QCoro::Task<> _loadIndex(bool resetLoading = true);
    // Never fails towards its caller; an error leaves an empty category list.
    QCoro::Task<> _reloadCategories();
    QCoro::Task<> _loadCategory(QString name, int page = 1);
    QCoro::Task<> _gotoPage(int page);
    QCoro::Task<> _openCategory(QString name);
    // Records a protocol mismatch itself, but lets other errors through, so callers still need a
    // catch.
    QCoro::Task<> _checkVersions();
    // With reset the banners are announced even if unchanged; the applied index and category pages
    // use it.
    void _selectPageAds(bool reset = false);
    // What the server and this client said about their protocol versions; serverVersion is empty
    // when the server did not name one.
    struct Mismatch
    {
        int client = 1;
        qint64 server = 0;
        QString serverVersion;
    };

    // All five are needed, as start() dereferences them without further checks.
    bool ready() const { return _api && _endpoints && _ads && _prefs && _opener; }
    void setLoading(bool loading);
    // The one place that emits loadingChanged, called for changes of either flag.
    void emitLoadingIfChanged();
    void setError(std::optional<QString> error);
    void setMismatch(std::optional<Mismatch> mismatch);
    void setCategoryName(std::optional<QString> name);
    void setCategoryList(QStringList names);
    void bumpLibraryGeneration();
    void rebuildSources();
    void updateSourcePlaceholder();
    void _onAdsChanged();
    QList<AdItem> gridAds() const;

    // Source of the tokens that coroutines hold across their waits; the destructor ends it.
    LifeGuard _life;
    // The services are set from outside, never deleted here, and null until their setter has run.
    StreamingApi *_api = nullptr;
    EndpointManager *_endpoints = nullptr;
    AdService *_ads = nullptr;
    PreferencesStore *_prefs = nullptr;
    UrlOpener *_opener = nullptr;
    // Guards the loading coroutines as well as start(): before it is true the service pointers may
    // be null.
    bool _started = false;

    NavigationState _navigation;
    // Must stay above _settings, which receives it in its initializer; members are built in the
    // order of declaration.
    UpdateNotice _notice;
    SettingsState _settings{_notice};
    PagedVideoList _list;

    // True from the start, so the screen shows as busy before the bootstrap has begun.
    bool _loading = true;
    // The value QML was last told. It has to begin equal to loading(), so the first
    // setLoading(true) emits nothing.
    bool _shownLoading = true;
    // No value means no error of its own, which lets the list's error through.
    std::optional<QString> _error;
    std::optional<Mismatch> _mismatch;
    bool _mismatchRaised = false; // by the bootstrap that runs now
    // "刷新" may start a bootstrap while one runs: only the newest one ends
    // the loading state or shows its failure.
    int _bootstrapGeneration = 0;
    // No value while the index is shown; _gotoPage relies on this to refuse paging there.
    std::optional<QString> _categoryName;
    QStringList _categoryList;
    int _libraryGeneration = 0;
    // Maps with id and name, in the endpoints' order. It is kept so that a rebuild can be compared
    // with what is shown.
    QVariantList _sources;
    QString _sourcePlaceholder; // loading at first: nothing to say yet
    PageAds _pageAds{QStringLiteral("client://home")};
    QString _searchText;
    // Changes together with _searchText under one signal, and may stay true without focus while
    // there is text.
    bool _searchExpanded = false;
};
