/*
 * Tells the lines of a playlist apart by their text alone: tags that belong to a segment,
 * addresses of media, addresses of other playlists. The tests work on trimmed views and ignore
 * letter case, and a line reaches the QUrl parse only once a cheap scan has found ".m3u8" in it.
 * segmentLines() builds on these tests to give one flag per line, and attribute() reads single
 * values out of a tag. Nothing is kept between calls except the compiled patterns of attribute(),
 * so the order of calls does not matter.
 */
#include "services/hls/playlist_text.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

namespace hls {
namespace {

// Matched as prefixes. The discontinuity tag is left to isDiscontinuity(), since as a prefix it
// would also match "#EXT-X-DISCONTINUITY-SEQUENCE", which belongs to the whole playlist.
const QLatin1String kSegmentTags[] = {
    QLatin1String("#EXTINF:"),          QLatin1String("#EXT-X-BYTERANGE:"),
    QLatin1String("#EXT-X-KEY:"),
    QLatin1String("#EXT-X-MAP:"),       QLatin1String("#EXT-X-PROGRAM-DATE-TIME:"),
    QLatin1String("#EXT-X-DATERANGE:"), QLatin1String("#EXT-X-GAP"),
    QLatin1String("#EXT-X-BITRATE:"),
};

using detail::isAsciiDigit;
using detail::startsWithCaseless;

// ".m3u8" in any letter case, without the cost of a case-folding search.
bool mentionsM3u8(QStringView text)
{
    for (qsizetype i = 0; i + 4 < text.size(); ++i) {
        if (text[i] != u'.')
            continue;
        const QChar m = text[i + 1], three = text[i + 2], u = text[i + 3], eight = text[i + 4];
        if ((m == u'm' || m == u'M') && three == u'3' && (u == u'u' || u == u'U') && eight == u'8')
            return true;
    }
    return false;
}

} // namespace

namespace detail {

bool startsWithFolded(QStringView text, QLatin1String prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

// Reads "9.009" as 9009 with three fraction digits, then divides by 1000. Both numbers are exact
// as doubles, so the single division gives the correctly rounded result. Signs, exponents, spaces,
// ".5" and "5." give nullopt.
std::optional<double> plainDecimal(QStringView text)
{
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    qint64 digits = 0;
    int count = 0;
    int fraction = -1; // digits after the point; -1 before it
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'.' && fraction < 0 && count > 0) {
            fraction = 0;
            continue;
        }
        // Fifteen digits stay below 2^53, the limit up to which a double holds every integer.
        if (!isAsciiDigit(u) || ++count > 15)
            return std::nullopt;
        // A leading zero may only stand alone or before the point: "0" and "0.5" pass, "05" does
        // not.
        if (u == u'0' && count == 1 && i + 1 < text.size() && text[i + 1] != u'.')
            return std::nullopt;
        digits = digits * 10 + (u - u'0');
        if (fraction >= 0)
            ++fraction;
    }
    if (count == 0 || fraction == 0)
        return std::nullopt;
    return fraction < 0 ? double(digits) : double(digits) / kPowersOfTen[fraction];
}

} // namespace detail

QStringList splitLines(const QString &text)
{
    QStringList lines;
    for (QStringView line : Lines(text))
        lines << line.toString();
    return lines;
}

bool isDiscontinuity(const QString &line)
{
    // Case folding maps one UTF-16 unit to one: equal text is of equal length.
    const QLatin1String tag("#EXT-X-DISCONTINUITY");
    const QStringView trimmed = trimmedView(line);
    return trimmed.size() == tag.size() && startsWithCaseless(trimmed, tag);
}

bool isSegmentTag(const QString &line)
{
    const QStringView trimmed = trimmedView(line);
    if (!trimmed.startsWith(u'#'))
        return false;
    if (isDiscontinuity(line))
        return true;
    for (const QLatin1String tag : kSegmentTags) {
        if (startsWithCaseless(trimmed, tag))
            return true;
    }
    return false;
}

bool isMediaLine(const QString &line)
{
    const QStringView trimmed = trimmedView(line);
    if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
        return false;
    return !mentionsM3u8(trimmed) || !isPlaylistAddress(trimmed.toString());
}

bool isPlaylistAddress(const QString &text)
{
    // Most lines are segments: without ".m3u8" anywhere the path cannot end in it.
    if (!mentionsM3u8(text))
        return false;
    // Only the path counts: "list.M3U8?t=1" is a playlist, "a.ts?next=b.m3u8" is not.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.path().toLower().endsWith(QLatin1String(".m3u8"));
}

bool looksLikePlaylist(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return QStringView(text).mid(i).startsWith(QLatin1String("#EXTM3U"));
}

// The view points into tagLine and must not outlive it.
QStringView attributesOf(const QString &tagLine)
{
    const qsizetype colon = tagLine.indexOf(u':');
    return colon < 0 ? QStringView() : QStringView(tagLine).mid(colon + 1);
}

// Gives the value without its quotes, so URI="a,b" yields a,b; an absent attribute and an empty
// one both yield "". The name goes into the pattern unescaped and must hold no regex characters.
QString attribute(const QString &tagLine, const char *name)
{
    // Asked once per kept segment and key: compile each pattern once.
    thread_local QHash<QByteArray, QRegularExpression> patterns;
    auto it = patterns.find(name);
    if (it == patterns.end())
        it = patterns.insert(name, QRegularExpression(QStringLiteral("(?:^|,)\\s*%1=(\"[^\"]*\"|[^,]*)").arg(QLatin1String(name)),
                                                      QRegularExpression::CaseInsensitiveOption));
    QString value = it->match(attributesOf(tagLine)).captured(1).trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

QList<bool> segmentLines(const QStringList &lines)
{
    QList<bool> segment(lines.size(), false);
    bool afterDuration = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = trimmedView(lines[i]);
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'#')) {
            if (startsWithCaseless(line, QLatin1String("#EXTINF:")))
                afterDuration = true;
            continue;
        }
        // A duration covers just the next address, even when that names a playlist; tags and blank
        // lines in between leave it pending.
        segment[i] = afterDuration && isMediaLine(lines[i]);
        afterDuration = false;
    }
    return segment;
}

} // namespace hls
