/*
 * Keeps the source table as one JSON text in the preferences, and the selected source, pinned
 * nodes and last working nodes as separate strings. The per-source entries are found by a key
 * prefix followed by the source id, so they are independent of the table and save() does not touch
 * them. Every node address read back passes isNodeAddress(); one that fails is treated as absent.
 */
#include "services/catalogue/source_table_store.h"

#include "core/errors.h"
#include "core/json_value.h"
#include "core/preferences_store.h"
#include "core/web_address.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

SourceTableStore::SourceTableStore(PreferencesStore &preferences)
    : _prefs(preferences)
{
}

// Only what the client can ask is a node: an http(s) address with a host.
// Whatever else the preferences hold (written by hand, by another program,
// by an older client) is left unread.
bool SourceTableStore::isNodeAddress(const QString &url)
{
    // StrictMode makes a malformed address invalid, where QUrl's default mode would try to repair
    // it.
    return web::isWebUrl(QUrl(url, QUrl::StrictMode));
}

std::optional<QList<StreamingSource>> SourceTableStore::load() const
{
    const auto stored = _prefs.getString(prefkeys::sources);
    // nullopt means there is no table to read, which differs from an empty list: an array whose
    // sources are all unusable gives an empty table.
    if (!stored || stored->isEmpty())
        return std::nullopt;
    // Element by element, so that a damaged or truncated text still gives
    // every source stored before the damage.
    if (!stored->trimmed().startsWith(QLatin1Char('[')))
        return std::nullopt;
    const QJsonArray elements = json::completeArrayElements(stored->toUtf8());
    QList<StreamingSource> table;
    // The try surrounds the whole loop, so a bad element ends the reading: good, bad, good gives
    // only the first source.
    try {
        for (const QJsonValue &element : elements) {
            if (!element.isObject())
                throw JsonTypeError(QStringLiteral("stored source must be an object"));
            const QJsonObject object = element.toObject();
            const QString id = json::text(object, QStringLiteral("id"));
            QList<ApiNode> nodes;
            for (const QJsonValue &nodeValue : json::arrayOrEmpty(object, QStringLiteral("nodes"))) {
                // Throwing here loses the whole source, since it is appended only after all its
                // nodes are read.
                if (!nodeValue.isObject())
                    throw JsonTypeError(QStringLiteral("stored node must be an object"));
                const QJsonObject node = nodeValue.toObject();
                // save() writes no answer times, so a loaded node starts with -1, the value
                // NodePicker also records for a node that did not answer properly.
                ApiNode n{json::text(node, QStringLiteral("group")), json::text(node, QStringLiteral("url")), -1};
                // An unusable address costs only this node; reading goes on with the next.
                if (isNodeAddress(n.url))
                    nodes.append(n);
            }
            // A source without an id or without a usable node is skipped, and the sources after it
            // are still read.
            if (id.isEmpty() || nodes.isEmpty())
                continue;
            table.append(StreamingSource{id, json::text(object, QStringLiteral("name"), id), nodes});
        }
    } catch (const StreamingError &) {
        // Keep what was read before the bad element.
    }
    return table;
}

void SourceTableStore::save(const QList<StreamingSource> &sources)
{
    QJsonArray array;
    for (const StreamingSource &source : sources) {
        QJsonArray nodes;
        for (const ApiNode &node : source.nodes)
            nodes.append(QJsonObject{{QStringLiteral("group"), node.group}, {QStringLiteral("url"), node.url}});
        array.append(QJsonObject{
            {QStringLiteral("id"), source.id},
            {QStringLiteral("name"), source.name},
            {QStringLiteral("nodes"), nodes},
        });
    }
    _prefs.setString(prefkeys::sources, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

std::optional<QString> SourceTableStore::selectedSourceId() const
{
    // Returned as stored, without checking that the table still holds a source with this id.
    return _prefs.getString(prefkeys::selectedSource);
}

void SourceTableStore::setSelectedSourceId(const QString &id)
{
    _prefs.setString(prefkeys::selectedSource, id);
}

QString SourceTableStore::manualNode(const QString &sourceId) const
{
    // A stored value that is no node address reads as "none pinned" but stays in the preferences
    // until it is overwritten or removed.
    const QString stored = _prefs.getString(prefkeys::manualNodePrefix + sourceId).value_or(QString());
    return isNodeAddress(stored) ? stored : QString();
}

void SourceTableStore::setManualNode(const QString &sourceId, const QString &normalizedUrl)
{
    // Anything but a node address, an empty string included, removes the pin instead of leaving
    // the earlier one in force.
    if (isNodeAddress(normalizedUrl))
        _prefs.setString(prefkeys::manualNodePrefix + sourceId, normalizedUrl);
    else
        _prefs.remove(prefkeys::manualNodePrefix + sourceId);
}

void SourceTableStore::clearManualNode(const QString &sourceId)
{
    _prefs.remove(prefkeys::manualNodePrefix + sourceId);
}

QString SourceTableStore::lastWorkingNode(const QString &sourceId) const
{
    // The address is checked on reading, as setLastWorkingNode() stores what it is given.
    const QString stored = _prefs.getString(prefkeys::lastWorkingNodePrefix + sourceId).value_or(QString());
    return isNodeAddress(stored) ? stored : QString();
}

void SourceTableStore::setLastWorkingNode(const QString &sourceId, const QString &normalizedUrl)
{
    _prefs.setString(prefkeys::lastWorkingNodePrefix + sourceId, normalizedUrl);
}

void SourceTableStore::forgetLastWorkingNode(const QString &sourceId)
{
    _prefs.remove(prefkeys::lastWorkingNodePrefix + sourceId);
}
