#pragma once

// What the crash writer stores for each generation, so that the test can tell
// from the files alone which generation it is looking at and whether every
// part of it belongs to that generation.

#include "models/ad_item.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>

namespace generations {

// Preference keys in the order the writer sets them. "generation" comes last,
// so a generation counts as committed only once all of it is on disk.
inline const std::array<QString, 3> contentKeys = {QStringLiteral("history"), QStringLiteral("note"),
                                                   QStringLiteral("ratio")};
inline const QString generationKey = QStringLiteral("generation");

// Large enough that a write takes a while and a kill can land inside it.
inline QStringList history(qint64 n)
{
    QStringList out;
    for (int i = 0; i < 200; ++i)
        out << QStringLiteral("entry %1 of generation %2").arg(i).arg(n);
    return out;
}

inline QString note(qint64 n)
{
    return QStringLiteral("note of generation %1; ").arg(n).repeated(40);
}

// Exact in binary, so it reads back equal.
inline double ratio(qint64 n)
{
    return static_cast<double>(n) / 8.0;
}

inline const QString packToken = QStringLiteral("crash");

inline QString packUrl(qint64 n)
{
    return QStringLiteral("https://ads.example/crash/%1.js").arg(n);
}

inline QList<AdItem> packItems(qint64 n)
{
    QList<AdItem> items;
    const int count = 20 + static_cast<int>(n % 7);
    for (int i = 0; i < count; ++i) {
        AdItem ad;
        ad.mark = QStringLiteral("a1%1").arg(i, 2, 10, QLatin1Char('0'));
        ad.number = QString::number(n);
        ad.pic = QStringLiteral("https://ads.example/%1/%2.png").arg(n).arg(i);
        ad.picHeight = i;
        ad.picWidth = n;
        ad.status = QStringLiteral("1");
        ad.title = QStringLiteral("generation %1, advertisement %2").arg(n).arg(i);
        ad.type = QStringLiteral("image");
        ad.url = QStringLiteral("https://example.com/%1/%2").arg(n).arg(i);
        items << ad;
    }
    return items;
}

} // namespace generations
