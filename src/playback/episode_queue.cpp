#include "playback/episode_queue.h"

void EpisodeQueue::set(VideoSummary video, QList<Episode> episodes)
{
    _video = std::move(video);
    _episodes = std::move(episodes);
    _cleaningFailed.clear();
    // Lines are runs in the list, numbered from 0 without gaps; a mark that
    // does not go up (a list not parsed from a play text) stays in the line.
    _lineStarts.clear();
    int lastMark = 0;
    for (int i = 0; i < int(_episodes.size()); ++i) {
        const int mark = _episodes[i].line;
        if (i == 0 || (mark > lastMark && _lineStarts.size() < kMaxLines)) {
            _lineStarts << i;
            lastMark = mark;
        }
        _episodes[i].line = int(_lineStarts.size()) - 1;
    }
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

int EpisodeQueue::lineStart(int line) const
{
    return line >= 0 && line < lineCount() ? _lineStarts[line] : count();
}

int EpisodeQueue::lineSize(int line) const
{
    if (line < 0 || line >= lineCount())
        return 0;
    return lineStart(line + 1) - _lineStarts[line];
}

std::optional<int> EpisodeQueue::counterpart(int index, int line) const
{
    if (!contains(index) || lineSize(line) == 0)
        return std::nullopt;
    const int first = lineStart(line);
    const int size = lineSize(line);
    for (int i = first; i < first + size; ++i) {
        if (_episodes[i].name == _episodes[index].name)
            return i;
    }
    const int place = index - lineStart(lineOf(index));
    if (place < size)
        return first + place;
    return std::nullopt;
}

std::optional<int> EpisodeQueue::next() const
{
    if (!contains(_current + 1) || _episodes[_current + 1].line != lineOf(_current))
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
