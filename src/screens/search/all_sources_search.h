#pragma once

#include "core/life_guard.h"
#include "models/video.h"
#include "screens/search/source_groups.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <qcorotask.h>
#include <qqmlintegration.h>

class EndpointManager;
class StreamingApi;

// One keyword searched on every source at once: each source's node is
// resolved and asked for its first page; each answer becomes a group, in the
// order the answers arrive. A source that fails, or has not answered within
// the time limit, becomes one line saying so and holds nothing else back.
class AllSourcesSearch : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the search screen")
    Q_PROPERTY(int pending READ pending NOTIFY progressChanged)
    Q_PROPERTY(int sourceCount READ sourceCount NOTIFY progressChanged)
    Q_PROPERTY(bool running READ running NOTIFY progressChanged)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY progressChanged)
    Q_PROPERTY(int count READ count NOTIFY progressChanged)

public:
    enum Role {
        SourceIdRole = Qt::UserRole + 1,
        NameRole,
        StateRole,   // "found", "failed", "late"
        CountRole,   // the source's total for the keyword
        MessageRole, // the line of a source that failed or was late
        VideosRole,  // the first page: a list of maps (id, name, image, type, pid, duration, source)
        PortraitRole,
    };
    using State = source_groups::State;
    using Group = source_groups::Group;
    static constexpr int kMaxPerSource = source_groups::kMaxPerSource;

    explicit AllSourcesSearch(QObject *parent = nullptr);
    ~AllSourcesSearch() override;

    // The selected source's searches go through the shared client; every
    // other source gets a client of its own, kept for the next keyword.
    void setServices(EndpointManager *endpoints, StreamingApi *api);

    // A new keyword: what the last one still has on its way is dropped.
    // A source named in `except` is not asked (its answer is not wanted).
    void start(const QString &keyword, const QString &except = {});
    void clear();

    int pending() const { return _pending; }
    int sourceCount() const { return _sourceCount; }
    bool running() const { return _pending > 0; }
    int resultCount() const;
    int count() const { return int(_groups.size()); }
    const QList<Group> &groups() const { return _groups; }
    const QString &keyword() const { return _keyword; }
    // The client that searched a source, for what else is asked of it.
    StreamingApi &clientFor(const QString &sourceId);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void progressChanged();

private:
    QCoro::Task<> _searchOne(int generation, QString sourceId, QString name);
    void _settle(int generation, Group group);

    LifeGuard _life;
    EndpointManager *_endpoints = nullptr;
    StreamingApi *_api = nullptr;
    std::map<QString, std::unique_ptr<StreamingApi>> _clients;
    QList<Group> _groups;
    QSet<QString> _settled; // sources answered, for the current keyword
    QString _keyword;
    int _generation = 0;
    int _pending = 0;
    int _sourceCount = 0;
};
