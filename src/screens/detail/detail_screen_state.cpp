/*
 * Runs the detail screen: once the services are set, start() settles the video's source, builds
 * the playback session on a player from the pool and loads the detail. The loaded episodes go into
 * the session, then the first one either opens at once or is prepared while the pre-roll counts
 * down and opened by its prerollFinished signal. What the view shows is computed on demand from
 * the detail, the session's queue and the shown line and range. Coroutines that go on to use the
 * object after a wait check the _life token first, because the screen may have closed meanwhile.
 */
#include "screens/detail/detail_screen_state.h"

#include "core/errors.h"
#include "core/timing.h"
#include "models/markup.h"
#include "player/player.h"
#include "player/player_pool.h"
#include "screens/detail/detail_layout.h"
#include "screens/detail/problem_report.h"
#include "services/ads/ad_service.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/streaming_api.h"
#include "services/hls/hls_prepare_service.h"
#include "services/library/local_library.h"
#include "services/playback/playback_error_mapper.h"
#include "services/playback/playback_log.h"
#include "services/playback/playback_preferences.h"
#include "widgets/layout.h"

#include <QJsonObject>
#include <QSysInfo>
#include <QUrl>
#include <algorithm>

namespace {

// Trims each part and drops the blank ones, so no separator is left dangling: " a ", "" and "b"
// give "a · b".
QString joinPresent(const QStringList &parts)
{
    QStringList present;
    for (const QString &p : parts) {
        if (!p.trimmed().isEmpty())
            present << p.trimmed();
    }
    return present.join(QStringLiteral(" · "));
}

} // namespace

DetailScreenState::DetailScreenState(QObject *parent)
    : CatalogueServices(parent)
{
    // The countdown ended: the episode prepared meanwhile opens.
    connect(&_detailAds, &DetailAds::prerollFinished, this, [this] {
        // The three pending values are taken out before the episode opens, so a preparation is
        // handed over once and nothing stale remains for a later signal. With no episode pending,
        // the end of a countdown opens nothing.
        const std::optional<int> episode = std::exchange(_pendingEpisode, std::nullopt);
        std::optional<QCoro::Task<HlsPreparedMedia>> prepared = std::exchange(_pendingPrepared, std::nullopt);
        const QString rawUrl = std::exchange(_pendingRawUrl, QString());
        if (episode && _session)
            _session->openEpisode(*episode, std::move(prepared), rawUrl);
    });
    connect(&_detailAds, &DetailAds::likesAdChanged, this, &DetailScreenState::likesChanged);
    connect(&_detailAds, &DetailAds::prerollFinished, this, &DetailScreenState::prerollSeenChanged);
    _messageTimer.setSingleShot(true);
    connect(&_messageTimer, &QTimer::timeout, this, [this] {
        _message.clear();
        emit messageChanged();
    });
}

DetailScreenState::~DetailScreenState()
{
    // Comes first: a coroutine still waiting for an answer then finds its token false and leaves
    // without touching members that are being torn down.
    _life.end();
    _detailAds.setService(nullptr, false);
    disconnect(&_detailAds, nullptr, this, nullptr);
    if (_library)
        disconnect(_library, nullptr, this, nullptr);
    // Whatever the pre-roll prepared goes before the session disposes of
    // the preparation.
    _pendingPrepared.reset();
    // The media controls and the episode advance were built on a reference to the session, so both
    // go before it.
    _media.reset();
    _advance.reset();
    _session.reset();
}

// ---- services and parameters ---------------------------------------------------------------

void DetailScreenState::setLibrary(LocalLibrary *library)
{
    _library = library;
    emit servicesChanged();
}

void DetailScreenState::setPreferences(PreferencesStore *prefs)
{
    _prefs = prefs;
    emit servicesChanged();
}

void DetailScreenState::setPlayers(PlayerPool *players)
{
    _players = players;
    emit servicesChanged();
}

// To be set before start(), which runs once: a video set later changes what is shown from _video
// but loads no new detail.
void DetailScreenState::setVideo(const VideoSummary &video)
{
    _video = video;
    emit parametersChanged();
}

void DetailScreenState::setInitialEpisode(int episode)
{
    _initialEpisode = episode;
    emit parametersChanged();
}

void DetailScreenState::setInitialPosition(qint64 positionMs)
{
    _initialPosition = std::max<qint64>(0, positionMs);
    emit parametersChanged();
}

void DetailScreenState::setPrerollSeen(bool seen)
{
    // Read when the first episode is about to start, after the detail has loaded; a later change
    // no longer affects that choice.
    _prerollSeen = seen;
    emit prerollSeenChanged();
}

void DetailScreenState::setReturnFilterToCaller(bool value)
{
    _returnFilterToCaller = value;
    emit parametersChanged();
}

void DetailScreenState::start()
{
    // Does nothing until the required services are there, so it may be called again as each one
    // arrives; _started makes the first complete call the only one that builds a session. The
    // endpoint manager is optional.
    if (_started || !_api || !_ads || !_library || !_prefs || !_players)
        return;
    _started = true;
    // A video of another source of the table than the selected one (a result
    // of a search across all sources, a library entry) is read from its own
    // source's node; the selection stays. Any other "source" a record carries
    // is the catalogue's own word (often an upstream site): the video opens
    // on the selected source and is kept under it, so that its favourite,
    // history and places show in that source's library.
    if (_endpoints && _endpoints->selectedSourceId() && !_endpoints->hasSource(_video.source))
        _video.source = *_endpoints->selectedSourceId();
    // With "a" selected, a video of "b" from the table gets an API of its own for "b", while one
    // whose source the table does not know was just moved to "a" and uses the shared API. When
    // nothing is selected, any named source differs from it and gets its own.
    if (_endpoints && !_video.source.isEmpty() && _endpoints->selectedSourceId() != _video.source)
        _ownApi = std::make_unique<StreamingApi>(*_endpoints, _video.source);
    // Temporary playlists go below the temporary root (the system's when empty).
    _session = std::make_unique<PlaybackSession>(_players->take(), std::make_unique<HlsPrepareService>(_tempRoot),
                                                 *_prefs, *_library);
    // The range shown follows the episode that plays (a click, the next one).
    connect(_session.get(), &PlaybackSession::episodeIndexChanged, this,
            [this] { _showRangeOf(_session->episodeIndex()); });
    // The pause advertisement goes with the media it paused: an episode
    // that opens (again) is not ready yet.
    // The line an episode plays on is the one the video opens on next time.
    connect(_session.get(), &PlaybackSession::mediaReadyChanged, this, [this] {
        if (!_session->mediaReady())
            _detailAds.hidePauseAd();
        else
            _rememberLine();
    });
    _advance = std::make_unique<EpisodeAdvance>(*_session);
    // Media keys and the desktop's player panel reach this screen's playback.
    _media = std::make_unique<MediaControls>(*_session);
    desktop_media_controls::attach(_media.get());
    _switch.setServices(_endpoints, _api);
    emit sessionChanged();
    // Both the advertisements and the favourite lookup below depend on _video.source, so they come
    // after the source was settled above.
    _detailAds.setService(_ads, portraitSource());
    _detailAds.select();
    _loadFavorite();
    _load();
}

// ---- the detail ----------------------------------------------------------------------------

StreamingApi &DetailScreenState::_catalogue() const
{
    return _ownApi ? *_ownApi : *_api;
}

QCoro::Task<> DetailScreenState::_load()
{
    if (!_session)
        co_return;
    _detail.reset();
    _detailFailure.reset();
    _loadingDetail = true;
    emit detailChanged();
    emit likesChanged();
    // Taken before the wait and kept in the coroutine's own frame, so it can still be asked once
    // this object is gone. No member may be touched after the wait until it has been.
    const auto alive = _life.token();
    try {
        VideoDetail loaded = co_await _catalogue().detail(_video.id);
        if (!alive)
            co_return;
        // The source the video was opened under wins over the one in the answer: the remembered
        // line, the progress and the favourite are looked up by it.
        if (!_video.source.isEmpty())
            loaded.video.source = _video.source;
        _session->setEpisodes(loaded.video, loaded.episodes);
        _detail = loaded;
        _loadingDetail = false;
        // The inner max keeps the upper bound at 0 for an empty list. With 12 episodes, a
        // requested 20 becomes 11.
        int first = std::clamp(_initialEpisode, 0, std::max(0, int(loaded.episodes.size()) - 1));
        // Opened at its start, a video of several lines starts on the line
        // last used for it.
        const EpisodeQueue &queue = _session->episodes();
        const int remembered = PlaybackPreferences::line(*_prefs, loaded.video.source, loaded.video.id);
        if (_initialEpisode == 0 && _initialPosition == 0 && remembered > 0 && remembered < queue.lineCount())
            first = queue.lineStart(remembered);
        // Handed over from another source's copy: where it had reached.
        _session->startAt(first, _initialPosition);
        _line = queue.lineOf(first);
        // Counted from the line's own start: episode 345 on a line that starts at 120 is its 225th
        // from zero, so range 2 is shown.
        _episodeRange = (first - queue.lineStart(_line)) / detail_layout::kEpisodeRange;
        emit detailChanged();
        emit episodeRangeChanged();
        emit likesChanged();
            // The detail itself is kept and shown; only the playback is reported as failed.
            if (loaded.episodes.isEmpty()) {
            _session->failNoEpisode();
            co_return;
        }
        co_await _startInitialPlayback(first);
    } catch (...) {
        if (!alive)
            co_return;
        // Has to be mapped inside the handler, where the current exception is still available. The
        // session's generation goes into the failure so that its log entry can be matched to the
        // playback.
        _detailFailure = PlaybackErrorMapper::fromApi(std::current_exception(), _session->generation());
        _loadingDetail = false;
        PlaybackLog::failure(*_detailFailure, std::nullopt);
        emit detailChanged();
    }
}

QString DetailScreenState::detailFailureCode() const
{
    return _detailFailure ? _detailFailure->code : QString();
}

QString DetailScreenState::detailFailureMessage() const
{
    return _detailFailure ? _detailFailure->displayMessage() : QString();
}

// Until the detail has loaded, the name the video was opened with stands in.
QString DetailScreenState::title() const
{
    return detail() ? detail()->video.name : _video.name;
}

QString DetailScreenState::placeholderLine() const
{
    return joinPresent({_video.type, _video.year});
}

QString DetailScreenState::infoLine() const
{
    return detail() ? joinPresent({detail()->video.type, detail()->video.duration}) : QString();
}

QVariantList DetailScreenState::filterChips() const
{
    QVariantList chips;
    if (!detail())
        return chips;
    const auto add = [&chips](const QString &kind, const QString &icon, const QString &value) {
        chips << QVariantMap{{"kind", kind}, {"icon", icon}, {"value", value}};
    };
    for (const QString &v : detail_layout::splitFilterValues(detail()->area))
        add(QStringLiteral("area"), QStringLiteral("public"), v);
    for (const QString &v : detail_layout::splitFilterValues(detail()->video.videoClass))
        add(QStringLiteral("class"), QStringLiteral("sell"), v);
    if (detail_layout::validFilterYear(detail()->video.year))
        add(QStringLiteral("year"), QStringLiteral("calendar_today"), detail()->video.year.trimmed());
    return chips;
}

QString DetailScreenState::cloudText() const
{
    return detail() && detail()->video.pid > 0 ? QStringLiteral("云播%1").arg(detail()->video.pid) : QString();
}

QString DetailScreenState::synopsis() const
{
    return detail() ? markup::toPlainText(detail()->content) : QString();
}

QStringList DetailScreenState::lineNames() const
{
    QStringList names;
    const int lines = _session ? _session->episodes().lineCount() : 0;
    // A single line gives an empty list, as there is nothing to choose; three lines give 线路1 to
    // 线路3.
    for (int i = 0; lines > 1 && i < lines; ++i)
        names << QStringLiteral("线路%1").arg(i + 1);
    return names;
}

QStringList DetailScreenState::episodeRanges() const
{
    return detail_layout::episodeRanges(_session ? _session->episodes().lineSize(_line) : 0);
}

int DetailScreenState::shownEpisodeOffset() const
{
    // An index into the whole queue, not into the line: range 1 of a line starting at 120 begins
    // at 220. Add a chip's position to it to get the episode to open.
    return (_session ? _session->episodes().lineStart(_line) : 0) + _episodeRange * detail_layout::kEpisodeRange;
}

QStringList DetailScreenState::shownEpisodes() const
{
    QStringList names;
    if (!_session)
        return names;
    const EpisodeQueue &queue = _session->episodes();
    const int first = shownEpisodeOffset();
    // The last range stops at the end of its line instead of running into the next. For 150
    // episodes starting at 120, range 1 begins at 220 and ends at min(270, 320), which leaves 50
    // names.
    const int end = std::min(queue.lineStart(_line) + queue.lineSize(_line), first + detail_layout::kEpisodeRange);
    for (int i = first; i < end; ++i)
        names << queue.at(i).name;
    return names;
}

void DetailScreenState::showEpisodeRange(int range)
{
    // Changes only which chips are shown, not what plays. A line short enough to have no ranges
    // refuses every value here.
    if (range < 0 || range >= episodeRanges().size() || range == _episodeRange)
        return;
    _episodeRange = range;
    emit episodeRangeChanged();
}

void DetailScreenState::_rememberLine()
{
    // The line of the episode that plays; a disk that refuses it costs only
    // that (the window says the settings were not saved).
    const EpisodeQueue &queue = _session->episodes();
    // With fewer than two lines there is no choice worth keeping, and without a video there is no
    // key to keep it under.
    if (queue.lineCount() < 2 || !queue.video() || !queue.currentEpisode())
        return;
    try {
        PlaybackPreferences::setLine(*_prefs, queue.video()->source, queue.video()->id, queue.lineOf(queue.current()));
    } catch (const StateError &) {
    }
}

void DetailScreenState::showLine(int line)
{
    if (!_session || line < 0 || line >= _session->episodes().lineCount() || line == _line)
        return;
    _line = line;
    // The new line may have fewer ranges than the old one, so the old range number cannot be
    // carried over.
    _episodeRange = 0;
    emit episodeRangeChanged();
}

void DetailScreenState::_showRangeOf(int episode)
{
    // The session may report an index that fits no episode; the shown range then stays. Otherwise
    // the view jumps to the playing episode, even if the person had browsed to another line or
    // range.
    if (episode < 0 || episode >= episodeCount())
        return;
    const EpisodeQueue &queue = _session->episodes();
    const int line = queue.lineOf(episode);
    const int range = (episode - queue.lineStart(line)) / detail_layout::kEpisodeRange;
    if (range == _episodeRange && line == _line)
        return;
    _line = line;
    _episodeRange = range;
    emit episodeRangeChanged();
}

int DetailScreenState::episodeCount() const
{
    return _session ? _session->episodes().count() : 0;
}

bool DetailScreenState::portraitSource() const
{
    return layout::isPortraitSource(detail() ? detail()->video.source : _video.source);
}

QVariantList DetailScreenState::likes() const
{
    QVariantList cells;
    if (!detail())
        return cells;
    const QList<VideoSummary> &videos = detail()->like;
    const bool withAd = _detailAds.likesAdShown();
    for (int cell : detail_layout::likesCells(int(videos.size()), portraitSource(), withAd)) {
        if (cell < 0) {
            cells << QVariantMap{{"ad", true}};
        } else {
            QVariantMap video = videos[cell].toVariantMap();
            video.insert("ad", false);
            // The index is the place in the detail's list, which openRelated() expects. It is not
            // the cell's position: after the advertisement the two differ by one.
            video.insert("index", cell);
            cells << video;
        }
    }
    return cells;
}

// ---- playback from the view ----------------------------------------------------------------

void DetailScreenState::openEpisode(int index)
{
    if (_session)
        _session->openEpisode(index);
}

QCoro::Task<> DetailScreenState::_startInitialPlayback(int index)
{
    // The pack may have changed while the detail was loading, so empty slots get another chance
    // before the pre-roll is decided.
    _detailAds.select();
    if (!detail() || index < 0 || index >= detail()->episodes.size())
        co_return;
    // The episode is prepared during the advertisement, so that it opens at
    // once when the countdown ends.
    const QString rawUrl = detail()->episodes[index].url;
    // The order matters: startPreroll() already starts the countdown, so it must not be called
    // when the pre-roll has been seen. It returns false when there is no picture to show, and the
    // episode then opens right away.
    if (_prerollSeen || !_detailAds.startPreroll()) {
        co_await _session->openEpisode(index);
        co_return;
    }
    _pendingRawUrl = rawUrl;
    // The task is stored, not awaited here; the prerollFinished handler moves it into
    // openEpisode(), which can use what is ready by then.
    _pendingPrepared.emplace(_session->prepareAhead(_pendingRawUrl));
    _pendingEpisode = index;
}

void DetailScreenState::keepPlace()
{
    if (_session)
        _session->saveProgress(_session->player()->position());
}

void DetailScreenState::userPause()
{
    // A pause before the media is ready, or while it buffers, brings up no advertisement.
    if (_session && _session->mediaReady() && !_session->buffering())
        _detailAds.showPauseAd();
}

void DetailScreenState::closePauseAd()
{
    if (!_session)
        return;
    // Closing the advertisement also resumes playback, as the person's pause had brought it up.
    _detailAds.hidePauseAd();
    _session->player()->play();
}

// ---- favourite -----------------------------------------------------------------------------

void DetailScreenState::_loadFavorite()
{
    // No check for a null library: start() calls this only after it has made sure there is one.
    const bool favorite = _library->isFavorite(_video);
    if (favorite != _isFavorite) {
        _isFavorite = favorite;
        emit favoriteChanged();
    }
}

void DetailScreenState::toggleFavorite()
{
    if (!_library)
        return;
    // The favourite may be toggled before the detail is there, or after it failed; the video is
    // then stored as it was opened.
    const VideoSummary &video = detail() ? detail()->video : _video;
    try {
        _isFavorite = _library->toggleFavorite(video);
    } catch (...) {
        // The store could not write: the flag stays as it was on disk.
        _showMessage(QStringLiteral("收藏失败，请稍后再试"));
        return;
    }
    emit favoriteChanged();
}

// ---- filters, related videos, navigation ---------------------------------------------------

void DetailScreenState::openFilter(const QString &kind, const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return;
    // A screen opened from a filter screen hands the value back to it; otherwise a new filter
    // screen is asked for.
    if (_returnFilterToCaller)
        emit filterReturned(kind, trimmed);
    else
        emit filterScreenRequested(kind, trimmed);
}

void DetailScreenState::openRelated(int videoIndex)
{
    if (detail() && videoIndex >= 0 && videoIndex < detail()->like.size())
        emit relatedRequested(detail()->like[videoIndex], _returnFilterToCaller);
}

void DetailScreenState::navigate(int destination)
{
    emit navigateRequested(destination);
}

// ---- another source ------------------------------------------------------------------------

bool DetailScreenState::canSwitchSource() const
{
    return _endpoints && _endpoints->sources().size() > 1;
}

void DetailScreenState::findOtherSources()
{
    if (!_session)
        return;
    // The video as its detail names it (the catalogue may write the name
    // better there), and the episode chosen here, played or not.
    VideoSummary video = _detail ? _detail->video : _video;
    video.source = _video.source;
    const EpisodeQueue &queue = _session->episodes();
    const Episode *episode = queue.currentEpisode();
    // Sources may split their lines differently, so the place is counted within the line: episode
    // 130 on a line starting at 120 is place 10. Without a current episode it is 0.
    const int place = episode ? queue.current() - queue.lineStart(queue.lineOf(queue.current())) : 0;
    _switch.start(video, episode ? episode->name : QString(), place);
}

bool DetailScreenState::switchSource(int row)
{
    const SourceSwitch::Candidate *chosen = _switch.candidate(row);
    // A row without a candidate, one whose lookup failed and one without a matching episode cannot
    // be switched to; the search then goes on undisturbed.
    if (!chosen || chosen->state == SourceSwitch::State::Failed || chosen->episode < 0 || !_session)
        return false;
    // The place reached here: the player's while it plays, else the place
    // kept for the episode (one that never opened starts at its start).
    qint64 position = 0;
    const EpisodeQueue &queue = _session->episodes();
    if (_session->mediaReady())
        position = _session->player()->position();
    else if (queue.video() && queue.currentEpisode())
        position = PlaybackPreferences::progress(*_prefs, queue.video()->source, queue.video()->id, queue.current())
                       .value_or(0);
    // Copied before stop(), because chosen points at an entry held by _switch and must not be
    // relied on once the search has been stopped.
    const VideoSummary video = chosen->video;
    const int episode = chosen->episode;
    _switch.stop();
    PlaybackLog::info(QStringLiteral("SOURCE_SWITCH"), QStringLiteral("generation=%1 to=%2 episode=%3 position=%4ms")
                                                           .arg(_session->generation())
                                                           .arg(video.source)
                                                           .arg(episode)
                                                           .arg(position));
    // This object only asks for the switch; opening the other copy at that episode and position is
    // up to whoever receives the signal.
    emit sourceSwitchRequested(video, episode, position);
    return true;
}

// ---- problem report ------------------------------------------------------------------------

QStringList DetailScreenState::reportChoices() const
{
    return ProblemReport::choices();
}

bool DetailScreenState::report(const QString &choice)
{
    if (!detail() || choice.trimmed().isEmpty())
        return false;
    // Not awaited, so true means the report was accepted for sending. Whether it arrived shows up
    // later in the message.
    _report(choice);
    return true;
}

// The choice is taken by value: the caller does not wait, and a reference could dangle once the
// coroutine is suspended.
QCoro::Task<bool> DetailScreenState::_report(QString choice)
{
    QString source = detail()->video.source;
    if (source.isEmpty() && _endpoints)
        source = _endpoints->selectedSourceId().value_or(QString());
    // A failure code goes along only while a failure is shown, so a report about bad picture or
    // sound carries none.
    const std::optional<QString> code =
        _session->failureShown() ? std::optional<QString>(_session->failureCode()) : std::nullopt;
    const ProblemReport r = ProblemReport::build(choice, detail()->video.name, source, detail()->video.id,
                                                 _session->episodeIndex(), code, QSysInfo::productVersion());
    const auto alive = _life.token();
    QString text;
    bool sent = false;
    try {
        text = co_await _catalogue().reportPlayback(r.content, r.play, r.title, r.url);
        sent = true;
    } catch (...) {
        // Only the text is set here; success and failure then share one liveness check before the
        // message is shown.
        text = QStringLiteral("提交失败，请稍后再试");
    }
    if (!alive)
        co_return false;
    _showMessage(text);
    co_return sent;
}

void DetailScreenState::_showMessage(const QString &text)
{
    _message = text;
    emit messageChanged();
    // Starting a running timer restarts it, so a message that replaces another gets its full time
    // and is not cleared by the earlier one's timeout.
    _messageTimer.start(timing::scaled(timing::messageBarDuration));
}
