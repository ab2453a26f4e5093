#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

// A JSON object whose keys keep the order they were added in. Stored formats
// that other programs read byte for byte need that; QJsonObject sorts keys.
class OrderedJsonObject
{
public:
    OrderedJsonObject &add(const QString &key, const QJsonValue &value);
    OrderedJsonObject &add(const QString &key, const OrderedJsonObject &object);
    // A value that is already compact JSON text.
    OrderedJsonObject &addRaw(const QString &key, const QByteArray &json);

    QByteArray toJson() const;

    // Compact JSON of a single value, and of an array of compact JSON texts.
    static QByteArray encode(const QJsonValue &value);
    static QByteArray array(const QList<QByteArray> &elements);

private:
    QList<QPair<QString, QByteArray>> _members;
};
