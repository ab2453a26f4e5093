#pragma once

#include "models/source.h"

#include <QList>
#include <QString>
#include <optional>

class PreferencesStore;

namespace prefkeys {
inline const QString sources = QStringLiteral("streaming.sources.v3");
inline const QString selectedSource = QStringLiteral("streaming.selected_source.v3");
inline const QString manualNodePrefix = QStringLiteral("streaming.manual_node.v3.");
inline const QString lastWorkingNodePrefix = QStringLiteral("streaming.last_working_node.v3.");
} // namespace prefkeys

// The source table, the selected source and each source's pinned and last
// working node as the preferences store keeps them between runs.
class SourceTableStore
{
public:
    explicit SourceTableStore(PreferencesStore &preferences);

    // The stored table in stored order; nullopt when nothing that looks like a
    // table is stored. A damaged or truncated text gives every source stored
    // before the damage.
    std::optional<QList<StreamingSource>> load() const;
    // Stored in the order given, as compact JSON.
    void save(const QList<StreamingSource> &sources);

    std::optional<QString> selectedSourceId() const;
    void setSelectedSourceId(const QString &id);

    // An http(s) address with a host: the only kind of node read or stored.
    static bool isNodeAddress(const QString &url);

    // Empty when none is pinned, or what is stored is no node address.
    QString manualNode(const QString &sourceId) const;
    void setManualNode(const QString &sourceId, const QString &normalizedUrl);
    void clearManualNode(const QString &sourceId);

    QString lastWorkingNode(const QString &sourceId) const;
    void setLastWorkingNode(const QString &sourceId, const QString &normalizedUrl);
    void forgetLastWorkingNode(const QString &sourceId);

private:
    PreferencesStore &_prefs;
};
