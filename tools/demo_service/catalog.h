#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One video of the generated sample catalogue.
struct DemoVideo
{
    int id = 0;
    int pid = 0;
    QString name;
    QString type;
    QStringList classes;
    QString area;
    int year = 0;
    QString duration;
    QString actor;
    QString director;
    QString content;
    int episodeCount = 1;
};

// How a mirror writes one of the demo's titles: the same title, as another
// catalogue keys it in.
struct MirrorTitle
{
    QString name;
    int year = 0;
};
// mirror 0 is the fast mirror, 1 the slow one.
MirrorTitle mirrorTitle(const DemoVideo &original, int mirror);

struct DemoCategory
{
    int id = 0;
    QString name;
    QString slug;
};

// A deterministic sample catalogue for one source: the same seed gives the
// same videos on every run, so screenshots and tests are repeatable.
class DemoCatalog
{
public:
    DemoCatalog(QString sourceId, quint32 seed, int size, bool portrait);
    // Every title of another catalogue under ids idOffset higher, written as
    // mirrorTitle() has it.
    DemoCatalog(QString sourceId, const DemoCatalog &original, int idOffset, int mirror);

    const QString &sourceId() const { return _sourceId; }
    bool portrait() const { return _portrait; }
    const QList<DemoVideo> &videos() const { return _videos; }
    const QList<DemoCategory> &categories() const { return _categories; }
    const DemoVideo *find(int id) const;

    // Every text a record carries gains markup and an image address, as a
    // hostile or careless catalogue writes them; the synopsis becomes HTML.
    // Filters and search still match, since they compare the same texts.
    void markUp(const QString &imageAddress);

    // Videos matching every non-empty filter, in catalogue order.
    QList<const DemoVideo *> filter(const QString &type, const QString &area, const QString &year,
                                    const QString &videoClass) const;
    QList<const DemoVideo *> search(const QString &keyword) const;
    QList<const DemoVideo *> featured(int count) const;
    QList<const DemoVideo *> related(const DemoVideo &video, int count) const;

private:
    QString _sourceId;
    bool _portrait;
    int _firstId = 1000;
    QList<DemoVideo> _videos;
    QList<DemoCategory> _categories;
};
