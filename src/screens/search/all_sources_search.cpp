/*
 * Sends one keyword to many sources at the same time and presents the outcomes as rows of a list
 * model. For each source start() arms a timer and launches a coroutine, and both report to
 * _settle(), which accepts whichever comes first and ignores the other. A generation number,
 * raised by clear(), keeps outcomes of an earlier keyword out of the current list. setServices()
 * has to come before start(), which otherwise only empties the list and stores the keyword.
 */
#include "screens/search/all_sources_search.h"

#include "core/timing.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/streaming_api.h"
#include "widgets/layout.h"

#include <QTimer>
#include <QVariantMap>

AllSourcesSearch::AllSourcesSearch(QObject *parent)
    : QAbstractListModel(parent)
{
}

AllSourcesSearch::~AllSourcesSearch()
{
    // A search may still be suspended when this object goes. Ending the token makes it skip
    // _settle() on resuming and leave the dead object alone.
    _life.end();
}

void AllSourcesSearch::setServices(EndpointManager *endpoints, StreamingApi *api)
{
    _endpoints = endpoints;
    _api = api;
}

StreamingApi &AllSourcesSearch::clientFor(const QString &sourceId)
{
    // Compared anew on each call, so a source may use the shared client now and its own after the
    // selection moves.
    if (_endpoints->selectedSourceId() == sourceId)
        return *_api;
    std::unique_ptr<StreamingApi> &client = _clients[sourceId];
    // The lookup adds an empty slot the first time. Since the map holds pointers, a returned
    // client stays where it is when more sources are added.
    if (!client)
        client = std::make_unique<StreamingApi>(*_endpoints, sourceId);
    return *client;
}

int AllSourcesSearch::resultCount() const
{
    int n = 0;
    // Counts the videos at hand, not the totals the sources report: two found groups with 20 and 5
    // videos give 25, even if their totals are 300 and 5.
    for (const Group &g : _groups)
        n += g.state == State::Found ? int(g.videos.size()) : 0;
    return n;
}

void AllSourcesSearch::clear()
{
    // Old timers and requests are not cancelled; they still finish, but carry the previous number
    // and are dropped in _settle().
    ++_generation;
    beginResetModel();
    _groups.clear();
    endResetModel();
    _settled.clear();
    _pending = 0;
    _sourceCount = 0;
    emit progressChanged();
}

void AllSourcesSearch::start(const QString &keyword, const QString &except)
{
    clear();
    _keyword = keyword;
    if (!_endpoints || !_api)
        return;
    QList<StreamingSource> sources = _endpoints->sources();
    sources.removeIf([&except](const StreamingSource &s) { return !except.isEmpty() && s.id == except; });
    // The counters must be set before the loop, because a search that ends without suspending
    // settles inside _searchOne() and already lowers _pending.
    _sourceCount = int(sources.size());
    _pending = _sourceCount;
    emit progressChanged();
    const int generation = _generation;
    for (const StreamingSource &source : sources) {
        const QString name = source.name.trimmed().isEmpty() ? source.id : source.name;
        // The limit runs from the moment the search leaves, whatever the
        // source does with it.
        QTimer::singleShot(timing::scaled(timing::allSourcesSearchLimit), this, [this, generation, id = source.id, name] {
            _settle(generation, source_groups::missing(id, name, State::Late));
        });
        _searchOne(generation, source.id, name);
    }
}

QCoro::Task<> AllSourcesSearch::_searchOne(int generation, QString sourceId, QString name)
{
    const auto alive = _life.token();
    Group group;
    try {
        // An exception becomes a failed row. Left uncaught, it would vanish with the dropped task
        // and the source would be listed as late once the timer fired.
        group = source_groups::found(sourceId, name, co_await clientFor(sourceId).searchPage(_keyword, 1));
    } catch (...) {
        group = source_groups::missing(sourceId, name, State::Failed);
    }
    if (alive)
        _settle(generation, std::move(group));
}

void AllSourcesSearch::_settle(int generation, Group group)
{
    // If the timer lists a source as late and its answer comes afterwards, the answer is dropped
    // here, so the row stays late and _pending falls only once.
    if (generation != _generation || _settled.contains(group.sourceId))
        return;
    _settled.insert(group.sourceId);
    const int row = int(_groups.size());
    beginInsertRows({}, row, row);
    _groups.append(std::move(group));
    endInsertRows();
    --_pending;
    emit progressChanged();
}

int AllSourcesSearch::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_groups.size());
}

QVariant AllSourcesSearch::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _groups.size())
        return {};
    const Group &g = _groups[index.row()];
    switch (role) {
    case SourceIdRole: return g.sourceId;
    case NameRole: return g.name;
    case StateRole:
        return g.state == State::Found ? QStringLiteral("found")
             : g.state == State::Failed ? QStringLiteral("failed")
                                        : QStringLiteral("late");
    case CountRole: return g.total;
    case MessageRole:
        if (g.state == State::Failed)
            return QStringLiteral("%1：搜索失败，已跳过").arg(g.name);
        // The message names the unscaled limit in whole seconds, while the timer runs on the
        // scaled one.
        if (g.state == State::Late)
            return QStringLiteral("%1：%2 秒内没有响应，已跳过")
                .arg(g.name, QString::number(timing::allSourcesSearchLimit.count() / 1000));
        return QString();
    case VideosRole: {
        QVariantList videos;
        for (const VideoSummary &v : g.videos)
            videos.append(v.toVariantMap());
        return videos;
    }
    case PortraitRole: return layout::isPortraitSource(g.sourceId);
    default: return {};
    }
}

QHash<int, QByteArray> AllSourcesSearch::roleNames() const
{
    return {{SourceIdRole, "sourceId"}, {NameRole, "name"},         {StateRole, "state"},
            {CountRole, "count"},       {MessageRole, "message"},   {VideosRole, "videos"},
            {PortraitRole, "portrait"}};
}
