#include "services/hls/playlist_text.h"

#include <QRegularExpression>
#include <optional>

namespace hls {
namespace {

const QStringList kSegmentTags = {
    QStringLiteral("#EXTINF:"),           QStringLiteral("#EXT-X-BYTERANGE:"),
    QStringLiteral("#EXT-X-KEY:"),
    QStringLiteral("#EXT-X-MAP:"),        QStringLiteral("#EXT-X-PROGRAM-DATE-TIME:"),
    QStringLiteral("#EXT-X-DATERANGE:"),  QStringLiteral("#EXT-X-GAP"),
    QStringLiteral("#EXT-X-BITRATE:"),
};

// ".m3u8" in any letter case, without the cost of a case-folding search.
bool mentionsM3u8(QStringView text)
{
    for (qsizetype i = text.indexOf(u'.'); i >= 0 && i + 4 < text.size(); i = text.indexOf(u'.', i + 1)) {
        const QChar m = text[i + 1], three = text[i + 2], u = text[i + 3], eight = text[i + 4];
        if ((m == u'm' || m == u'M') && three == u'3' && (u == u'u' || u == u'U') && eight == u'8')
            return true;
    }
    return false;
}

// The directory key of a plain "scheme://host[:port]/path[?query]" address,
// without building a QUrl; nullopt for anything less plain.
std::optional<QString> plainMediaDirectory(QStringView line)
{
    const qsizetype sep = line.indexOf(u"://");
    if (sep <= 0)
        return std::nullopt;
    const QStringView scheme = line.left(sep);
    for (QChar c : scheme) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'+' && c != u'-' && c != u'.')
            return std::nullopt;
    }
    const QStringView rest = line.mid(sep + 3);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
        ++end;
    const QStringView authority = rest.left(end);
    if (authority.isEmpty())
        return std::nullopt;
    for (QChar c : authority) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
            || u == u'-' || u == u':';
        if (!plain)
            return std::nullopt; // user info, IPv6, percent-encoding: let QUrl decide
    }
    QStringView path = rest.mid(end);
    qsizetype stop = 0;
    while (stop < path.size() && path[stop] != u'?' && path[stop] != u'#')
        ++stop;
    path = path.left(stop);
    for (QChar c : path) {
        if (c == u'%' || c.isSpace() || c.unicode() >= 128)
            return std::nullopt;
    }
    if (path.isEmpty())
        return QString();
    QStringView host = authority;
    const qsizetype colon = authority.lastIndexOf(u':');
    if (colon >= 0) {
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        if (!ok || colon == 0)
            return std::nullopt;
        const bool https = scheme.compare(u"https", Qt::CaseInsensitive) == 0;
        const bool http = scheme.compare(u"http", Qt::CaseInsensitive) == 0;
        if ((https && port == 443) || (http && port == 80))
            host = authority.left(colon);
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView dir = slash <= 0 ? QStringView(u"/") : path.left(slash);
    QString key;
    key.reserve(scheme.size() + 3 + host.size() + dir.size());
    key.append(scheme).append(u"://").append(host);
    key = key.toLower();
    return key.append(dir);
}

} // namespace

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    lines << text.mid(start);
    return lines;
}

bool startsWithTag(const QString &line, const char *tag)
{
    return QStringView(line).trimmed().startsWith(QLatin1String(tag), Qt::CaseInsensitive);
}

bool isDiscontinuity(const QString &line)
{
    return QStringView(line).trimmed().compare(QLatin1String("#EXT-X-DISCONTINUITY"), Qt::CaseInsensitive) == 0;
}

bool isSegmentTag(const QString &line)
{
    const QStringView trimmed = QStringView(line).trimmed();
    if (!trimmed.startsWith(u'#'))
        return false;
    if (isDiscontinuity(line))
        return true;
    for (const QString &tag : kSegmentTags) {
        if (trimmed.startsWith(tag, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isMediaLine(const QString &line)
{
    const QStringView trimmed = QStringView(line).trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
        return false;
    return !mentionsM3u8(trimmed) || !isPlaylistAddress(trimmed.toString());
}

bool isPlaylistAddress(const QString &text)
{
    // Most lines are segments: without ".m3u8" anywhere the path cannot end in it.
    if (!mentionsM3u8(text))
        return false;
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

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QUrl absoluteAddress(const QString &text, const QUrl &base)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        return url;
    return base.resolved(QUrl(trimmed, QUrl::TolerantMode));
}

QString rewriteKeyOrMap(const QString &line, const QUrl &base)
{
    static const QRegularExpression uri(QStringLiteral("URI=([\"'])(.*?)\\1"), QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    auto it = uri.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString value = m.captured(2).trimmed();
        out += line.mid(last, m.capturedStart() - last);
        if (value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
            // Re-encoding could alter the inline payload; it needs no base.
            out += QStringLiteral("URI=") + m.captured(1) + value + m.captured(1);
        } else {
            const QUrl absolute = absoluteAddress(value, base);
            // Local files must never be read on a playlist's behalf, and DRM
            // schemes need a key system the player does not have.
            if (!isWebAddress(absolute))
                throw UnplayableKeyError(QStringLiteral("key or map address is not on the web (%1:)")
                                             .arg(absolute.scheme().isEmpty() ? QStringLiteral("?") : absolute.scheme().toLower()));
            out += QStringLiteral("URI=") + m.captured(1) + absolute.toString(QUrl::FullyEncoded) + m.captured(1);
        }
        last = m.capturedEnd();
    }
    return out + line.mid(last);
}

QString mediaDirectory(const QString &line)
{
    if (const auto fast = plainMediaDirectory(QStringView(line).trimmed()))
        return *fast;
    const QUrl url(line.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.path().isEmpty())
        return {};
    const QString path = url.path();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    if (url.host().isEmpty())
        return dir;
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    QString key = scheme + QStringLiteral("://") + url.host().toLower();
    if (url.port() != -1 && url.port() != defaultPort)
        key += QLatin1Char(':') + QString::number(url.port());
    return key + dir;
}

} // namespace hls
