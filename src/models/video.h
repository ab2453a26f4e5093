#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// One video as lists, grids, history and favourites show it.
struct VideoSummary
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString source MEMBER source)
    Q_PROPERTY(qint64 pid MEMBER pid)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString image MEMBER image)
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString videoClass MEMBER videoClass)
    Q_PROPERTY(QString year MEMBER year)
    Q_PROPERTY(QString duration MEMBER duration)

public:
    QString id;
    QString source;
    qint64 pid = 0;
    QString name;
    QString image;
    QString type;
    QString videoClass;
    QString year;
    QString duration;

    // Throws JsonTypeError when "pid" is not a number.
    static VideoSummary fromJson(const QJsonObject &object, const QString &fallbackSource);

    // Compact JSON with the keys in the order stored favourites and history
    // have always used: id, source, pid, name, image, type, class, year,
    // duration.
    QByteArray toJson() const;
    // The same keys, for views.
    QVariantMap toVariantMap() const;
};

struct VideoPage
{
    QList<VideoSummary> list;
    int page = 1;
    int pagecount = 0;
    int total = 0;

    // Built from the top level of a page answer. Every "list" element must be
    // an object and "limit", when present, a number.
    static VideoPage fromJson(const QJsonObject &answer, const QString &fallbackSource);
};

struct VideoCategory
{
    QString name;

    static VideoCategory fromJson(const QJsonObject &object);
};

struct Episode
{
    QString name; // never empty
    QString url;  // may be empty
    // The play group ("line") it came from, counting only groups that have
    // episodes; the lines follow one another in the list.
    int line = 0;
};

struct VideoDetail
{
    VideoSummary video;
    QString area;
    QString content;
    QList<Episode> episodes;
    QList<VideoSummary> like;

    static VideoDetail fromJson(const QJsonObject &data, const QString &fallbackSource);
};

// The episode list of a "play" text: groups split on "$$$", items on "#",
// each item "label$address"; blank and label-less items are skipped. The
// groups are appended in order, each episode marked with its group.
QList<Episode> parseEpisodes(const QString &play);

Q_DECLARE_METATYPE(VideoSummary)
