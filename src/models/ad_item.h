#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The slots an advertisement can fill, each served by its own range of marks.
enum class AdGroup { banner, poster, preroll, text };

// One advertisement of the pack.
struct AdItem
{
    QString mark;
    QString number;
    QString pic;
    qint64 picHeight = 0;
    qint64 picWidth = 0;
    QString status;
    QString title;
    QString type;
    QString url;
    QString localPic; // downloaded image file; "" when there is none

    static AdItem fromJson(const QJsonObject &object);
    static qint64 intOf(const QJsonValue &value);
    bool enabled() const { return status == QLatin1String("1"); }
    bool hasLocalImage() const;
    QByteArray toJson() const;
};
