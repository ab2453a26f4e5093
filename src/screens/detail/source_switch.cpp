/*
 * Looks for a title on the other sources, measures each matching copy and lists the copies as a
 * model, best first. After start(), rows inserted by the search reach _onGroups, which adds copies
 * to _all and _queue; _pump runs up to kParallel _measure coroutines, and _settle fixes a copy's
 * state and moves its row. _all stays in arrival order, so its indices identify copies, while
 * _shown holds those indices in display order. A run ends when nothing is left to search or
 * measure, at the deadline, or through stop(), whose new generation makes older coroutines drop
 * their results.
 */
#include "screens/detail/source_switch.h"

#include "core/errors.h"
#include "core/timing.h"
#include "models/title_match.h"
#include "screens/search/all_sources_search.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/streaming_api.h"
#include "services/playback/playback_error_mapper.h"

#include <QElapsedTimer>
#include <QUrl>
#include <cmath>

namespace {

int stateRank(SourceSwitch::State state)
{
    // Measuring and Late share a rank, so running out of time alone does not push a copy below
    // those still being measured; failed ones go last.
    switch (state) {
    case SourceSwitch::State::Playable: return 0;
    case SourceSwitch::State::Measuring:
    case SourceSwitch::State::Late: return 1;
    default: return 2;
    }
}

// Speeds in one band of ×1.5 count as alike: a measure of one segment is
// not finer than that, and the picture should then decide.
int speedBand(qint64 bytesPerSecond)
{
    // 1,000,000 and 1,400,000 bytes/s both fall in band 34, 1,600,000 in band 35. Fixed bands keep
    // the order consistent across three or more copies, which a pairwise "within ×1.5" test would
    // not. An unknown speed gets -1, below every measured one.
    return bytesPerSecond > 0 ? int(std::floor(std::log(double(bytesPerSecond)) / std::log(1.5))) : -1;
}

QString foldedEpisodeName(const QString &name)
{
    // Form KC turns full-width characters into plain ones and simplified() trims and collapses
    // spaces, so "第０１集" equals "第01集". Leading zeros stay: "01" and "1" differ.
    return name.normalized(QString::NormalizationForm_KC).simplified();
}

} // namespace

SourceSwitch::SourceSwitch(QObject *parent)
    : QAbstractListModel(parent)
    , _search(new AllSourcesSearch(this))
{
    _deadline.setSingleShot(true);
    connect(&_deadline, &QTimer::timeout, this, &SourceSwitch::_onDeadline);
    connect(_search, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { _onGroups(first, last); });
    // Needed as well as the rows: a search that ends without a matching copy starts no measure,
    // and only this signal can then finish the run.
    connect(_search, &AllSourcesSearch::progressChanged, this, &SourceSwitch::_finishIfDone);
}

SourceSwitch::~SourceSwitch()
{
    // Coroutines still waiting hold a token of this guard and leave on resuming, before they touch
    // a member of the destroyed object.
    _life.end();
}

void SourceSwitch::setServices(EndpointManager *endpoints, StreamingApi *api)
{
    _endpoints = endpoints;
    _api = api;
    _search->setServices(endpoints, api);
}

void SourceSwitch::stop()
{
    // What was still being measured is listed as not measured.
    for (int i = 0; i < _all.size(); ++i) {
        if (!_all[i].settled)
            _settle(i, State::Late);
    }
    // Raised before the probes are aborted, so a coroutine woken by the abort already sees that
    // its run is over. Such coroutines return before their own decrement, which is why _measuring
    // is set to 0 here.
    ++_generation;
    _deadline.stop();
    _search->clear();
    _probe.abortAll();
    _queue.clear();
    _measuring = 0;
    _running = false;
    emit progressChanged();
}

void SourceSwitch::start(const VideoSummary &video, const QString &episodeName, int placeInLine)
{
    stop();
    beginResetModel();
    _all.clear();
    _shown.clear();
    endResetModel();
    _video = video;
    _episodeName = episodeName;
    _placeInLine = std::max(0, placeInLine);
    // Without services the list stays empty and the run is not marked as running.
    if (!_endpoints || !_api)
        return;
    // The search announces its own start: only then is this one running.
    // The source that plays now is not asked: its copy is the one that plays.
    _search->start(title_match::searchKeyword(video.name), video.source);
    _running = true;
    _deadline.start(timing::scaled(timing::sourceSwitchDeadline));
    emit progressChanged();
    // Signals sent while _search->start() ran were ignored, as _running was still false; this
    // catches a search that has already ended.
    _finishIfDone();
}

int SourceSwitch::pending() const
{
    return int(_queue.size()) + _measuring;
}

QString SourceSwitch::statusText() const
{
    if (_running && pending() > 0)
        return QStringLiteral("正在测速：还有 %1 个片源…").arg(pending());
    if (_running)
        return QStringLiteral("正在其他片源中查找…");
    if (_shown.isEmpty())
        return QStringLiteral("其他片源里没有找到这部影片");
    return QStringLiteral("找到 %1 个片源").arg(_shown.size());
}

const SourceSwitch::Candidate *SourceSwitch::candidate(int row) const
{
    // The pointer goes into _all, so it must not be kept across an append or a clear.
    return row >= 0 && row < _shown.size() ? &_all[_shown[row]] : nullptr;
}

// ---- finding and measuring -------------------------------------------------------------

void SourceSwitch::_onGroups(int first, int last)
{
    // Drops rows that arrive outside a run.
    if (!_running)
        return;
    const QList<AllSourcesSearch::Group> &groups = _search->groups();
    for (int g = first; g <= last && g < groups.size(); ++g) {
        const AllSourcesSearch::Group &group = groups[g];
        if (group.sourceId == _video.source || group.state != AllSourcesSearch::State::Found)
            continue;
        for (const VideoSummary &found : group.videos) {
            if (!title_match::sameTitle(_video.name, _video.year, found.name, found.year))
                continue;
            Candidate c;
            c.video = found;
            // What the source's own answer is about, whatever "source" it writes.
            c.video.source = group.sourceId;
            c.sourceName = group.name;
            // The arrival number is the copy's index in _all; _queue, _shown and _measure all
            // refer to the copy by it.
            c.arrival = int(_all.size());
            _all << c;
            _queue << c.arrival;
            // Listed at once, measuring: the list fills as the sources answer
            // and sorts itself as the measures come.
            const int row = _rowFor(c);
            beginInsertRows({}, row, row);
            _shown.insert(row, c.arrival);
            endInsertRows();
        }
    }
    _pump();
    emit progressChanged();
}

void SourceSwitch::_pump()
{
    while (_running && _measuring < kParallel && !_queue.isEmpty()) {
        // Counted before the call, because the coroutine runs at once up to its first suspension
        // and may even finish, and decrement, before returning.
        ++_measuring;
        _measure(_generation, _queue.takeFirst());
    }
}

QCoro::Task<> SourceSwitch::_measure(int generation, int index)
{
    const auto alive = _life.token();
    // Copied out, and _all indexed afresh after each wait: it may grow or be cleared meanwhile,
    // which would leave a reference dangling.
    const QString sourceId = _all[index].video.source;
    const QString id = _all[index].video.id;
    StreamingApi &client = _search->clientFor(sourceId);
    State state = State::Failed;
    std::optional<VideoDetail> detail;
    QElapsedTimer asked;
    asked.start();
    try {
        detail = co_await client.detail(id);
    } catch (...) {
        if (alive && generation == _generation)
            _all[index].code = PlaybackErrorMapper::fromApi(std::current_exception(), 0).code;
    }
    // The token is tested first, since _generation may only be read while the object lives. The
    // same check follows each wait.
    if (!alive || generation != _generation)
        co_return;
    const std::optional<QString> node = client.boundSource() ? client.boundNode() : _endpoints->currentNodeUrl();
    // The node's answer time: its ping in this run, else how long it took
    // to answer for the detail (a node taken from the last run is not pinged).
    if (const std::optional<qint64> ping = node ? _endpoints->latestPing(*node) : std::nullopt; ping && *ping >= 0)
        _all[index].nodeMs = ping;
    else if (detail)
        _all[index].nodeMs = asked.elapsed();
    if (detail) {
        const int episode = matchingEpisode(detail->episodes, _episodeName, _placeInLine);
        if (episode < 0) {
            // The state is still Failed from its initial value, so this copy is settled as failed
            // with this code.
            _all[index].code = PlaybackErrorMapper::noEpisode(0).code;
        } else {
            _all[index].episode = episode;
            _all[index].episodeName = detail->episodes[episode].name;
            // Its episode known, it may be chosen before it is measured.
            if (const int row = int(_shown.indexOf(index)); row >= 0)
                emit dataChanged(this->index(row), this->index(row));
            const QString address = detail->episodes[episode].url;
            // The timer runs on scaled time, so this converts back: 1500 ms left at a scale of 0.5
            // gives 3000. The lower bounds avoid a division by zero and a limit under 1 ms once
            // the timer has run out.
            const qint64 left = std::max<qint64>(1, _deadline.remainingTime() / std::max(timing::timeScale(), 1e-9));
            try {
                const StreamMeasure measured = co_await _probe.measure(address, timing::Ms(left));
                if (!alive || generation != _generation)
                    co_return;
                _all[index].height = measured.height;
                _all[index].bytesPerSecond = measured.bytesPerSecond();
                state = State::Playable;
            } catch (...) {
                if (!alive || generation != _generation)
                    co_return;
                const std::exception_ptr error = std::current_exception();
                // The probe's limit is what is left of the deadline: its
                // time-out is the deadline's, whichever timer fires first.
                if (failureKind(error) == FailureKind::Timeout) {
                    state = State::Late;
                } else {
                    const QUrl url(address);
                    _all[index].code = PlaybackErrorMapper::openException(error, 0, url.host()).code;
                }
            }
        }
    }
    --_measuring;
    // The deadline may have settled this copy as Late during the wait; that state then stands. The
    // deadline keeps the generation, so the decrement above still happens.
    if (!_all[index].settled)
        _settle(index, state);
    _pump();
    _finishIfDone();
}

int SourceSwitch::_rowFor(const Candidate &c) const
{
    int row = 0;
    // Passes the rows that c does not beat, so c lands before the first one it does.
    while (row < _shown.size() && (_shown[row] == c.arrival || !playsBetter(c, _all[_shown[row]])))
        ++row;
    return row;
}

void SourceSwitch::_settle(int index, State state)
{
    Candidate &c = _all[index];
    c.state = state;
    c.settled = true;
    const int from = int(_shown.indexOf(index));
    if (from >= 0) {
        // Its place among the others now that it is measured.
        _shown.removeAt(from);
        // Found with the copy taken out, so "to" is its final row. No signal is sent until the old
        // order is back.
        int to = 0;
        while (to < _shown.size() && !playsBetter(c, _all[_shown[to]]))
            ++to;
        if (to != from) {
            _shown.insert(from, index);
            // Qt wants the destination in the numbering before the move: going from row 0 to final
            // row 2 needs 3, while going up from 2 to 0 needs 0.
            beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
            _shown.move(from, to);
            endMoveRows();
        } else {
            _shown.insert(from, index);
        }
        const QModelIndex at = this->index(to);
        emit dataChanged(at, at);
    }
    emit progressChanged();
}

void SourceSwitch::_onDeadline()
{
    if (!_running)
        return;
    // What has not been measured by now is listed as such: a copy whose
    // episode is known may still be chosen.
    for (int i = 0; i < _all.size(); ++i) {
        if (!_all[i].settled)
            _settle(i, State::Late);
    }
    _queue.clear();
    // Cleared before the search is, so that signals from clearing it find no run to act on.
    // _measuring is left alone: the coroutines under way count themselves down.
    _running = false;
    _search->clear();
    _probe.abortAll();
    emit progressChanged();
}

void SourceSwitch::_finishIfDone()
{
    // Called both on search progress and after each measure, since either may be the last to end.
    if (!_running || _search->running() || !_queue.isEmpty() || _measuring > 0)
        return;
    _running = false;
    _deadline.stop();
    emit progressChanged();
}

// ---- order and texts -------------------------------------------------------------------

bool SourceSwitch::playsBetter(const Candidate &a, const Candidate &b)
{
    if (stateRank(a.state) != stateRank(b.state))
        return stateRank(a.state) < stateRank(b.state);
    if (speedBand(a.bytesPerSecond) != speedBand(b.bytesPerSecond))
        return speedBand(a.bytesPerSecond) > speedBand(b.bytesPerSecond);
    if (a.height != b.height)
        return a.height > b.height;
    if (a.nodeMs.has_value() != b.nodeMs.has_value())
        return a.nodeMs.has_value();
    if (a.nodeMs && *a.nodeMs != *b.nodeMs)
        return *a.nodeMs < *b.nodeMs;
    // Arrival numbers are unique, so two different copies never tie and rows do not swap places at
    // random.
    return a.arrival < b.arrival;
}

int SourceSwitch::matchingEpisode(const QList<Episode> &episodes, const QString &name, int placeInLine)
{
    // The name is sought across all lines and the first match wins; an empty name goes straight to
    // the place.
    const QString wanted = foldedEpisodeName(name);
    for (int i = 0; !wanted.isEmpty() && i < episodes.size(); ++i) {
        if (foldedEpisodeName(episodes[i].name) == wanted)
            return i;
    }
    int inFirstLine = 0;
    // Stops where the line changes: place 2 in a first line of three gives index 2, place 3 gives
    // -1. With no episodes, first() is not reached.
    for (int i = 0; i < episodes.size() && episodes[i].line == episodes.first().line; ++i, ++inFirstLine) {
        if (inFirstLine == placeInLine)
            return i;
    }
    return -1;
}

QString SourceSwitch::speedText(qint64 bytesPerSecond)
{
    if (bytesPerSecond <= 0)
        return QStringLiteral("速度未知");
    // Whole KB below 1 MB/s, never shown as 0: 500 bytes/s reads "1 KB/s" and 1,572,864 reads "1.5
    // MB/s".
    if (bytesPerSecond < 1024 * 1024)
        return QStringLiteral("%1 KB/s").arg(std::max<qint64>(1, bytesPerSecond / 1024));
    return QStringLiteral("%1 MB/s").arg(double(bytesPerSecond) / (1024 * 1024), 0, 'f', 1);
}

int SourceSwitch::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_shown.size());
}

QVariant SourceSwitch::data(const QModelIndex &index, int role) const
{
    const Candidate *c = candidate(index.row());
    if (!index.isValid() || !c)
        return {};
    switch (role) {
    case SourceIdRole: return c->video.source;
    case TitleRole: {
        const QString year = c->video.year.trimmed();
        return QStringLiteral("%1 · %2").arg(c->sourceName, c->video.name.trimmed())
             + (year.isEmpty() ? QString() : QStringLiteral("（%1）").arg(year));
    }
    case DetailRole: {
        // A failed copy shows only its code, even if its episode was found.
        if (c->state == State::Failed)
            return QStringLiteral("无法播放（%1）").arg(c->code);
        QStringList parts;
        if (!c->episodeName.isEmpty())
            parts << c->episodeName;
        if (c->state == State::Measuring) {
            parts << QStringLiteral("测速中…");
        } else if (c->state == State::Late) {
            parts << QStringLiteral("%1 秒内没有测完").arg(timing::sourceSwitchDeadline.count() / 1000);
        } else {
            parts << (c->height > 0 ? QStringLiteral("%1P").arg(c->height) : QStringLiteral("清晰度未知"));
            parts << speedText(c->bytesPerSecond);
        }
        return parts.join(QStringLiteral(" · "));
    }
    case NoteRole: return c->nodeMs ? QStringLiteral("节点 %1 ms").arg(*c->nodeMs) : QString();
    case StateRole:
        return c->state == State::Playable  ? QStringLiteral("playable")
             : c->state == State::Measuring ? QStringLiteral("measuring")
             : c->state == State::Late      ? QStringLiteral("late")
                                            : QStringLiteral("failed");
    // Wider than the Playable state: a copy still measuring or late can be chosen once its episode
    // is known.
    case PlayableRole: return c->state != State::Failed && c->episode >= 0;
    default: return {};
    }
}

QHash<int, QByteArray> SourceSwitch::roleNames() const
{
    // QML delegates bind to these names, so a rename here must be matched there.
    return {{SourceIdRole, "sourceId"}, {TitleRole, "title"},       {DetailRole, "detail"},
            {NoteRole, "note"},         {StateRole, "state"},       {PlayableRole, "playable"}};
}
