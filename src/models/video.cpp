#include "models/video.h"

#include "core/errors.h"
#include "core/json_value.h"
#include "core/ordered_json.h"

#include <QJsonArray>
#include <QStringTokenizer>

VideoSummary VideoSummary::fromJson(const QJsonObject &object, const QString &fallbackSource)
{
    VideoSummary v;
    v.id = json::text(object, QStringLiteral("id"));
    v.source = json::text(object, QStringLiteral("source"), fallbackSource);
    v.pid = json::integer(object, QStringLiteral("pid"), 0);
    v.name = json::text(object, QStringLiteral("name"));
    v.image = json::text(object, QStringLiteral("image"));
    v.type = json::text(object, QStringLiteral("type"));
    v.videoClass = json::text(object, QStringLiteral("class"));
    v.year = json::text(object, QStringLiteral("year"));
    v.duration = json::text(object, QStringLiteral("duration"));
    return v;
}

QByteArray VideoSummary::toJson() const
{
    return OrderedJsonObject()
        .add(QStringLiteral("id"), id)
        .add(QStringLiteral("source"), source)
        .add(QStringLiteral("pid"), pid)
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("image"), image)
        .add(QStringLiteral("type"), type)
        .add(QStringLiteral("class"), videoClass)
        .add(QStringLiteral("year"), year)
        .add(QStringLiteral("duration"), duration)
        .toJson();
}

QVariantMap VideoSummary::toVariantMap() const
{
    return QVariantMap{
        {QStringLiteral("id"), id},
        {QStringLiteral("source"), source},
        {QStringLiteral("pid"), pid},
        {QStringLiteral("name"), name},
        {QStringLiteral("image"), image},
        {QStringLiteral("type"), type},
        {QStringLiteral("class"), videoClass},
        {QStringLiteral("year"), year},
        {QStringLiteral("duration"), duration},
    };
}

VideoPage VideoPage::fromJson(const QJsonObject &answer, const QString &fallbackSource)
{
    VideoPage page;
    const QJsonArray list = json::arrayOrEmpty(answer, QStringLiteral("list"));
    page.list.reserve(list.size());
    for (const QJsonValue &item : list) {
        if (!item.isObject())
            throw JsonTypeError(QStringLiteral("\"list\" elements must be objects, not %1").arg(QLatin1String(json::typeName(item))));
        page.list.append(VideoSummary::fromJson(item.toObject(), fallbackSource));
    }
    page.page = json::integer32(answer, QStringLiteral("page"), 1);
    page.pagecount = json::integer32(answer, QStringLiteral("pagecount"), 0);
    page.total = json::integer32(answer, QStringLiteral("total"), static_cast<int>(page.list.size()));
    json::optionalInteger(answer, QStringLiteral("limit")); // checked, not kept
    return page;
}

VideoCategory VideoCategory::fromJson(const QJsonObject &object)
{
    // "id" and "pid" are checked for their type and discarded.
    json::optionalInteger(object, QStringLiteral("id"));
    json::optionalInteger(object, QStringLiteral("pid"));
    return VideoCategory{json::text(object, QStringLiteral("name"))};
}

QList<Episode> parseEpisodes(const QString &play)
{
    // Views, not copies: a long series has thousands of items.
    QList<Episode> episodes;
    int line = 0;
    for (QStringView group : QStringTokenizer(play, u"$$$")) {
        const qsizetype before = episodes.size();
        for (QStringView raw : QStringTokenizer(group, u'#')) {
            const QStringView item = raw.trimmed();
            const qsizetype dollar = item.indexOf(u'$');
            if (item.isEmpty() || dollar <= 0)
                continue;
            episodes.append(
                Episode{item.left(dollar).trimmed().toString(), item.mid(dollar + 1).trimmed().toString(), line});
        }
        // A group with nothing playable is no line.
        if (episodes.size() > before)
            ++line;
    }
    return episodes;
}

VideoDetail VideoDetail::fromJson(const QJsonObject &data, const QString &fallbackSource)
{
    VideoDetail d;
    d.video = VideoSummary::fromJson(data, fallbackSource);
    d.area = json::text(data, QStringLiteral("area"));
    d.content = json::text(data, QStringLiteral("content"));
    json::text(data, QStringLiteral("actor"));
    json::text(data, QStringLiteral("director"));
    d.episodes = parseEpisodes(json::text(data, QStringLiteral("play")));
    const QJsonArray like = json::arrayOrEmpty(data, QStringLiteral("like"));
    for (const QJsonValue &item : like) {
        if (item.isObject())
            d.like.append(VideoSummary::fromJson(item.toObject(), fallbackSource));
    }
    return d;
}
