#pragma once

#include "core/life_guard.h"
#include "models/source.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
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
    ~NodePicker();

    // Pings one node; no node unless it answers as a working node of that
    // source. Throws only ApiVersionMismatchException.
    QCoro::Task<std::optional<ApiNode>> probe(QString sourceId, QString url, QString group = {});
    // Pings every node at once (each address once) and returns the first
    // that answers as a working node: all pings leave together, so it is the
    // fastest. The others finish in the background, only to record their
    // answer times for latestPing(). A version mismatch that arrives before
    // the first working answer fails the pick.
    QCoro::Task<std::optional<ApiNode>> pickFastest(QString sourceId, QList<ApiNode> nodes);

    // What the latest ping of a node gave: its answer time in milliseconds,
    // -1 when it did not answer as a working node, nothing when never pinged.
    std::optional<qint64> latestPing(const QString &url) const;
    // Called after each ping is recorded, those that end after their pick
    // included.
    void setRecorded(std::function<void()> recorded) { _recorded = std::move(recorded); }

private:
    void _record(const QString &normalized, qint64 latencyMs);
    QCoro::Task<std::optional<ApiNode>> _ping(QString sourceId, QString normalized, QString group);
    struct PickState;
    QCoro::Task<> _probeInto(std::shared_ptr<PickState> state, QString sourceId, ApiNode node);

    HttpClient &_http;
    QHash<QString, qint64> _latest; // by normalised address
    std::function<void()> _recorded;
    // Pings outlive a pick; one that ends after the picker must not record.
    LifeGuard _life;
};
