#include "playback/episode_advance.h"

#include "core/clock_text.h"
#include "core/timing.h"
#include "player/player.h"
#include "playback/playback_session.h"
#include "services/playback/playback_log.h"
#include "services/playback/playback_preferences.h"

EpisodeAdvance::EpisodeAdvance(PlaybackSession &session, QObject *parent)
    : QObject(parent)
    , _session(session)
{
    connect(&_session.settings(), &PlaybackSettings::skipPointsChanged, this, &EpisodeAdvance::skipPointsChanged);
    _countdown.setSingleShot(false);
    connect(&_countdown, &QTimer::timeout, this, &EpisodeAdvance::_tick);
    _noticeTimer.setSingleShot(true);
    connect(&_noticeTimer, &QTimer::timeout, this, [this] {
        _notice.clear();
        emit noticeChanged();
    });
    connect(session.player(), &Player::completedChanged, this, &EpisodeAdvance::_onCompleted);
    // Moved on from the event loop, not from inside the player's report.
    connect(&session, &PlaybackSession::endingReached, this, &EpisodeAdvance::_onEndingReached,
            Qt::QueuedConnection);
    connect(&session, &PlaybackSession::openingSkipped, this, [this] { _showNotice(QStringLiteral("已跳过片头")); });
    connect(&session, &PlaybackSession::fellBackToLine, this, [this](int from, int to) {
        _showNotice(QStringLiteral("线路%1无法播放，已换到线路%2").arg(from).arg(to));
    });
    // Whatever opens next, the countdown for the one before is over.
    connect(&session, &PlaybackSession::phaseChanged, this, [this] {
        if (_session.phase() == PlaybackSession::OpeningMedia)
            _stopCountdown();
    });
}

std::optional<qint64> EpisodeAdvance::_opening() const
{
    return _session.settings().skipPoints().openingEndMs;
}

std::optional<qint64> EpisodeAdvance::_ending() const
{
    return _session.settings().skipPoints().endingLengthMs;
}

QString EpisodeAdvance::openingText() const
{
    const std::optional<qint64> opening = _opening();
    return opening ? clock_text::padded(*opening) : QString();
}

QString EpisodeAdvance::endingText() const
{
    const std::optional<qint64> ending = _ending();
    return ending ? clock_text::padded(*ending) : QString();
}

QString EpisodeAdvance::nextEpisodeName() const
{
    return _seconds > 0 ? _session.episodes().nextName() : QString();
}

// ---- the next episode ------------------------------------------------------------------------

void EpisodeAdvance::_onCompleted(bool completed)
{
    if (!completed) {
        _stopCountdown(); // played again from an earlier place
        return;
    }
    if (!_session.mediaReady() || !_session.episodes().hasNext() || !_session.settings().autoPlayNext()
        || _seconds > 0)
        return;
    _seconds = kCountdownSeconds;
    emit countdownChanged();
    if (!_held)
        _countdown.start(timing::scaled(timing::nextEpisodeTick));
}

void EpisodeAdvance::holdCountdown(bool hold)
{
    _held = hold;
    if (hold)
        _countdown.stop();
    else if (_seconds > 0 && !_countdown.isActive())
        _countdown.start(timing::scaled(timing::nextEpisodeTick));
}

void EpisodeAdvance::_tick()
{
    if (_seconds > 1) {
        --_seconds;
        emit countdownChanged();
        return;
    }
    playNextNow();
}

void EpisodeAdvance::playNextNow()
{
    const bool shown = _seconds > 0;
    _stopCountdown();
    if (shown)
        _session.openNext();
}

void EpisodeAdvance::cancelCountdown()
{
    _stopCountdown();
}

void EpisodeAdvance::_stopCountdown()
{
    _countdown.stop();
    if (_seconds == 0)
        return;
    _seconds = 0;
    emit countdownChanged();
}

// ---- the opening and the ending --------------------------------------------------------------

void EpisodeAdvance::_onEndingReached()
{
    _showNotice(QStringLiteral("已跳过片尾"));
    // Saved as watched to its end.
    _session.saveProgress(_session.player()->position());
    if (_session.episodes().hasNext() && _session.settings().autoPlayNext())
        _session.openNext();
    else
        _session.player()->pause();
}

// Points that would skip most of an episode are a slip of the hand, not a
// choice: the opening ends within the first third, the ending starts within
// the last third and lasts a second at least (less reads "00:00" and skips
// nothing), and the ending comes after the opening.
void EpisodeAdvance::setOpeningHere()
{
    const qint64 position = _session.player()->position();
    const qint64 duration = _session.player()->duration();
    if (!_session.mediaReady() || position <= 0)
        return;
    if (duration > 0 && position > duration / 3) {
        _showNotice(QStringLiteral("片头不能超过全集的三分之一"));
        return;
    }
    const std::optional<qint64> ending = _ending();
    if (duration > 0 && ending && position >= duration - *ending) {
        _showNotice(QStringLiteral("片头需在片尾之前"));
        return;
    }
    _store(true, position, QStringLiteral("片头设为 %1，之后每集从这里开始").arg(clock_text::padded(position)));
}

void EpisodeAdvance::clearOpening()
{
    _store(true, std::nullopt, QStringLiteral("已取消跳过片头"));
}

void EpisodeAdvance::setEndingHere()
{
    const qint64 position = _session.player()->position();
    const qint64 duration = _session.player()->duration();
    if (!_session.mediaReady() || duration <= 0 || position <= 0)
        return;
    if (duration - position < kShortestEndingMs) {
        _showNotice(QStringLiteral("片尾不能短于 1 秒"));
        return;
    }
    if (position < duration - duration / 3) {
        _showNotice(QStringLiteral("片尾不能早于全集的三分之二"));
        return;
    }
    const std::optional<qint64> opening = _opening();
    if (opening && position <= *opening) {
        _showNotice(QStringLiteral("片尾需在片头之后"));
        return;
    }
    _store(false, duration - position,
           QStringLiteral("片尾设为最后 %1，到这里自动跳过").arg(clock_text::padded(duration - position)));
}

void EpisodeAdvance::clearEnding()
{
    _store(false, std::nullopt, QStringLiteral("已取消跳过片尾"));
}

void EpisodeAdvance::_store(bool opening, std::optional<qint64> ms, const QString &notice)
{
    PlaybackSettings &settings = _session.settings();
    if (!settings.hasVideo())
        return;
    // Stored, the settings say so, and this and the session read them again.
    if (!(opening ? settings.setOpeningEnd(ms) : settings.setEndingLength(ms))) {
        PlaybackLog::info(QStringLiteral("SKIP"), QStringLiteral("not saved"));
        _showNotice(QStringLiteral("保存失败，请稍后再试"));
        return;
    }
    _showNotice(notice);
}

void EpisodeAdvance::_showNotice(const QString &text)
{
    _notice = text;
    emit noticeChanged();
    _noticeTimer.start(timing::scaled(timing::skipNoticeDuration));
}
