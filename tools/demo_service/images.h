#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Posters and advertisement pictures, drawn with Qt and kept once drawn.
class DemoImages
{
public:
    // A poster for a video: a gradient in a colour of its own and the title.
    QByteArray poster(const QString &sourceId, int id, const QString &title, bool portrait);
    // An advertisement picture of the given kind ("banner", "poster", "preroll").
    QByteArray advert(const QString &kind, const QString &text, const QByteArray &format);

private:
    QHash<QString, QByteArray> _cache;
};
