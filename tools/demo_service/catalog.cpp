/*
 * Makes up the sample catalogue from a seeded random generator, derives the mirrors' copies of it
 * and answers lookups on the result. The seeded constructor draws the fields of each video one
 * after another from a single generator, so its draws decide the whole catalogue. The mirror
 * constructor copies finished videos, moves their ids and rewrites names and years through
 * mirrorTitle(). Ids run without gaps from _firstId, which find() turns into a list position. The
 * queries return pointers into the catalogue's own list, so they are good only while it lives.
 */
#include "catalog.h"

#include <algorithm>
#include <QRandomGenerator>

namespace {

// Each word here and in the next list has two characters, because fullWidth() and mirrorTitle()
// split a name at position 2. Adding or removing a word changes what a seed produces.
const QStringList kFirst = {"长安", "星河", "烟雨", "山海", "白夜", "归途", "风起", "云端", "少年", "无声",
                            "逆光", "雪落", "江湖", "深海", "暗涌", "南方", "北境", "晨曦", "破晓", "孤城",
                            "天际", "旧梦", "千里", "微光"};
const QStringList kSecond = {"之歌", "往事", "行动", "传说", "来信", "日记", "迷局", "密码", "追踪", "奇缘",
                             "计划", "之城", "之夜", "英雄", "时光", "边境", "回响", "信号", "彼岸", "谜案"};
const QStringList kClasses = {"剧情", "喜剧", "动作", "科幻", "爱情", "悬疑", "动画", "纪录", "犯罪", "奇幻"};
const QStringList kAreas = {"中国大陆", "香港", "台湾", "美国", "日本", "韩国", "英国", "法国"};
const QStringList kPeople = {"李明", "王芳", "张伟", "刘洋", "陈静", "杨帆", "赵磊", "黄蕾", "周杰", "吴婷"};
const QStringList kSynopsis = {
    "一段跨越多年的故事在这里展开，主人公在命运的岔路口做出了艰难的选择。",
    "平静的小城里接连发生离奇事件，一名年轻警探决定追查到底。",
    "为了守护重要的人，他们踏上了一段充满未知的旅程。",
    "繁华都市中的普通人，在欢笑与泪水中找到各自的答案。",
    "一个意外发现的信号，揭开了隐藏在星空深处的秘密。",
};

// The demo's names are two words of two characters each, some with a sequel
// number after them: a full-width digit where there is one, else an
// ideographic space between the words.
QString fullWidth(const QString &name)
{
    QString out;
    bool changed = false;
    for (const QChar c : name) {
        // Printable ASCII lies 0xfee0 below its full-width form: "2" is U+0032 and becomes U+FF12.
        // Characters outside that range are copied as they are.
        const bool ascii = c.unicode() > 0x20 && c.unicode() < 0x7f;
        out += ascii ? QChar(char16_t(c.unicode() + 0xfee0)) : c;
        changed = changed || ascii;
    }
    return changed ? out : name.left(2) + QChar(0x3000) + name.mid(2);
}

} // namespace

MirrorTitle mirrorTitle(const DemoVideo &original, int mirror)
{
    enum Kind { Same, TrailingSpace, FullWidth, Dot, Colon, Season, YearAfter, YearBefore };
    // By the last digit of the demo id, for the fast and the slow mirror.
    // Only a full-width name or a mark between the words hides the demo name
    // from a plain search; video 1000 and the ids ending in 3 and 7 keep it
    // whole in one mirror at least, and their year in both. A different year
    // marks another title of the same name.
    static constexpr Kind kinds[10][2] = {
        {TrailingSpace, FullWidth}, {FullWidth, Same},      {Dot, Season},      {Season, Colon},
        {Same, FullWidth},          {YearAfter, TrailingSpace}, {FullWidth, Dot}, {Same, Season},
        {Colon, Same},              {Season, YearBefore},
    };
    const QString &name = original.name;
    MirrorTitle title{name, original.year};
    // The id must be the original's. Video 1000 ends in 0, so the fast mirror adds a blank and the
    // slow one writes it full width; any mirror other than 0 takes the second column.
    switch (kinds[original.id % 10][mirror == 0 ? 0 : 1]) {
    case Same: break;
    case TrailingSpace: title.name = name + QLatin1Char(' '); break;
    case FullWidth: title.name = fullWidth(name); break;
    case Dot: title.name = name.left(2) + QStringLiteral("·") + name.mid(2); break;
    case Colon: title.name = name.left(2) + QStringLiteral("：") + name.mid(2); break;
    // The two mirrors write the season differently, one with a blank and a Chinese numeral, the
    // other with a digit and no blank.
    case Season: title.name = name + (mirror == 0 ? QStringLiteral(" 第一季") : QStringLiteral("第1季")); break;
    case YearAfter: title.year += 1; break;
    case YearBefore: title.year -= 1; break;
    }
    return title;
}

DemoCatalog::DemoCatalog(QString sourceId, const DemoCatalog &original, int idOffset, int mirror)
    : _sourceId(std::move(sourceId))
    , _portrait(original.portrait())
    , _firstId(original._firstId + idOffset)
    , _videos(original.videos())
    , _categories(original.categories())
{
    for (DemoVideo &v : _videos) {
        // Worked out before the id moves, since mirrorTitle() chooses by the original id. _firstId
        // moves by the same offset, so find() keeps working on the new ids.
        const MirrorTitle title = mirrorTitle(v, mirror);
        v.id += idOffset;
        v.name = title.name;
        v.year = title.year;
    }
}

DemoCatalog::DemoCatalog(QString sourceId, quint32 seed, int size, bool portrait)
    : _sourceId(std::move(sourceId))
    , _portrait(portrait)
{
    if (portrait) {
        _categories = {{1, "短剧", "short"}, {2, "竖屏电影", "vmovie"}, {3, "竖屏综艺", "vshow"}};
    } else {
        _categories = {{1, "电影", "movie"}, {2, "电视剧", "tv"}, {3, "综艺", "show"}, {4, "动漫", "anime"},
                       {5, "纪录片", "doc"}};
    }
    // Each field below takes its draws in turn, so one draw more or less changes everything after
    // it, in this video and the following ones.
    QRandomGenerator rng(seed);
    auto pick = [&rng](const QStringList &list) { return list.at(rng.bounded(list.size())); };
    for (int i = 0; i < size; ++i) {
        DemoVideo v;
        v.id = 1000 + i;
        v.name = pick(kFirst) + pick(kSecond);
        // One name in three gets a sequel number from 2 to 4.
        if (rng.bounded(3) == 0)
            v.name += QString::number(2 + rng.bounded(3));
        const DemoCategory &category = _categories.at(rng.bounded(_categories.size()));
        v.type = category.name;
        v.classes << pick(kClasses);
        if (rng.bounded(2) == 0) {
            // The second class is drawn even if it repeats the first and is then dropped, so a
            // video has one or two different classes. related() relies on there being at least
            // one.
            const QString second = pick(kClasses);
            if (second != v.classes.first())
                v.classes << second;
        }
        v.area = pick(kAreas);
        v.year = 1998 + rng.bounded(28);
        // One video in ten gets a pid from 1 to 9, the rest 0.
        v.pid = rng.bounded(10) == 0 ? 1 + rng.bounded(9) : 0;
        v.actor = pick(kPeople) + "," + pick(kPeople);
        v.director = pick(kPeople);
        v.content = pick(kSynopsis);
        const bool series = category.slug != "movie" && category.slug != "vmovie";
        // Series have 6 to 40 episodes, films one or two.
        v.episodeCount = series ? 6 + rng.bounded(35) : 1 + rng.bounded(2);
        if (series)
            v.duration = rng.bounded(2) == 0 ? QStringLiteral("更新至%1集").arg(v.episodeCount) : QStringLiteral("全%1集").arg(v.episodeCount);
        else
            v.duration = QStringList{"HD", "正片", "", "蓝光"}.at(rng.bounded(4));
        _videos.append(v);
    }
    // A long-running series, as catalogues have them: its episodes come a
    // range at a time.
    if (!_videos.isEmpty() && !portrait) {
        // Changed after the draws are done, so the other videos stay as the seed made them.
        // Portrait catalogues are left out: the second category is television series only in the
        // other set.
        DemoVideo &longest = _videos.last();
        longest.type = _categories.at(1).name;
        longest.episodeCount = 1200;
        longest.duration = QStringLiteral("更新至1200集");
    }
}

// Category names and video types get the same addition, which keeps the type filter matching. Call
// it once, since a second call would mark the marked texts again. Ids and years stay plain.
void DemoCatalog::markUp(const QString &imageAddress)
{
    const auto marked = [&](const QString &text) {
        return text + QStringLiteral("<img src=\"%1\"><b>粗</b>&amp;").arg(imageAddress);
    };
    for (DemoCategory &c : _categories)
        c.name = marked(c.name);
    for (DemoVideo &v : _videos) {
        v.name = marked(v.name);
        v.type = marked(v.type);
        for (QString &c : v.classes)
            c = marked(c);
        v.area = marked(v.area);
        v.actor = marked(v.actor);
        v.director = marked(v.director);
        // An empty duration stays empty, so that case still reaches the client.
        if (!v.duration.isEmpty())
            v.duration = marked(v.duration);
        v.content = QStringLiteral("<p style=\"color:red\">%1</p><img src=\"%2\"><p>&lt;完&gt;&amp;&#39;</p>")
                        .arg(v.content, imageAddress);
    }
}

const DemoVideo *DemoCatalog::find(int id) const
{
    // A mirror whose first id is 51000 finds 51005 at position 5, while the demo's 1005 gives a
    // negative position and so nothing.
    const int index = id - _firstId;
    if (index < 0 || index >= _videos.size())
        return nullptr;
    return &_videos.at(index);
}

QList<const DemoVideo *> DemoCatalog::filter(const QString &type, const QString &area, const QString &year,
                                             const QString &videoClass) const
{
    QList<const DemoVideo *> out;
    for (const DemoVideo &v : _videos) {
        if (!type.isEmpty() && v.type != type)
            continue;
        if (!area.isEmpty() && v.area != area)
            continue;
        // The year is compared as text, so a filter that is not a number matches no video.
        if (!year.isEmpty() && QString::number(v.year) != year)
            continue;
        if (!videoClass.isEmpty() && !v.classes.contains(videoClass))
            continue;
        out << &v;
    }
    return out;
}

QList<const DemoVideo *> DemoCatalog::search(const QString &keyword) const
{
    QList<const DemoVideo *> out;
    const QString needle = keyword.trimmed();
    for (const DemoVideo &v : _videos) {
        // A blank keyword finds nothing, unlike a blank filter, which lets everything through.
        if (!needle.isEmpty() && v.name.contains(needle, Qt::CaseInsensitive))
            out << &v;
    }
    return out;
}

QList<const DemoVideo *> DemoCatalog::featured(int count) const
{
    QList<const DemoVideo *> out;
    // Every seventh video, unless the index must hold more than that gives.
    const int step = std::clamp(int(_videos.size()) / std::max(1, count), 1, 7);
    for (int i = 0; i < _videos.size() && out.size() < count; i += step)
        out << &_videos.at(i);
    return out;
}

QList<const DemoVideo *> DemoCatalog::related(const DemoVideo &video, int count) const
{
    QList<const DemoVideo *> out;
    for (const DemoVideo &v : _videos) {
        if (out.size() >= count)
            break;
        // Related means the same type and the same first class; the video itself is left out.
        if (v.id != video.id && v.type == video.type && v.classes.first() == video.classes.first())
            out << &v;
    }
    return out;
}
