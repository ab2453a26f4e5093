#include "playback/episode_queue.h"

void EpisodeQueue::set(VideoSummary video, QList<Episode> episodes)
{
    _video = std::move(video);
    _episodes = std::move(episodes);
    _cleaningFailed.clear();
    emit episodesChanged();
    // Whether one follows the current episode may have changed with them.
    emit currentChanged();
}

QStringList EpisodeQueue::names() const
{
    QStringList names;
    names.reserve(_episodes.size());
    for (const Episode &e : _episodes)
        names << e.name;
    return names;
}

void EpisodeQueue::setCurrent(int index)
{
    if (index == _current)
        return;
    _current = index;
    emit currentChanged();
}

std::optional<int> EpisodeQueue::next() const
{
    if (!contains(_current + 1))
        return std::nullopt;
    return _current + 1;
}

QString EpisodeQueue::nextName() const
{
    const std::optional<int> n = next();
    return n ? _episodes[*n].name : QString();
}

void EpisodeQueue::markCleaningFailed(int index)
{
    if (contains(index))
        _cleaningFailed.insert(_episodes[index].url);
}

bool EpisodeQueue::cleaningFailed(int index) const
{
    return contains(index) && _cleaningFailed.contains(_episodes[index].url);
}
