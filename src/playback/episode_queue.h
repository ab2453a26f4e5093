#pragma once

#include "models/video.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <optional>
#include <qqmlintegration.h>

// The episodes of the video that plays, which of them is current and which
// follows, and what an earlier attempt learnt about each one. The session
// moves the current episode; the countdown to the next one and the episode
// chips only read it.
class EpisodeQueue : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the playback session")
    Q_PROPERTY(int count READ count NOTIFY episodesChanged)
    Q_PROPERTY(QStringList names READ names NOTIFY episodesChanged)
    Q_PROPERTY(int current READ current NOTIFY currentChanged)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY currentChanged)
    Q_PROPERTY(QString nextName READ nextName NOTIFY currentChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY episodesChanged)

public:
    using QObject::QObject;

    // The video and its episodes, once its detail has loaded; the current
    // episode stays where it was until an episode opens.
    void set(VideoSummary video, QList<Episode> episodes);
    // None before the episodes are set.
    const VideoSummary *video() const { return _video ? &*_video : nullptr; }

    int count() const { return int(_episodes.size()); }
    QStringList names() const;
    bool contains(int index) const { return index >= 0 && index < count(); }
    // The episode at an index; contains(index) must hold.
    const Episode &at(int index) const { return _episodes[index]; }

    int current() const { return _current; }
    // The current episode, when the index is one of the list.
    const Episode *currentEpisode() const { return contains(_current) ? &_episodes[_current] : nullptr; }
    void setCurrent(int index);

    // The play groups ("lines"), each a run of the list; 0 without episodes.
    // A catalogue may send any number of groups: past the last line shown,
    // the rest of the episodes belong to that line.
    static constexpr int kMaxLines = 30;
    int lineCount() const { return int(_lineStarts.size()); }
    int lineOf(int index) const { return contains(index) ? _episodes[index].line : 0; }
    // Where a line begins in the list, and how many episodes it has.
    int lineStart(int line) const;
    int lineSize(int line) const;
    // The episode of another line that stands for one: the one of the same
    // name, else the one at the same place in its line.
    std::optional<int> counterpart(int index, int line) const;

    // The episode after the current one, in its line: a line's last episode
    // is not followed by the first of the next line.
    std::optional<int> next() const;
    bool hasNext() const { return next().has_value(); }
    QString nextName() const;

    // An episode whose cleaned playlist failed opens uncleaned from then on.
    // Known by its address, so that the same address under another name is
    // not cleaned in vain a second time.
    void markCleaningFailed(int index);
    bool cleaningFailed(int index) const;

signals:
    void episodesChanged();
    void currentChanged();

private:
    std::optional<VideoSummary> _video;
    QList<Episode> _episodes;
    int _current = 0;
    QSet<QString> _cleaningFailed;
    QList<int> _lineStarts;
};
