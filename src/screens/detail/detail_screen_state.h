#pragma once

#include "core/life_guard.h"
#include "models/ad_item.h"
#include "models/video.h"
#include "screens/detail/detail_ads.h"
#include "screens/detail/detail_layout.h"
#include "screens/detail/source_switch.h"
#include "playback/episode_advance.h"
#include "playback/media_controls.h"
#include "playback/playback_session.h"
#include "widgets/catalogue_services.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include <qqmlintegration.h>
#include <qqmlparserstatus.h>

class AdService;
class EndpointManager;
class LocalLibrary;
class PlayerPool;
class PreferencesStore;
class StreamingApi;

// State of the detail screen: the video's detail, the favourite flag, the
// episode ranges, the filter chips and the problem report; it composes the
// advertisements (DetailAds) and the playback (the PlaybackSession it owns,
// created with a player from the pool when the screen starts).
class DetailScreenState : public CatalogueServices, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(LocalLibrary *library READ library WRITE setLibrary NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(PreferencesStore *preferences READ preferences WRITE setPreferences NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(PlayerPool *players READ players WRITE setPlayers NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(VideoSummary video READ video WRITE setVideo NOTIFY parametersChanged REQUIRED)
    Q_PROPERTY(int initialEpisode READ initialEpisode WRITE setInitialEpisode NOTIFY parametersChanged)
    // Where the first episode starts, in ms, when it was handed over from
    // another source's copy; 0 for its own saved place.
    Q_PROPERTY(qint64 initialPosition READ initialPosition WRITE setInitialPosition NOTIFY parametersChanged)
    Q_PROPERTY(bool returnFilterToCaller READ returnFilterToCaller WRITE setReturnFilterToCaller NOTIFY
                   parametersChanged)
    // The person has sat through the pre-roll on this detail: here, or on
    // the copy this one replaced (换源), when it was set. The first episode
    // then opens at once.
    Q_PROPERTY(bool prerollSeen READ prerollSeen WRITE setPrerollSeen NOTIFY prerollSeenChanged)

    Q_PROPERTY(PlaybackSession *session READ session NOTIFY sessionChanged)
    Q_PROPERTY(EpisodeAdvance *advance READ advance NOTIFY sessionChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY detailChanged)
    Q_PROPERTY(bool loadingDetail READ loadingDetail NOTIFY detailChanged)
    // Why the detail could not be had ("视频信息获取失败，请稍后再试（P110）"),
    // empty while it loads or once it has.
    Q_PROPERTY(QString detailFailureCode READ detailFailureCode NOTIFY detailChanged)
    Q_PROPERTY(QString detailFailureMessage READ detailFailureMessage NOTIFY detailChanged)
    Q_PROPERTY(QString title READ title NOTIFY detailChanged)
    Q_PROPERTY(QString placeholderLine READ placeholderLine NOTIFY parametersChanged)
    Q_PROPERTY(QString infoLine READ infoLine NOTIFY detailChanged)
    Q_PROPERTY(QVariantList filterChips READ filterChips NOTIFY detailChanged)
    Q_PROPERTY(QString cloudText READ cloudText NOTIFY detailChanged)
    Q_PROPERTY(QString synopsis READ synopsis NOTIFY detailChanged)
    // A long series: its ranges, the one shown, and that range's episodes
    // with the index of its first.
    // "线路1", "线路2", ... for a play text of several groups; none for one.
    Q_PROPERTY(QStringList lineNames READ lineNames NOTIFY detailChanged)
    // The line whose episodes are shown.
    Q_PROPERTY(int line READ line NOTIFY episodeRangeChanged)
    Q_PROPERTY(QStringList episodeRanges READ episodeRanges NOTIFY episodeRangeChanged)
    Q_PROPERTY(int episodeRange READ episodeRange NOTIFY episodeRangeChanged)
    Q_PROPERTY(QStringList shownEpisodes READ shownEpisodes NOTIFY episodeRangeChanged)
    Q_PROPERTY(int shownEpisodeOffset READ shownEpisodeOffset NOTIFY episodeRangeChanged)
    Q_PROPERTY(bool portraitSource READ portraitSource NOTIFY detailChanged)
    Q_PROPERTY(QVariantList likes READ likes NOTIFY likesChanged)
    Q_PROPERTY(bool favorite READ favorite NOTIFY favoriteChanged)

    // The pre-roll and its countdown, the pause advertisement and the
    // advertisements beside and under the player.
    Q_PROPERTY(DetailAds *advertisements READ advertisements CONSTANT)
    // "换源": the other sources' copies of this title, measured.
    Q_PROPERTY(SourceSwitch *sourceSwitch READ sourceSwitch CONSTANT)
    Q_PROPERTY(bool canSwitchSource READ canSwitchSource NOTIFY servicesChanged)

    Q_PROPERTY(QStringList reportChoices READ reportChoices CONSTANT)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    explicit DetailScreenState(QObject *parent = nullptr);
    // Stops the countdown, stops listening to the advertisements, then lets
    // the session save the place and release the player.
    ~DetailScreenState() override;

    LocalLibrary *library() const { return _library; }
    void setLibrary(LocalLibrary *library);
    PreferencesStore *preferences() const { return _prefs; }
    void setPreferences(PreferencesStore *prefs);
    PlayerPool *players() const { return _players; }
    void setPlayers(PlayerPool *players);
    const VideoSummary &video() const { return _video; }
    void setVideo(const VideoSummary &video);
    int initialEpisode() const { return _initialEpisode; }
    void setInitialEpisode(int episode);
    qint64 initialPosition() const { return _initialPosition; }
    void setInitialPosition(qint64 positionMs);
    bool returnFilterToCaller() const { return _returnFilterToCaller; }
    void setReturnFilterToCaller(bool value);
    bool prerollSeen() const { return _prerollSeen || _detailAds.prerollEnded(); }
    void setPrerollSeen(bool seen);
    // Temporary playlists of this screen go below this folder (tests).
    void setTempRoot(const QString &root) { _tempRoot = root; }

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Listens to the advertisements, chooses them, reads the favourite flag
    // and loads the detail.
    void start();

    PlaybackSession *session() const { return _session.get(); }
    EpisodeAdvance *advance() const { return _advance.get(); }
    const std::optional<VideoDetail> &detail() const { return _detail; }
    bool loaded() const { return _detail.has_value(); }
    bool loadingDetail() const { return _loadingDetail; }
    QString detailFailureCode() const;
    QString detailFailureMessage() const;
    QString title() const;
    QString placeholderLine() const;
    QString infoLine() const;
    QVariantList filterChips() const;
    QString cloudText() const;
    QString synopsis() const;
    int episodeCount() const;
    QStringList episodeRanges() const;
    int episodeRange() const { return _episodeRange; }
    QStringList shownEpisodes() const;
    int shownEpisodeOffset() const;
    QStringList lineNames() const;
    int line() const { return _line; }
    bool portraitSource() const;
    QVariantList likes() const;
    bool favorite() const { return _isFavorite; }

    DetailAds *advertisements() { return &_detailAds; }
    SourceSwitch *sourceSwitch() { return &_switch; }
    // There is another source to look on.
    bool canSwitchSource() const;

    QStringList reportChoices() const;
    QString message() const { return _message; }


    Q_INVOKABLE void load() { _load(); }
    Q_INVOKABLE void openEpisode(int index);
    // Shows another range of a long series' episodes; the playing one stays.
    Q_INVOKABLE void showEpisodeRange(int range);
    Q_INVOKABLE void showLine(int line);
    Q_INVOKABLE void toggleFavorite();
    // The person paused: the pause advertisement shows when the media is
    // ready; closing it plays on.
    Q_INVOKABLE void userPause();
    // The page is leaving: the place is kept now, before the page slides out,
    // so that the page below shows it at once.
    Q_INVOKABLE void keepPlace();
    Q_INVOKABLE void closePauseAd();
    // Sends a problem report with this choice; an empty choice is refused.
    Q_INVOKABLE bool report(const QString &choice);
    Q_INVOKABLE void openFilter(const QString &kind, const QString &value);
    Q_INVOKABLE void openRelated(int videoIndex);
    Q_INVOKABLE void navigate(int destination);
    // Looks for this title on the other sources and measures each copy for
    // the episode that plays.
    Q_INVOKABLE void findOtherSources();
    // Opens the copy of that row in place of this screen, at the episode and
    // the place reached here; false for a row that cannot be chosen.
    Q_INVOKABLE bool switchSource(int row);

signals:
    void parametersChanged();
    void prerollSeenChanged();
    void sessionChanged();
    void detailChanged();
    void likesChanged();
    void episodeRangeChanged();
    void favoriteChanged();
    void messageChanged();
    // Where the screen's actions lead; the window's stack carries them out.
    void filterReturned(const QString &kind, const QString &value);
    void filterScreenRequested(const QString &kind, const QString &value);
    void relatedRequested(const VideoSummary &video, bool returnFilterToCaller);
    void navigateRequested(int destination);
    void sourceSwitchRequested(const VideoSummary &video, int episode, qint64 positionMs);

private:
    // The asynchronous operations; the invokables below start them.
    QCoro::Task<> _load();
    QCoro::Task<> _startInitialPlayback(int index);
    QCoro::Task<bool> _report(QString choice);
    StreamingApi &_catalogue() const;
    void _loadFavorite();
    void _showMessage(const QString &text);
    void _showRangeOf(int episode);
    void _rememberLine();

    LifeGuard _life;
    std::optional<VideoDetail> _detail;
    std::optional<PlaybackFailure> _detailFailure;
    bool _loadingDetail = false;
    int _episodeRange = 0;
    int _line = 0;
    LocalLibrary *_library = nullptr;
    PreferencesStore *_prefs = nullptr;
    PlayerPool *_players = nullptr;
    VideoSummary _video;
    int _initialEpisode = 0;
    qint64 _initialPosition = 0;
    bool _prerollSeen = false;
    bool _returnFilterToCaller = false;
    QString _tempRoot;
    bool _started = false;

    // The client of the video's own source when it is not the selected one.
    std::unique_ptr<StreamingApi> _ownApi;
    std::unique_ptr<PlaybackSession> _session;
    // Listens to the session's player: goes before it.
    std::unique_ptr<EpisodeAdvance> _advance;
    // What the desktop's media controls see of it; goes before it too.
    std::unique_ptr<MediaControls> _media;
    bool _isFavorite = false;

    DetailAds _detailAds;
    SourceSwitch _switch;
    // What opens when the pre-roll's countdown ends, prepared meanwhile.
    std::optional<int> _pendingEpisode;
    std::optional<QCoro::Task<HlsPreparedMedia>> _pendingPrepared;
    QString _pendingRawUrl;

    QString _message;
    QTimer _messageTimer;
};
