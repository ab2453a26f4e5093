/*
 * Builds a JSON object as text. Each add encodes its value at once and appends it to one list,
 * which toJson() joins in order; a key added twice therefore appears twice.
 */
#include "core/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

QByteArray OrderedJsonObject::encode(const QJsonValue &value)
{
    // Wrap in an array so that scalars are encoded by the same writer.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the wrapping brackets: [5] becomes 5.
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray OrderedJsonObject::array(const QList<QByteArray> &elements)
{
    QByteArray out = "[";
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i)
            out += ',';
        out += elements[i];
    }
    return out + ']';
}

OrderedJsonObject &OrderedJsonObject::add(const QString &key, const QJsonValue &value)
{
    _members.append({key, encode(value)});
    return *this;
}

OrderedJsonObject &OrderedJsonObject::add(const QString &key, const OrderedJsonObject &object)
{
    // The nested object is turned into text now, so later additions to it do not show here.
    _members.append({key, object.toJson()});
    return *this;
}

OrderedJsonObject &OrderedJsonObject::addRaw(const QString &key, const QByteArray &json)
{
    // Inserted verbatim, so the caller must pass valid JSON.
    _members.append({key, json});
    return *this;
}

QByteArray OrderedJsonObject::toJson() const
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < _members.size(); ++i) {
        if (i)
            out += ',';
        // Encoding the key as a string value adds its quotes and escapes.
        out += encode(_members[i].first);
        out += ':';
        out += _members[i].second;
    }
    return out + '}';
}
