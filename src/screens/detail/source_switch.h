#pragma once

#include "core/life_guard.h"
#include "models/video.h"
#include "services/hls/stream_probe.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QTimer>
#include <optional>
#include <qcorotask.h>
#include <qqmlintegration.h>

class AllSourcesSearch;
class EndpointManager;
class StreamingApi;

// "换源": the title that plays, found on the other sources by the search
// across all sources, and each copy measured for the episode that plays
// (its node's answer time, its picture height, the speed of its first
// segment), four at a time, all within one deadline. A copy is listed as
// soon as its source answers, measuring, and takes its place in the order of
// how well it will play once measured.
class SourceSwitch : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the detail screen")
    Q_PROPERTY(bool running READ running NOTIFY progressChanged)
    Q_PROPERTY(int pending READ pending NOTIFY progressChanged)
    Q_PROPERTY(int count READ count NOTIFY progressChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY progressChanged)

public:
    enum Role {
        SourceIdRole = Qt::UserRole + 1,
        TitleRole,    // "经典影院 · 长安行动4（2019）"
        DetailRole,   // "第3集 · 720P · 1.2 MB/s", or why it cannot play
        NoteRole,     // "节点 45 ms"
        StateRole,    // "playable", "measuring", "late", "failed"
        PlayableRole, // it may be chosen
    };
    enum class State { Measuring, Playable, Late, Failed };
    static constexpr int kParallel = 4;

    struct Candidate
    {
        VideoSummary video;
        QString sourceName;
        State state = State::Measuring;
        int episode = -1; // in the copy's own list
        QString episodeName;
        int height = 0;
        qint64 bytesPerSecond = 0;
        std::optional<qint64> nodeMs;
        QString code; // why it cannot play
        int arrival = 0;
        bool settled = false;
    };

    explicit SourceSwitch(QObject *parent = nullptr);
    ~SourceSwitch() override;

    void setServices(EndpointManager *endpoints, StreamingApi *api);
    // Looks for the video on every other source; the copies' episode is the
    // one of this name, else the one at this place of their first line.
    void start(const VideoSummary &video, const QString &episodeName, int placeInLine);
    void stop();

    bool running() const { return _running; }
    int pending() const;
    int count() const { return int(_shown.size()); }
    QString statusText() const;
    const Candidate *candidate(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Which copy goes first: playable ones, then the faster (speeds within
    // half of each other count as alike), the higher picture, the quicker
    // node, the one measured first.
    static bool playsBetter(const Candidate &a, const Candidate &b);
    // The copy's episode for the one playing: the same name, else the same
    // place in its first line; -1 when it has neither.
    static int matchingEpisode(const QList<Episode> &episodes, const QString &name, int placeInLine);
    static QString speedText(qint64 bytesPerSecond);

signals:
    void progressChanged();

private:
    void _onGroups(int first, int last);
    void _pump();
    QCoro::Task<> _measure(int generation, int index);
    void _settle(int index, State state);
    // Where a copy goes among those listed (itself left out).
    int _rowFor(const Candidate &c) const;
    void _onDeadline();
    void _finishIfDone();

    LifeGuard _life;
    EndpointManager *_endpoints = nullptr;
    StreamingApi *_api = nullptr;
    AllSourcesSearch *_search = nullptr;
    StreamProbe _probe;
    QTimer _deadline;
    VideoSummary _video;
    QString _episodeName;
    int _placeInLine = 0;
    QList<Candidate> _all;   // every copy found, in the order found
    QList<int> _queue;       // of _all, waiting to be measured
    QList<int> _shown;       // of _all, in order of how well they play
    int _measuring = 0;
    int _generation = 0;
    bool _running = false;
};
