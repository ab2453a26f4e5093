#pragma once

#include "models/source.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcorotask.h>

class HttpClient;

// Finds a catalogue node that answers as a working node of its source, and
// among several the one that answers fastest.
class NodePicker
{
public:
    explicit NodePicker(HttpClient &http);

    // Pings one node; no node unless it answers as a working node of that
    // source. Throws only ApiVersionMismatchException.
    QCoro::Task<std::optional<ApiNode>> probe(QString sourceId, QString url, QString group = {});
    // Pings every node at once (each address once) and returns the fastest
    // that answered. A version mismatch from any of them fails the pick.
    QCoro::Task<std::optional<ApiNode>> pickFastest(QString sourceId, QList<ApiNode> nodes);

    // What the latest ping of a node gave: its answer time in milliseconds,
    // -1 when it did not answer as a working node, nothing when never pinged.
    std::optional<qint64> latestPing(const QString &url) const;

private:
    QCoro::Task<std::optional<ApiNode>> _ping(QString sourceId, QString normalized, QString group);
    struct PickState;
    QCoro::Task<> _probeInto(std::shared_ptr<PickState> state, QString sourceId, ApiNode node);

    HttpClient &_http;
    QHash<QString, qint64> _latest; // by normalised address
};
