#pragma once

#include "core/life_guard.h"
#include "playback/episode_queue.h"
#include "playback/playback_settings.h"
#include "models/video.h"
#include "services/hls/playlist_preparer.h"
#include "services/playback/playback_error.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include <qqmlintegration.h>

class LocalLibrary;
class Player;
class PreferencesStore;
class ScreenAwake;

// One detail screen's playback: opening an episode through the playlist
// preparation, waiting for the media with the slow notice, the time-out and
// the one automatic retry, the player's events, failures and their notice,
// and restoring and saving the place. Every open is an attempt with its own
// generation number; a continuation, timer or event of an older attempt
// changes nothing.
class PlaybackSession : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the detail screen")
    Q_PROPERTY(Player *player READ player CONSTANT)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY phaseChanged)
    Q_PROPERTY(EpisodeQueue *queue READ queue CONSTANT)
    Q_PROPERTY(int episodeIndex READ episodeIndex NOTIFY episodeIndexChanged)
    Q_PROPERTY(bool mediaReady READ mediaReady NOTIFY mediaReadyChanged)
    Q_PROPERTY(bool failureShown READ failureShown NOTIFY failureChanged)
    Q_PROPERTY(QString failureCode READ failureCode NOTIFY failureChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY failureChanged)
    Q_PROPERTY(bool noticeVisible READ noticeVisible NOTIFY failureChanged)
    // A failure is shown while the player still opens this attempt's
    // address (the time-out): it may yet become ready, and the notice says so.
    Q_PROPERTY(bool stillTrying READ stillTrying NOTIFY failureChanged)
    // The variants of a master playlist the episode plays from ("720P", ...),
    // and the one that plays; empty and -1 for a playlist of one.
    Q_PROPERTY(QStringList variants READ variants NOTIFY variantsChanged)
    Q_PROPERTY(int variant READ variant NOTIFY variantsChanged)

public:
    enum Phase { Idle, OpeningMedia, LoadingMetadata, Ready, Buffering, Error };
    Q_ENUM(Phase)

    // The session owns the player and the playlist preparation.
    PlaybackSession(std::unique_ptr<Player> player, std::unique_ptr<PlaylistPreparer> preparer, PreferencesStore &prefs,
                    LocalLibrary &library, QObject *parent = nullptr);
    // Saves the place, stops listening to the player, releases it, then
    // disposes of the preparation (its temporary playlists go).
    ~PlaybackSession() override;

    Player *player() const { return _player.get(); }
    Phase phase() const { return _phase; }
    QString statusText() const { return _statusText; }
    // The episodes, which of them plays and which follows.
    EpisodeQueue *queue() { return &_queue; }
    const EpisodeQueue &episodes() const { return _queue; }
    int episodeIndex() const { return _queue.current(); }
    bool mediaReady() const { return _mediaReady; }
    bool buffering() const { return _buffering; }
    bool failureShown() const { return _shownFailure.has_value(); }
    QString failureCode() const { return _shownFailure ? _shownFailure->code : QString(); }
    QString failureMessage() const { return _shownFailure ? _shownFailure->displayMessage() : QString(); }
    bool noticeVisible() const { return _shownFailure && !_noticeDismissed; }
    bool stillTrying() const
    {
        return _shownFailure && _openedGeneration == _generation && !_playerGaveUp;
    }
    int generation() const { return _generation; }
    int autoRetryCount() const { return _autoRetryCount; }
    bool retryScheduled() const { return _retryTimer.isActive(); }
    const std::optional<PlaybackFailure> &shownFailure() const { return _shownFailure; }
    const std::optional<PlaybackFailure> &recordedFailure() const { return _recordedFailure; }

    // The video whose episodes play, and its episodes; the screen sets
    // them when its detail has loaded.
    void setEpisodes(VideoSummary video, QList<Episode> episodes);
    // The video whose episodes play; none before they are set.
    const VideoSummary *video() const { return _queue.video(); }
    // A video without episodes: nothing can play, and the notice says so.
    void failNoEpisode();

    // A preparation started ahead of the open that will use it.
    QCoro::Task<HlsPreparedMedia> prepareAhead(const QString &rawUrl) { return _prepare(rawUrl); }
    // Opens one episode. A preparation started ahead is used only when it
    // prepares this episode's address as stored.
    QCoro::Task<> openEpisode(int index, std::optional<QCoro::Task<HlsPreparedMedia>> prepared = std::nullopt,
                              QString preparedRawUrl = {}, bool retry = false);

    Q_INVOKABLE void open(int index) { openEpisode(index); }
    // "重新加载": the current episode again, with a fresh retry.
    Q_INVOKABLE void reload() { openEpisode(_queue.current()); }
    // The episode after the current one, when there is one.
    Q_INVOKABLE void openNext();
    Q_INVOKABLE void dismissNotice();
    // Another variant: the episode opens again at the place it had reached,
    // through the same preparation; the choice holds for the video's source
    // while the program runs.
    Q_INVOKABLE void chooseVariant(int index);
    QStringList variants() const { return _variants; }
    int variant() const { return _variant; }
    // Where an episode starts when it is next ready, instead of its saved
    // place or its opening; another episode opening forgets it.
    void startAt(int episode, qint64 positionMs);
    // The variant chosen for a source in this run; empty when none was.
    static QString chosenVariant(const QString &source);
    static void forgetChosenVariants();

    // The volume, the next-episode switch and the skip points of the video
    // that plays.
    PlaybackSettings &settings() { return _settings; }

    // The host of the current episode's address, when it parses.
    std::optional<QString> currentHost() const;
    void saveProgress(qint64 positionMs);

signals:
    void phaseChanged();
    void episodeIndexChanged();
    void mediaReadyChanged();
    void failureChanged();
    // The episode started after its opening instead of at its start.
    void openingSkipped();
    // Playing on, the episode reached its ending: once per opening.
    void endingReached();
    // An episode that failed opens on another line (both counted from 1).
    void fellBackToLine(int from, int to);
    void variantsChanged();

private:
    // The preparation of an address, begun once the player's library is
    // mapped (see Player::loadingLibrary): its first request starts a thread.
    QCoro::Task<HlsPreparedMedia> _prepare(QString rawUrl);
    void _attachPlayerStreams();
    void _onError(const QString &text);
    // A failure before the media was ready whose words name no cause: the
    // address the player opened is asked once, and what it answers (a
    // refused connection, a status) decides, before retrying or showing.
    QCoro::Task<> _checkThenHandle(PlaybackFailure failure);
    void _onPlaying(bool playing);
    void _onBuffering(bool buffering);
    void _onPosition(qint64 ms);
    void _checkEnding(qint64 ms);
    void _onMediaReady(int generation, qint64 durationMs);
    void _openMedia(int generation, const QString &url, bool retry);
    bool _fallBackToUncleaned();
    // An episode that fails before it is ready opens on a line not yet tried
    // for it (its episode of the same name, else at the same place), before
    // any failure shows; false when no line is left.
    bool _fallBackToAnotherLine();
    void _showOrFallBack(const PlaybackFailure &failure);
    void _handlePreReadyFailure(const PlaybackFailure &failure, bool allowRetry = true);
    void _startMetadataTimers(int generation);
    void _onMetadataTimeout();
    void _cancelOpenTimers();
    void _setPhase(Phase phase, const QString &text);
    void _setMediaReady(bool ready);
    void _showFailure(const PlaybackFailure &failure);
    void _recordFailure(const PlaybackFailure &failure);
    void _setPhaseAfterReady();

    LifeGuard _life;
    std::unique_ptr<Player> _player;
    // Keeps the display on while the player plays.
    std::unique_ptr<ScreenAwake> _awake;
    PreferencesStore &_prefs;
    PlaybackSettings _settings{_prefs};
    LocalLibrary &_library;
    std::unique_ptr<PlaylistPreparer> _hls;
    EpisodeQueue _queue;

    Phase _phase = Idle;
    QString _statusText;
    bool _mediaReady = false;
    bool _buffering = false;
    bool _playing = false;
    int _generation = 0;
    int _autoRetryCount = 0;
    std::optional<PlaybackFailure> _shownFailure;
    std::optional<PlaybackFailure> _recordedFailure;
    // The lines tried for the episode a person chose, while falling back.
    QSet<int> _linesTried;
    // Since the person's choice of the episode, across the lines tried for it.
    QElapsedTimer _openClock;
    bool _fallingBack = false;
    bool _noticeDismissed = false;
    // The upstream playlist behind the cleaned one the current attempt
    // opened, while falling back to it is still open.
    QString _uncleanedUrl;
    // What the player was last told to open, and for which attempt: until
    // the current attempt has told it, its reports are of the one before.
    QString _openedUrl;
    int _openedGeneration = 0;
    // The player reported that it could not open what it was last told.
    bool _playerGaveUp = false;
    // Whether the episode open now has reached its ending; the last
    // position seen, to tell playing from seeking.
    bool _endingDone = false;
    qint64 _lastPosition = -1;

    // The open timers; each remembers the attempt it was started for.
    QTimer _slowNoticeTimer;
    QTimer _metadataTimeoutTimer;
    QTimer _retryTimer;
    int _timerGeneration = 0;
    int _retryGeneration = 0;
    QElapsedTimer _lastProgressSave;

    QStringList _variants;
    int _variant = -1;
    struct StartPlace
    {
        int episode;
        qint64 positionMs;
    };
    std::optional<StartPlace> _startAt;
};
