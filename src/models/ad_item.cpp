/*
 * Converts one advertisement between JSON and its struct, tolerating loosely typed fields on the
 * way in and writing keys in a fixed order on the way out.
 */
#include "models/ad_item.h"

#include "core/json_value.h"
#include "core/ordered_json.h"

#include <QFileInfo>
#include <cmath>

namespace {

QString trimmedText(const QJsonObject &o, const char *key)
{
    return json::text(o, QLatin1String(key)).trimmed();
}

} // namespace

// Takes numbers and numeric text alike: " 300 " gives 300, while the text "12.5", null or an
// object gives 0.
qint64 AdItem::intOf(const QJsonValue &value)
{
    if (value.isDouble()) {
        // Whole numbers are taken as they are, not through a double: a size
        // beyond 2^53 that a committed pack holds must read back unchanged.
        const double d = std::trunc(value.toDouble());
        // The argument is only the fallback for numbers that are not whole: 12.7 gives 12. The
        // 9e18 bound keeps the cast within qint64, since converting a larger double is undefined;
        // 1e19 gives 0.
        return value.toInteger(std::abs(d) < 9e18 ? static_cast<qint64>(d) : 0);
    }
    bool ok = false;
    const qint64 parsed = json::textOf(value).trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

AdItem AdItem::fromJson(const QJsonObject &o)
{
    AdItem a;
    a.mark = trimmedText(o, "mark").toLower();
    a.number = trimmedText(o, "number");
    a.pic = trimmedText(o, "pic");
    a.picHeight = intOf(o.value(QStringLiteral("pic_height")));
    a.picWidth = intOf(o.value(QStringLiteral("pic_width")));
    a.status = trimmedText(o, "status");
    a.title = trimmedText(o, "title");
    a.type = trimmedText(o, "type").toLower();
    a.url = trimmedText(o, "url");
    // Left untrimmed, as a file path may begin or end with spaces.
    a.localPic = json::text(o, QStringLiteral("_local_pic"));
    return a;
}

bool AdItem::hasLocalImage() const
{
    return !localPic.isEmpty() && QFileInfo::exists(localPic);
}

QByteArray AdItem::toJson() const
{
    return OrderedJsonObject()
        .add(QStringLiteral("mark"), mark)
        .add(QStringLiteral("number"), number)
        .add(QStringLiteral("pic"), pic)
        .add(QStringLiteral("pic_height"), picHeight)
        .add(QStringLiteral("pic_width"), picWidth)
        .add(QStringLiteral("status"), status)
        .add(QStringLiteral("title"), title)
        .add(QStringLiteral("type"), type)
        .add(QStringLiteral("url"), url)
        .add(QStringLiteral("_local_pic"), localPic)
        .toJson();
}
