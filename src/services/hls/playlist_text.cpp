#include "services/hls/playlist_text.h"

#include "core/web_address.h"

#include <QHash>
#include <QMap>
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

bool isAsciiLetter(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isAsciiDigit(char16_t u)
{
    return u >= u'0' && u <= u'9';
}

// Characters that QUrl keeps as they are in a path, query or fragment, in
// every mode: unreserved, sub-delimiters, ':' and '@', '/' and '?'.
bool isPlainUrlChar(char16_t u)
{
    if (isAsciiLetter(u) || isAsciiDigit(u))
        return true;
    return QStringView(u"-._~!$&'()*+,;=:@/?").contains(QChar(u));
}

// A host the quick scan may take as it is written: dotted names of letters,
// digits and inner hyphens that QUrl would not rewrite. Punycode labels and
// anything that could be read as a number (QUrl turns "1.2.3" into "1.2.0.3")
// are left to the parse, except a canonical dotted quad.
bool isPlainHost(QStringView host)
{
    if (host.isEmpty())
        return false;
    const QList<QStringView> labels = host.split(u'.');
    const QStringView last = labels.last();
    if (!last.isEmpty() && isAsciiDigit(last.front().unicode())) {
        if (labels.size() != 4)
            return false;
        for (QStringView label : labels) {
            if (label.isEmpty() || label.size() > 3 || (label.size() > 1 && label.front() == u'0'))
                return false;
            for (QChar c : label) {
                if (!isAsciiDigit(c.unicode()))
                    return false;
            }
            if (label.toInt() > 255)
                return false;
        }
        return true;
    }
    for (QStringView label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        if (label.startsWith(u"xn--", Qt::CaseInsensitive))
            return false;
        for (QChar c : label) {
            const char16_t u = c.unicode();
            if (!isAsciiLetter(u) && !isAsciiDigit(u) && u != u'-')
                return false;
        }
    }
    return true;
}

} // namespace

namespace detail {

// The directory key of a plain "scheme://host[:port]/path[?query]" address,
// without building a QUrl; nullopt for anything that is not plain enough to
// be sure the parse would read it the same way.
std::optional<QString> plainMediaDirectory(QStringView line)
{
    const qsizetype sep = line.indexOf(u"://");
    if (sep <= 0 || !isAsciiLetter(line.front().unicode()))
        return std::nullopt;
    const QStringView scheme = line.left(sep);
    for (QChar c : scheme) {
        const char16_t u = c.unicode();
        if (!isAsciiLetter(u) && !isAsciiDigit(u) && u != u'+' && u != u'-' && u != u'.')
            return std::nullopt;
    }
    const QStringView rest = line.mid(sep + 3);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
        ++end;
    const QStringView authority = rest.left(end);
    QStringView host = authority;
    std::optional<int> port;
    if (const qsizetype colon = authority.indexOf(u':'); colon >= 0) {
        host = authority.left(colon);
        const QStringView digits = authority.mid(colon + 1);
        if (digits.isEmpty() || digits.size() > 5 || (digits.size() > 1 && digits.front() == u'0'))
            return std::nullopt;
        for (QChar c : digits) {
            if (!isAsciiDigit(c.unicode()))
                return std::nullopt;
        }
        port = digits.toInt();
        if (*port > 65535)
            return std::nullopt;
    }
    if (!isPlainHost(host))
        return std::nullopt;
    // Everything after the authority must read the same to QUrl: no escapes,
    // no spaces or controls, no second '#'.
    const QStringView tail = rest.mid(end);
    const qsizetype hash = tail.indexOf(u'#');
    for (qsizetype i = 0; i < tail.size(); ++i) {
        if (i != hash && !isPlainUrlChar(tail[i].unicode()))
            return std::nullopt;
    }
    qsizetype stop = 0;
    while (stop < tail.size() && tail[stop] != u'?' && tail[stop] != u'#')
        ++stop;
    const QStringView path = tail.left(stop);
    if (path.isEmpty())
        return QString();
    const bool https = scheme.compare(u"https", Qt::CaseInsensitive) == 0;
    const bool http = scheme.compare(u"http", Qt::CaseInsensitive) == 0;
    if (port && ((https && *port == 443) || (http && *port == 80)))
        port.reset();
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView dir = slash <= 0 ? QStringView(u"/") : path.left(slash);
    QString key;
    key.reserve(scheme.size() + 3 + host.size() + 6 + dir.size());
    key.append(scheme).append(u"://").append(host);
    if (port)
        key.append(u':').append(QString::number(*port));
    key = key.toLower();
    return key.append(dir);
}

QString parsedMediaDirectory(const QString &line)
{
    const QUrl url(line.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.path().isEmpty())
        return {};
    const QString path = url.path();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    // One host, one key: its ASCII form, however the line spelled it.
    const QString host = url.host(QUrl::EncodeUnicode).toLower();
    if (host.isEmpty())
        return dir;
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    QString key = scheme + QStringLiteral("://") + host;
    if (url.port() != -1 && url.port() != defaultPort)
        key += QLatin1Char(':') + QString::number(url.port());
    return key + dir;
}

} // namespace detail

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

QStringView attributesOf(const QString &tagLine)
{
    const qsizetype colon = tagLine.indexOf(u':');
    return colon < 0 ? QStringView() : QStringView(tagLine).mid(colon + 1);
}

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

// Keys of different formats apply side by side; each lasts until the next
// key of its own format.
QString keyFormat(const QString &keyLine)
{
    const QString format = attribute(keyLine, "KEYFORMAT");
    return format.isEmpty() ? QStringLiteral("identity") : format;
}

bool isNoEncryption(const QString &keyLine)
{
    return attribute(keyLine, "METHOD").compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0;
}

// Without an IV the player derives it from the segment's media sequence
// number, which removing earlier segments changes.
bool ivFromSequence(const QString &keyLine)
{
    const QString method = attribute(keyLine, "METHOD");
    return !method.isEmpty() && method.compare(QLatin1String("NONE"), Qt::CaseInsensitive) != 0
        && attribute(keyLine, "IV").isEmpty();
}

QString withSequenceIv(const QString &keyLine, quint64 sequence)
{
    return keyLine + QStringLiteral(",IV=0x%1").arg(sequence, 32, 16, QLatin1Char('0'));
}

std::optional<quint64> parseMediaSequence(const QString &line)
{
    bool ok = false;
    const quint64 value = attributesOf(line).trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

QStringList segmentsForInlining(const QStringList &lines)
{
    quint64 sequence = 0;
    for (const QString &line : lines) {
        if (startsWithTag(line, "#EXT-X-MEDIA-SEQUENCE:")) {
            sequence = parseMediaSequence(line).value_or(0);
            break;
        }
    }
    const QList<bool> isSegment = segmentLines(lines);
    QStringList out;
    QMap<QString, QString> derivedKeys; // by key format
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (isSegment[i]) {
            for (const QString &key : std::as_const(derivedKeys))
                out << withSequenceIv(key, sequence);
            out << line;
            ++sequence;
            continue;
        }
        if (!line.startsWith(u'#'))
            continue;
        if (startsWithTag(line, "#EXT-X-KEY:")) {
            if (isNoEncryption(line))
                derivedKeys.clear();
            derivedKeys.remove(keyFormat(line));
            if (ivFromSequence(line)) {
                derivedKeys.insert(keyFormat(line), line);
                continue; // written with its IV before each segment
            }
        }
        if (isSegmentTag(line) || isAdvertisingMarker(line))
            out << line;
    }
    return out;
}

bool isWebAddress(const QUrl &url)
{
    return web::isWebUrl(url);
}

QUrl absoluteAddress(const QString &text, const QUrl &base)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        return url;
    return base.resolved(QUrl(trimmed, QUrl::TolerantMode));
}

QString rewriteUriAttributes(const QString &line, const QUrl &base)
{
    if (!line.startsWith(QLatin1String("#EXT")) || startsWithTag(line, "#EXTINF:")
        || !line.contains(QLatin1String("URI="), Qt::CaseInsensitive))
        return line;
    // Attributes follow a plain tag name; anything else holding an address
    // is not a tag this rewrite can read.
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0)
        throw RewriteAbandoned(QStringLiteral("an address in a tag without attributes"));
    for (qsizetype i = 1; i < colon; ++i) {
        const char16_t u = line.at(i).unicode();
        if (!isAsciiLetter(u) && !isAsciiDigit(u) && u != u'-')
            throw RewriteAbandoned(QStringLiteral("an address in a malformed tag"));
    }
    const QStringView tag = QStringView(line).left(colon);
    const bool keyOrMap = tag.compare(u"#EXT-X-KEY", Qt::CaseInsensitive) == 0
        || tag.compare(u"#EXT-X-MAP", Qt::CaseInsensitive) == 0
        || tag.compare(u"#EXT-X-SESSION-KEY", Qt::CaseInsensitive) == 0;

    // NAME=VALUE pairs separated by commas; a value is a quoted string (which
    // may hold commas) or runs to the next comma.
    if (QStringView(line).mid(colon).count(u'"') % 2 != 0)
        throw RewriteAbandoned(QStringLiteral("unbalanced quote in %1").arg(tag.toString()));
    QString out = line.left(colon + 1);
    qsizetype i = colon + 1;
    while (i < line.size()) {
        const qsizetype eq = line.indexOf(u'=', i);
        const qsizetype comma = line.indexOf(u',', i);
        if (eq < 0 || (comma >= 0 && comma < eq)) {
            // No value: keep the text up to the next attribute as it is.
            const qsizetype stop = comma < 0 ? line.size() : comma + 1;
            out += QStringView(line).mid(i, stop - i);
            i = stop;
            continue;
        }
        const QStringView name = QStringView(line).mid(i, eq - i).trimmed();
        for (QChar c : name) {
            if (!isAsciiLetter(c.unicode()) && !isAsciiDigit(c.unicode()) && c != u'-')
                throw RewriteAbandoned(QStringLiteral("a malformed attribute in %1").arg(tag.toString()));
        }
        qsizetype valueStart = eq + 1;
        qsizetype valueEnd;
        qsizetype next;
        const QChar open = valueStart < line.size() ? line.at(valueStart) : QChar();
        if (open == u'"' || open == u'\'') {
            const qsizetype close = line.indexOf(open, valueStart + 1);
            if (close < 0)
                throw RewriteAbandoned(QStringLiteral("unbalanced quote in %1").arg(tag.toString()));
            valueEnd = close + 1;
            next = line.indexOf(u',', valueEnd);
            // Text glued to a quoted value could hide another address.
            if (!QStringView(line).mid(valueEnd, (next < 0 ? line.size() : next) - valueEnd).trimmed().isEmpty())
                throw RewriteAbandoned(QStringLiteral("text after a quoted value in %1").arg(tag.toString()));
        } else {
            next = line.indexOf(u',', valueStart);
            valueEnd = next < 0 ? line.size() : next;
            if (QStringView(line).mid(valueStart, valueEnd - valueStart).contains(u'"'))
                throw RewriteAbandoned(QStringLiteral("a stray quote in %1").arg(tag.toString()));
        }
        if (next < 0)
            next = line.size();
        if (name.compare(u"URI", Qt::CaseInsensitive) != 0) {
            out += QStringView(line).mid(i, next - i);
        } else {
            QStringView value = QStringView(line).mid(valueStart, valueEnd - valueStart).trimmed();
            if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\''))
                value = value.mid(1, value.size() - 2);
            else if (value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                // Every data: address holds a comma, so unquoted its end is unknown.
                throw RewriteAbandoned(QStringLiteral("unquoted data: address in %1").arg(tag.toString()));
            const QString text = value.trimmed().toString();
            out += QStringView(line).mid(i, valueStart - i);
            if (keyOrMap && text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
                // Re-encoding could alter the inline payload; it needs no base.
                out += u'"' + text + u'"';
            } else {
                const QUrl absolute = absoluteAddress(text, base);
                // Local files must never be read on a playlist's behalf, DRM
                // schemes need a key system the player does not have, and a
                // relative address would resolve against the temporary file.
                if (!isWebAddress(absolute)) {
                    const QString scheme = absolute.scheme().isEmpty() ? QStringLiteral("?") : absolute.scheme().toLower();
                    if (keyOrMap)
                        throw UnplayableKeyError(QStringLiteral("key or map address is not on the web (%1:)").arg(scheme));
                    throw RewriteAbandoned(QStringLiteral("%1 address is not on the web (%2:)").arg(tag.toString(), scheme));
                }
                out += u'"' + absolute.toString(QUrl::FullyEncoded) + u'"';
            }
            out += QStringView(line).mid(valueEnd, next - valueEnd);
        }
        if (next < line.size())
            out += u',';
        i = next + 1;
    }
    return out;
}

QList<bool> segmentLines(const QStringList &lines)
{
    QList<bool> segment(lines.size(), false);
    bool afterDuration = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = QStringView(lines[i]).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'#')) {
            if (line.startsWith(QLatin1String("#EXTINF:"), Qt::CaseInsensitive))
                afterDuration = true;
            continue;
        }
        segment[i] = afterDuration && isMediaLine(lines[i]);
        afterDuration = false;
    }
    return segment;
}

bool isAdvertisingMarker(const QString &line)
{
    const QStringView trimmed = QStringView(line).trimmed();
    if (trimmed.startsWith(QLatin1String("#EXT-X-CUE-OUT"), Qt::CaseInsensitive)
        || trimmed.startsWith(QLatin1String("#EXT-X-CUE-IN"), Qt::CaseInsensitive))
        return true;
    return trimmed.startsWith(QLatin1String("#EXT-X-DATERANGE:"), Qt::CaseInsensitive)
        && trimmed.contains(QLatin1String("SCTE35-"), Qt::CaseInsensitive);
}

QString mediaDirectory(const QString &line)
{
    if (const auto fast = detail::plainMediaDirectory(QStringView(line).trimmed()))
        return *fast;
    return detail::parsedMediaDirectory(line);
}

} // namespace hls
