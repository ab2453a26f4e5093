// One file for one state machine: opening, the open timers, the retry, the
// fallback to the upstream playlist and the player's events all change the
// same attempt and read its generation.
#include "playback/playback_session.h"

#include "core/errors.h"
#include "core/memory_use.h"
#include "core/timing.h"
#include "core/web_address.h"
#include "player/player.h"
#include "player/screen_awake.h"
#include "services/library/local_library.h"
#include "services/playback/playback_error_mapper.h"
#include "services/playback/playback_log.h"
#include "services/playback/playback_preferences.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <memory>
#include <utility>

namespace {

// Resumes its coroutine once, from the event loop: when the player's library
// is mapped, when the player goes (its session is ending), or when the limit
// is reached. The application is the context of every connection, so no
// path leaves the coroutine waiting for good.
struct LibraryMapped
{
    Player *player;
    int limitMs;

    bool await_ready() const { return !player->loadingLibrary(); }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        struct Wait
        {
            std::coroutine_handle<> waiting;
            bool done = false;
            QMetaObject::Connection loaded;
            QMetaObject::Connection gone;
        };
        auto wait = std::make_shared<Wait>(Wait{waiting, false, {}, {}});
        const auto resume = [wait] {
            if (std::exchange(wait->done, true))
                return;
            QObject::disconnect(wait->loaded);
            QObject::disconnect(wait->gone);
            wait->waiting.resume();
        };
        QObject *app = QCoreApplication::instance();
        wait->loaded = QObject::connect(player, &Player::libraryLoaded, app, resume, Qt::QueuedConnection);
        wait->gone = QObject::connect(player, &QObject::destroyed, app, resume, Qt::QueuedConnection);
        QTimer::singleShot(limitMs, app, resume);
    }
    void await_resume() const {}
};

const QString kFetching = QStringLiteral("正在获取视频…");
const QString kFailed = QStringLiteral("播放异常");
const QString kReading = QStringLiteral("正在读取视频信息…");
const QString kReconnecting = QStringLiteral("正在重新连接视频…");
const QString kRereading = QStringLiteral("正在重新读取视频信息…");
const QString kSlow = QStringLiteral("视频加载较慢，请稍候…");
const QString kRetrying = QStringLiteral("网络波动，正在自动重试…");
const QString kBuffering = QStringLiteral("正在缓冲…");
const QString kPlaying = QStringLiteral("播放中");
const QString kReadyText = QStringLiteral("视频已就绪");

} // namespace

PlaybackSession::PlaybackSession(std::unique_ptr<Player> player, std::unique_ptr<PlaylistPreparer> preparer,
                                 PreferencesStore &prefs, LocalLibrary &library, QObject *parent)
    : QObject(parent)
    , _player(std::move(player))
    , _awake(std::make_unique<ScreenAwake>(*_player))
    , _prefs(prefs)
    , _library(library)
    , _hls(std::move(preparer))
    , _statusText(kFetching)
{
    // Precise: which of the time-out and the retry after a late failure
    // comes first must not depend on how a coarse timer rounds.
    for (QTimer *t : {&_slowNoticeTimer, &_metadataTimeoutTimer, &_retryTimer}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    connect(&_slowNoticeTimer, &QTimer::timeout, this, [this] {
        if (_timerGeneration == _generation && !_mediaReady && !_shownFailure)
            _setPhase(LoadingMetadata, kSlow);
    });
    connect(&_metadataTimeoutTimer, &QTimer::timeout, this, &PlaybackSession::_onMetadataTimeout);
    connect(&_retryTimer, &QTimer::timeout, this, [this] {
        if (!_mediaReady && _retryGeneration == _generation)
            openEpisode(_queue.current(), std::nullopt, {}, true);
    });
    _attachPlayerStreams();
    connect(&_queue, &EpisodeQueue::currentChanged, this, &PlaybackSession::episodeIndexChanged);
    // The place is kept before the program ends by any path: where the
    // session's end kills the process once the loop has been told to stop
    // (Windows' logout), nothing after this signal may run.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { saveProgress(_player->position()); });
}

PlaybackSession::~PlaybackSession()
{
    _life.end();
    _cancelOpenTimers();
    saveProgress(_player->position());
    disconnect(_player.get(), nullptr, this, nullptr);
    _awake.reset();
    _player.reset();
    _hls->dispose();
    memory_use::trimSoon();
}

// ---- the episodes ----------------------------------------------------------------------------

void PlaybackSession::setEpisodes(VideoSummary video, QList<Episode> episodes)
{
    _settings.setVideo(video.source, video.id);
    _queue.set(std::move(video), std::move(episodes));
}

void PlaybackSession::openNext()
{
    if (const std::optional<int> next = _queue.next())
        openEpisode(*next);
}

void PlaybackSession::failNoEpisode()
{
    const PlaybackFailure failure = PlaybackErrorMapper::noEpisode(_generation);
    _recordFailure(failure);
    _showFailure(failure);
}

// ---- opening an episode --------------------------------------------------------------------

QCoro::Task<> PlaybackSession::openEpisode(int index, std::optional<QCoro::Task<HlsPreparedMedia>> prepared,
                                           QString preparedRawUrl, bool retry)
{
    if (!_queue.contains(index))
        co_return;
    // Leaving an episode for another keeps the place in the one left.
    if (!retry && index != _queue.current())
        saveProgress(_player->position());
    _cancelOpenTimers();

    const int g = ++_generation;
    _setMediaReady(false);
    _buffering = false;
    _playing = false;
    if (!retry)
        _autoRetryCount = 0;
    // A choice of a person's starts the lines tried anew.
    if (!retry && !_fallingBack) {
        _linesTried = {_queue.lineOf(index)};
        _openClock.start();
    }
    _recordedFailure.reset();
    _noticeDismissed = false;
    _uncleanedUrl.clear();
    emit failureChanged();

    if (index != _queue.current() && (!_variants.isEmpty() || _variant != -1)) {
        _variants.clear();
        _variant = -1;
        emit variantsChanged();
    }
    if (_startAt && _startAt->episode != index)
        _startAt.reset();
    // The chosen episode is the current one, whether it opens or not.
    _queue.setCurrent(index);
    const QString rawUrl = _queue.at(index).url;
    const std::optional<QUrl> address = web::parse(rawUrl);
    if (!address) {
        const PlaybackFailure failure = PlaybackErrorMapper::invalidUrl(g);
        _recordFailure(failure);
        _showOrFallBack(failure);
        co_return;
    }
    const QString host = address->host();
    _shownFailure.reset();
    emit failureChanged();
    _setPhase(OpeningMedia, retry ? kReconnecting : kReading);
    PlaybackLog::info(QStringLiteral("OPEN"),
                      QStringLiteral("generation=%1 episode=%2 host=%3").arg(g).arg(index).arg(host));

    const auto alive = _life.token();
    try {
        HlsPreparedMedia media;
        if (prepared && preparedRawUrl == rawUrl)
            media = co_await std::move(*prepared);
        else
            media = co_await _prepare(rawUrl);
        if (!alive || _generation != g)
            co_return;
        if (media.variants != _variants || media.variant != _variant) {
            _variants = media.variants;
            _variant = media.variant;
            emit variantsChanged();
        }
        const QUrl mediaUrl(media.url);
        // "-" says the address does not parse; a playlist on this computer
        // parses and has no host.
        const QString mediaHost = mediaUrl.isValid() ? mediaUrl.host() : QStringLiteral("-");
        PlaybackLog::info(QStringLiteral("HLS_PREPARE"),
                          QStringLiteral("generation=%1 local=%2 status=%3 host=%4")
                              .arg(g)
                              .arg(media.local ? QStringLiteral("true") : QStringLiteral("false"),
                                   media.status ? QString::number(*media.status) : QStringLiteral("-"), mediaHost));
        QString url = media.url;
        if (media.local && !media.uncleanedUrl.isEmpty()) {
            if (_queue.cleaningFailed(index)) {
                url = media.uncleanedUrl;
                PlaybackLog::info(QStringLiteral("HLS_PREPARE"),
                                  QStringLiteral("generation=%1 uncleaned: the cleaned playlist failed before host=%2")
                                      .arg(g)
                                      .arg(QUrl(url).host()));
            } else {
                _uncleanedUrl = media.uncleanedUrl;
            }
        }
        _openMedia(g, url, retry);
    } catch (...) {
        if (!alive || _generation != g || failureKind(std::current_exception()) == FailureKind::Cancelled)
            co_return;
        const PlaybackFailure failure = PlaybackErrorMapper::openException(std::current_exception(), g, host);
        _recordFailure(failure);
        _handlePreReadyFailure(failure);
    }
}

QCoro::Task<HlsPreparedMedia> PlaybackSession::_prepare(QString rawUrl)
{
    if (_player->loadingLibrary()) {
        const auto alive = _life.token();
        co_await LibraryMapped{_player.get(), timing::scaled(timing::playerLibraryWait)};
        if (!alive)
            throw StateError(QStringLiteral("playback session ended"), FailureKind::Cancelled);
    }
    // Named, not a temporary of the awaited call (coroutine rule 2).
    const VideoSummary *video = _queue.video();
    QString variant = video ? chosenVariant(video->source) : QString();
    co_return co_await _hls->prepare(std::move(rawUrl), std::move(variant));
}

namespace {

// Kept for the run of the program only: a quality chosen is a wish for
// now (the line is slow today), not a setting.
QHash<QString, QString> &chosenVariants()
{
    static QHash<QString, QString> chosen;
    return chosen;
}

} // namespace

QString PlaybackSession::chosenVariant(const QString &source)
{
    return chosenVariants().value(source);
}

void PlaybackSession::forgetChosenVariants()
{
    chosenVariants().clear();
}

void PlaybackSession::startAt(int episode, qint64 positionMs)
{
    if (positionMs > 0)
        _startAt = StartPlace{episode, positionMs};
    else
        _startAt.reset();
}

void PlaybackSession::chooseVariant(int index)
{
    const VideoSummary *video = _queue.video();
    if (!video || index < 0 || index >= _variants.size() || index == _variant || !_queue.currentEpisode())
        return;
    chosenVariants().insert(video->source, _variants[index]);
    // The place reached, or the one this episode was still to start at.
    const qint64 place = _mediaReady ? _player->position() : (_startAt ? _startAt->positionMs : 0);
    startAt(_queue.current(), place);
    PlaybackLog::info(QStringLiteral("QUALITY"), QStringLiteral("generation=%1 variant=%2 position=%3ms")
                                                     .arg(_generation + 1)
                                                     .arg(_variants[index])
                                                     .arg(place));
    saveProgress(place);
    openEpisode(_queue.current());
}

void PlaybackSession::_openMedia(int generation, const QString &url, bool retry)
{
    _startMetadataTimers(generation);
    _openedUrl = url;
    _openedGeneration = generation;
    _playerGaveUp = false;
    _player->open(url);
    if (_generation != generation)
        return;
    if (!_mediaReady && !_shownFailure)
        _setPhase(LoadingMetadata, retry ? kRereading : kReading);
    if (_player->duration() > 0)
        _onMediaReady(generation, _player->duration());
}

// Cleaning must never cost an episode that plays as the upstream gives it:
// when the cleaned playlist fails before the media is ready, the upstream
// one is opened instead, once, before anything is shown or retried.
bool PlaybackSession::_fallBackToUncleaned()
{
    if (_mediaReady || _uncleanedUrl.isEmpty() || !_queue.currentEpisode())
        return false;
    const QString url = std::exchange(_uncleanedUrl, {});
    _queue.markCleaningFailed(_queue.current());
    // The cleaned attempt is over: its timers and any late word of it.
    const int g = ++_generation;
    _cancelOpenTimers();
    _recordedFailure.reset();
    PlaybackLog::info(QStringLiteral("HLS_PREPARE"),
                      QStringLiteral("generation=%1 fallback=uncleaned reason=the cleaned playlist failed before the "
                                     "media was ready host=%2")
                          .arg(g)
                          .arg(QUrl(url).host()));
    // Opened from the event loop, not from inside the player's own report.
    QMetaObject::invokeMethod(
        this,
        [this, g, url, alive = _life.token()] {
            if (alive && _generation == g)
                _openMedia(g, url, false);
        },
        Qt::QueuedConnection);
    return true;
}

void PlaybackSession::_startMetadataTimers(int generation)
{
    _timerGeneration = generation;
    _slowNoticeTimer.start(timing::scaled(timing::metadataSlowNotice));
    int timeout = timing::scaled(timing::metadataTimeout);
    // Another line after the first: what is left of the open's budget, so
    // that lines that never answer cannot add up to minutes.
    if (_linesTried.size() > 1 && _openClock.isValid()) {
        const qint64 left = timing::scaled(timing::lineFallbackBudget) - _openClock.elapsed();
        timeout = int(std::clamp<qint64>(left, timing::scaled(timing::lineFallbackShortestTimeout),
                                         timing::scaled(timing::lineFallbackTimeout)));
    }
    _metadataTimeoutTimer.start(timeout);
}

void PlaybackSession::_onMetadataTimeout()
{
    if (_timerGeneration != _generation || _mediaReady)
        return;
    const PlaybackFailure timeout = PlaybackErrorMapper::metadataTimeout(_generation, currentHost());
    PlaybackFailure used = timeout;
    if (!_recordedFailure || timeout.priority >= _recordedFailure->priority) {
        _recordFailure(timeout);
    } else {
        // A failure seen earlier says more than the time-out: it is the one shown.
        PlaybackLog::failure(*_recordedFailure, timeout);
        used = *_recordedFailure;
    }
    _handlePreReadyFailure(used, false);
}

void PlaybackSession::_cancelOpenTimers()
{
    _slowNoticeTimer.stop();
    _metadataTimeoutTimer.stop();
    _retryTimer.stop();
}

void PlaybackSession::_handlePreReadyFailure(const PlaybackFailure &failure, bool allowRetry)
{
    if (_mediaReady || failure.generation != _generation)
        return;
    if (_fallBackToUncleaned())
        return;
    const PlaybackFailure used = _recordedFailure.value_or(failure);
    if (!allowRetry || !used.retryable || _autoRetryCount > 0) {
        _showOrFallBack(used);
        return;
    }
    if (_retryTimer.isActive())
        return;
    ++_autoRetryCount;
    _retryGeneration = used.generation;
    _retryTimer.start(timing::scaled(timing::autoRetryDelay));
    _setPhase(LoadingMetadata, kRetrying);
}

bool PlaybackSession::_fallBackToAnotherLine()
{
    const int current = _queue.current();
    const int lines = _queue.lineCount();
    if (!_queue.contains(current) || lines < 2)
        return false;
    // The open's time is up: the failure shows, with 换源 beside it.
    if (_openClock.isValid()
        && timing::scaled(timing::lineFallbackBudget) - _openClock.elapsed() < timing::scaled(timing::lineFallbackShortestTimeout))
        return false;
    const int from = _queue.lineOf(current);
    for (int step = 1; step < lines; ++step) {
        const int line = (from + step) % lines;
        if (_linesTried.contains(line))
            continue;
        const std::optional<int> other = _queue.counterpart(current, line);
        if (!other)
            continue;
        _linesTried.insert(line);
        PlaybackLog::info(QStringLiteral("FALLBACK"), QStringLiteral("generation=%1 fallback=line from=%2 to=%3")
                                                          .arg(_generation)
                                                          .arg(from + 1)
                                                          .arg(line + 1));
        _fallingBack = true;
        openEpisode(*other);
        _fallingBack = false;
        emit fellBackToLine(from + 1, line + 1);
        return true;
    }
    return false;
}

void PlaybackSession::_showOrFallBack(const PlaybackFailure &failure)
{
    if (!_fallBackToAnotherLine())
        _showFailure(failure);
}

// ---- failures ------------------------------------------------------------------------------

void PlaybackSession::_showFailure(const PlaybackFailure &failure)
{
    _cancelOpenTimers();
    _shownFailure = failure;
    _noticeDismissed = false;
    // An attempt the player never got (an address it cannot take, a
    // preparation that failed) leaves it on the episode before: that one
    // goes, so that nothing plays under the notice and the controls have
    // nothing to act on. A player that failed is idle already; one still
    // opening this attempt's address (the time-out) is left to it.
    if (_openedGeneration != _generation)
        _player->stop();
    emit failureChanged();
    _setPhase(Error, kFailed);
}

void PlaybackSession::_recordFailure(const PlaybackFailure &failure)
{
    if (!_recordedFailure || _recordedFailure->priority < failure.priority) {
        const std::optional<PlaybackFailure> previous = _recordedFailure;
        _recordedFailure = failure;
        PlaybackLog::failure(failure, previous);
    } else {
        PlaybackLog::failure(*_recordedFailure, failure);
    }
}

void PlaybackSession::dismissNotice()
{
    if (!_shownFailure || _noticeDismissed)
        return;
    _noticeDismissed = true;
    emit failureChanged();
}

// ---- player events -------------------------------------------------------------------------

void PlaybackSession::_attachPlayerStreams()
{
    Player *p = _player.get();
    connect(p, &Player::errorOccurred, this, &PlaybackSession::_onError);
    connect(p, &Player::playingChanged, this, &PlaybackSession::_onPlaying);
    connect(p, &Player::bufferingChanged, this, &PlaybackSession::_onBuffering);
    connect(p, &Player::durationChanged, this, [this](qint64 ms) {
        if (ms > 0 && !_mediaReady && _openedGeneration == _generation)
            _onMediaReady(_generation, ms);
    });
    connect(p, &Player::positionChanged, this, &PlaybackSession::_onPosition);
    connect(p, &Player::completedChanged, this, [this](bool completed) {
        if (completed)
            saveProgress(_player->position());
    });
}

void PlaybackSession::_onError(const QString &text)
{
    const QString trimmed = text.trimmed();
    // While the next address is still being prepared, the player reports on
    // the one before: nothing of it belongs to this attempt.
    if (trimmed.isEmpty() || _openedGeneration != _generation)
        return;
    if (!_mediaReady && !std::exchange(_playerGaveUp, true) && _shownFailure)
        emit failureChanged(); // the notice no longer says the player goes on
    const PlaybackFailure failure = PlaybackErrorMapper::fromNative(
        trimmed, _generation, currentHost(), _mediaReady ? QStringLiteral("playback") : QStringLiteral("media_open"));
    _recordFailure(failure);
    const bool namesNoCause = failure.code == QLatin1String("P301") || failure.code == QLatin1String("P901");
    if (!_mediaReady && namesNoCause && web::parse(_openedUrl))
        _checkThenHandle(failure);
    else if (!_mediaReady)
        _handlePreReadyFailure(failure);
    else if (failure.priority >= 90)
        // Once playing, a failure is never shown: the player is trying again.
        _setPhase(Buffering, kBuffering);
}

QCoro::Task<> PlaybackSession::_checkThenHandle(PlaybackFailure failure)
{
    const int g = failure.generation;
    const auto alive = _life.token();
    std::exception_ptr found;
    try {
        co_await _hls->check(_openedUrl);
    } catch (...) {
        found = std::current_exception();
    }
    if (!alive || _generation != g || _mediaReady)
        co_return;
    if (found && failureKind(found) != FailureKind::Cancelled) {
        const PlaybackFailure named = PlaybackErrorMapper::openException(found, g, currentHost());
        // P007 says no more than the player did.
        if (named.code != QLatin1String("P007"))
            _recordFailure(named);
    }
    // The time-out may have shown the failure meanwhile: it then shows the
    // one that says most.
    if (_shownFailure && _shownFailure->generation == g)
        _showFailure(_recordedFailure.value_or(failure));
    else
        _handlePreReadyFailure(failure);
}

void PlaybackSession::_onPlaying(bool playing)
{
    _playing = playing;
    if (!_shownFailure && _mediaReady && !_buffering)
        _setPhase(Ready, playing ? kPlaying : kReadyText);
}

void PlaybackSession::_onBuffering(bool buffering)
{
    _buffering = buffering;
    if (_shownFailure || !_mediaReady)
        return;
    if (buffering)
        _setPhase(Buffering, kBuffering);
    else
        _setPhase(Ready, _playing ? kPlaying : kReadyText);
}

void PlaybackSession::_onPosition(qint64 ms)
{
    if (!_mediaReady)
        return;
    _checkEnding(ms);
    // The spacing runs across episodes: an open does not restart it.
    if (_lastProgressSave.isValid() && _lastProgressSave.elapsed() < timing::scaled(timing::progressSaveSpacing))
        return;
    _lastProgressSave.start();
    saveProgress(ms);
}

void PlaybackSession::_checkEnding(qint64 ms)
{
    const qint64 previous = std::exchange(_lastPosition, ms);
    const qint64 duration = _player->duration();
    // A skip point the person sets counts from the next position on.
    const std::optional<qint64> endingLength = _settings.skipPoints().endingLengthMs;
    if (!endingLength || _endingDone || duration <= 0)
        return;
    const qint64 start = duration - *endingLength;
    // Reached by playing on: a seek into the ending is the person's choice
    // to watch it.
    constexpr qint64 kPlayingStep = 3'000;
    if (start > 0 && previous >= 0 && previous < start && ms >= start && ms - previous <= kPlayingStep) {
        _endingDone = true;
        emit endingReached();
    }
}

void PlaybackSession::_onMediaReady(int generation, qint64 durationMs)
{
    if (generation != _generation || _mediaReady || durationMs <= 0)
        return;
    _setMediaReady(true);
    _recordedFailure.reset();
    _shownFailure.reset();
    _noticeDismissed = false;
    emit failureChanged();
    _cancelOpenTimers();
    PlaybackLog::info(QStringLiteral("READY"), QStringLiteral("generation=%1 duration=%2ms host=%3")
                                                   .arg(generation)
                                                   .arg(durationMs)
                                                   .arg(currentHost().value_or(QStringLiteral("-"))));

    if (const std::optional<double> volume = _settings.volume())
        _player->setVolume(*volume * 100);

    _endingDone = false;
    _lastPosition = -1;
    _settings.reload();
    if (const std::optional<StartPlace> place = std::exchange(_startAt, std::nullopt);
        place && place->episode == _queue.current() && place->positionMs < durationMs) {
        _player->seek(place->positionMs);
    } else if (const VideoSummary *video = _queue.video()) {
        const std::optional<qint64> saved =
            PlaybackPreferences::progress(_prefs, video->source, video->id, _queue.current());
        const std::optional<qint64> opening = _settings.skipPoints().openingEndMs;
        // A place saved past the opening wins over skipping it.
        const bool resumes = saved && *saved >= 30'000 && *saved < durationMs;
        if (resumes && (!opening || *saved > *opening)) {
            _player->seek(*saved);
        } else if (opening && *opening < durationMs) {
            _player->seek(*opening);
            emit openingSkipped();
        }
    }
    if (_generation == generation)
        _setPhaseAfterReady();
}

void PlaybackSession::_setPhaseAfterReady()
{
    if (_buffering)
        _setPhase(Buffering, kBuffering);
    else
        _setPhase(Ready, _playing ? kPlaying : kReadyText);
}

// ---- progress ------------------------------------------------------------------------------

void PlaybackSession::saveProgress(qint64 positionMs)
{
    const VideoSummary *video = _queue.video();
    if (!video || !_mediaReady)
        return;
    const qint64 duration = _player->duration();
    // Past the start of its ending, an episode is watched to its end.
    if (_endingDone && duration > 0)
        positionMs = duration;
    try {
        PlaybackPreferences::setProgress(_prefs, video->source, video->id, _queue.current(), double(positionMs),
                                         double(duration));
        if (const Episode *episode = _queue.currentEpisode())
            PlaybackPreferences::setProgressName(_prefs, video->source, video->id, _queue.current(), episode->name);
        _library.saveHistory(duration, _queue.current(), positionMs, *video);
    } catch (...) {
        PlaybackLog::failure(PlaybackErrorMapper::progressError(std::current_exception(), _generation, true));
    }
}

// ---- small state ---------------------------------------------------------------------------

std::optional<QString> PlaybackSession::currentHost() const
{
    const Episode *episode = _queue.currentEpisode();
    if (!episode)
        return std::nullopt;
    const QUrl url(episode->url.trimmed());
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url.host();
}


void PlaybackSession::_setMediaReady(bool ready)
{
    if (_mediaReady == ready)
        return;
    _mediaReady = ready;
    emit mediaReadyChanged();
}

void PlaybackSession::_setPhase(Phase phase, const QString &text)
{
    if (_phase == phase && _statusText == text)
        return;
    _phase = phase;
    _statusText = text;
    emit phaseChanged();
}
