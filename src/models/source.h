#pragma once

#include <QList>
#include <QString>

struct ApiNode
{
    QString group;        // lower-case group of the API list it came from; "" when probed directly
    QString url;          // normalised, ends in "/api/provide/"
    qint64 latencyMs = -1; // -1 = not measured
};

struct StreamingSource
{
    QString id;
    QString name;
    QList<ApiNode> nodes;
};

// A source while the API-list answers are merged; nodes are unique by url.
struct MutableSource
{
    QString id;
    QString name;
    QList<ApiNode> nodes;

    bool hasNode(const QString &url) const;
    StreamingSource freeze() const { return StreamingSource{id, name, nodes}; }
};
