#include "services/hls/playlist_text.h"

#include "core/web_address.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <string_view>
#include <optional>

namespace hls {
namespace {

const QLatin1String kSegmentTags[] = {
    QLatin1String("#EXTINF:"),          QLatin1String("#EXT-X-BYTERANGE:"),
    QLatin1String("#EXT-X-KEY:"),
    QLatin1String("#EXT-X-MAP:"),       QLatin1String("#EXT-X-PROGRAM-DATE-TIME:"),
    QLatin1String("#EXT-X-DATERANGE:"), QLatin1String("#EXT-X-GAP"),
    QLatin1String("#EXT-X-BITRATE:"),
};

using detail::asciiLower;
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
    // Asked for every character of every address: a table, not a search.
    static constexpr auto plain = [] {
        std::array<bool, 128> table{};
        for (char16_t c = u'a'; c <= u'z'; ++c)
            table[c] = table[c - u'a' + u'A'] = true;
        for (char16_t c = u'0'; c <= u'9'; ++c)
            table[c] = true;
        for (char16_t c : std::u16string_view(u"-._~!$&'()*+,;=:@/?"))
            table[c] = true;
        return table;
    }();
    return u < plain.size() && plain[u];
}

// A host the quick scan may take as it is written: dotted names of letters,
// digits and inner hyphens that QUrl would not rewrite. Punycode labels and
// anything that could be read as a number (QUrl turns "1.2.3" into "1.2.0.3")
// are left to the parse, except a canonical dotted quad.
bool isPlainHost(QStringView host)
{
    if (host.isEmpty())
        return false;
    // Asked once per segment: the labels are walked in place, not split out.
    const qsizetype lastDot = host.lastIndexOf(u'.');
    const QStringView last = host.mid(lastDot + 1);
    if (!last.isEmpty() && isAsciiDigit(last.front().unicode())) {
        int labels = 0;
        for (qsizetype start = 0; start <= host.size(); ++labels) {
            qsizetype end = host.indexOf(u'.', start);
            if (end < 0)
                end = host.size();
            const QStringView label = host.mid(start, end - start);
            if (label.isEmpty() || label.size() > 3 || (label.size() > 1 && label.front() == u'0'))
                return false;
            for (QChar c : label) {
                if (!isAsciiDigit(c.unicode()))
                    return false;
            }
            if (label.toInt() > 255)
                return false;
            start = end + 1;
        }
        return labels == 4;
    }
    for (qsizetype start = 0; start <= host.size();) {
        qsizetype end = host.indexOf(u'.', start);
        if (end < 0)
            end = host.size();
        const QStringView label = host.mid(start, end - start);
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        if (startsWithCaseless(label, QLatin1String("xn--")))
            return false;
        for (QChar c : label) {
            const char16_t u = c.unicode();
            if (!isAsciiLetter(u) && !isAsciiDigit(u) && u != u'-')
                return false;
        }
        start = end + 1;
    }
    return true;
}

} // namespace

namespace detail {

bool startsWithFolded(QStringView text, QLatin1String prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

// The directory key of a plain "scheme://host[:port]/path[?query]" address,
// without building a QUrl; nullopt for anything that is not plain enough to
// be sure the parse would read it the same way.
std::optional<QString> plainMediaDirectory(QStringView line)
{
    // The scheme runs to the first ':', which "//" must follow.
    qsizetype sep = 0;
    while (sep < line.size() && line[sep] != u':') {
        const char16_t u = line[sep].unicode();
        if (!isAsciiLetter(u) && !isAsciiDigit(u) && u != u'+' && u != u'-' && u != u'.')
            return std::nullopt;
        ++sep;
    }
    if (sep == 0 || sep + 2 >= line.size() || line[sep + 1] != u'/' || line[sep + 2] != u'/'
        || !isAsciiLetter(line.front().unicode()))
        return std::nullopt;
    const QStringView scheme = line.left(sep);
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
    const bool https = scheme.size() == 5 && startsWithCaseless(scheme, QLatin1String("https"));
    const bool http = scheme.size() == 4 && startsWithCaseless(scheme, QLatin1String("http"));
    if (port && ((https && *port == 443) || (http && *port == 80)))
        port.reset();
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView dir = slash <= 0 ? QStringView(u"/") : path.left(slash);
    // Asked once per segment: written in one allocation. Scheme and host are
    // ASCII here, so their lower case needs no Unicode tables.
    const QString portText = port ? QString::number(*port) : QString();
    QString key(scheme.size() + 3 + host.size() + (port ? 1 + portText.size() : 0) + dir.size(), Qt::Uninitialized);
    QChar *out = key.data();
    for (QChar c : scheme)
        *out++ = QChar(asciiLower(c.unicode()));
    for (QChar c : QStringView(u"://"))
        *out++ = c;
    for (QChar c : host)
        *out++ = QChar(asciiLower(c.unicode()));
    if (port) {
        *out++ = u':';
        for (QChar c : portText)
            *out++ = c;
    }
    for (QChar c : dir)
        *out++ = c;
    return key;
}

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
        if (!isAsciiDigit(u) || ++count > 15)
            return std::nullopt;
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

namespace {

// A path that QUrl writes back as it reads it and that resolving leaves as it
// is: plain characters only, no query, and no "." or ".." segment. In a
// relative path a ':' before the first '/' would make its start a scheme.
bool isPlainPath(QStringView path, bool relative)
{
    bool firstSegment = true;
    qsizetype segmentStart = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == u'/') {
            const qsizetype length = i - segmentStart;
            if ((length == 1 || length == 2) && path[segmentStart] == u'.' && path[i - 1] == u'.')
                return false;
            segmentStart = i + 1;
            firstSegment = false;
            continue;
        }
        const char16_t u = path[i].unicode();
        if (u == u'?' || !isPlainUrlChar(u) || (u == u':' && relative && firstSegment))
            return false;
    }
    return true;
}

// Head and tail in one allocation.
QString joined(QStringView head, QStringView tail)
{
    QString out(head.size() + tail.size(), Qt::Uninitialized);
    std::copy(head.begin(), head.end(), out.begin());
    std::copy(tail.begin(), tail.end(), out.begin() + head.size());
    return out;
}

// "host[:port]" as QUrl writes it back: a plain host already in lower case,
// a port without leading zeros.
bool isPlainAuthority(QStringView authority)
{
    QStringView host = authority;
    if (const qsizetype colon = authority.indexOf(u':'); colon >= 0) {
        host = authority.left(colon);
        const QStringView digits = authority.mid(colon + 1);
        if (digits.isEmpty() || digits.size() > 5 || (digits.size() > 1 && digits.front() == u'0'))
            return false;
        for (QChar c : digits) {
            if (!isAsciiDigit(c.unicode()))
                return false;
        }
        if (digits.toInt() > 65535)
            return false;
    }
    if (host.size() > 253)
        return false;
    for (QChar c : host) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            return false;
    }
    return isPlainHost(host);
}

} // namespace

namespace detail {

std::optional<PlainBase> plainBase(const QUrl &base)
{
    if (!isWebAddress(base))
        return std::nullopt;
    // QUrl itself says how it writes the base: a probe resolved
    // against the base, with the probe cut off again. Dot segments, escapes,
    // user information and letter case of the base come out as they would
    // for any plain line.
    const QString directory = base.resolved(QUrl(QStringLiteral("x"))).toString(QUrl::FullyEncoded);
    const QString origin = base.resolved(QUrl(QStringLiteral("/x"))).toString(QUrl::FullyEncoded);
    if (!directory.endsWith(QLatin1String("/x")) || !origin.endsWith(QLatin1String("/x")))
        return std::nullopt;
    return PlainBase{directory.chopped(1), origin.chopped(2)};
}

std::optional<QString> plainAbsoluteAddress(QStringView line, const PlainBase &base)
{
    if (line.isEmpty())
        return std::nullopt;
    if (line.front() == u'h' && (line.startsWith(QLatin1String("http://")) || line.startsWith(QLatin1String("https://")))) {
        const qsizetype authorityStart = line[4] == u's' ? 8 : 7;
        const qsizetype slash = line.indexOf(u'/', authorityStart);
        if (slash < 0 || !isPlainAuthority(line.mid(authorityStart, slash - authorityStart))
            || !isPlainPath(line.mid(slash), false))
            return std::nullopt;
        return line.toString();
    }
    if (line.front() == u'/') {
        // "//host/x" names a host of its own.
        if (line.size() > 1 && line[1] == u'/')
            return std::nullopt;
        if (!isPlainPath(line, false))
            return std::nullopt;
        return joined(base.origin, line);
    }
    if (!isPlainPath(line, true))
        return std::nullopt;
    return joined(base.directory, line);
}

} // namespace detail

AddressResolver::AddressResolver(const QUrl &base)
    : _base(base)
    , _plain(detail::plainBase(base))
{
}

AddressResolver::Address AddressResolver::resolve(QStringView line) const
{
    if (_plain) {
        if (std::optional<QString> joined = detail::plainAbsoluteAddress(trimmedView(line), *_plain)) {
            // A plain address ends with its path, which QUrl reads as written.
            const bool playlist = joined->endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive);
            return {std::move(*joined), true, playlist};
        }
    }
    const QUrl absolute = absoluteAddress(line.toString(), _base);
    QString text = absolute.toString(QUrl::FullyEncoded);
    const bool playlist = isPlaylistAddress(text);
    return {std::move(text), isWebAddress(absolute), playlist};
}

QString rewriteUriAttributes(const QString &line, const QUrl &base)
{
    // Without '=' there is no attribute at all: most tags go without a
    // case-folding search.
    if (!QStringView(line).startsWith(u"#EXT") || startsWithTag(line, "#EXTINF:") || !line.contains(u'=')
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
        const QStringView line = trimmedView(lines[i]);
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'#')) {
            if (startsWithCaseless(line, QLatin1String("#EXTINF:")))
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
    const QStringView trimmed = trimmedView(line);
    if (startsWithCaseless(trimmed, QLatin1String("#EXT-X-CUE-OUT"))
        || startsWithCaseless(trimmed, QLatin1String("#EXT-X-CUE-IN")))
        return true;
    return startsWithCaseless(trimmed, QLatin1String("#EXT-X-DATERANGE:"))
        && trimmed.contains(QLatin1String("SCTE35-"), Qt::CaseInsensitive);
}

QString mediaDirectory(const QString &line)
{
    if (const auto fast = detail::plainMediaDirectory(trimmedView(line)))
        return *fast;
    return detail::parsedMediaDirectory(line);
}

namespace {

// Where the file name of an address starts: after its last '/', when all
// that follows is plain (no '/', no query, no fragment, nothing QUrl would
// rewrite); -1 otherwise. Two addresses that differ only there are read
// alike by mediaDirectory(): the scheme, the authority and the directory
// all end before it, and no file name of that kind makes an address invalid.
qsizetype plainFileNameStart(QStringView line)
{
    qsizetype i = line.size();
    for (; i > 0 && line[i - 1] != u'/'; --i) {
        const char16_t u = line[i - 1].unicode();
        if (u == u'?' || !isPlainUrlChar(u))
            return -1;
    }
    return i == 0 || i == line.size() ? -1 : i;
}

} // namespace

int DirectoryNumbers::numberOf(const QString &line)
{
    const QStringView address = trimmedView(line);
    const qsizetype stem = plainFileNameStart(address);
    if (stem > 0 && stem == _previousStem && address.left(stem) == trimmedView(_previous).left(stem)) {
        _previous = line;
        return _previousNumber;
    }
    int number = -1;
    if (const QString key = mediaDirectory(line); !key.isEmpty()) {
        auto known = _numbers.constFind(key);
        if (known == _numbers.cend())
            known = _numbers.insert(key, int(_numbers.size()));
        number = *known;
    }
    _previous = line;
    _previousStem = stem;
    _previousNumber = number;
    return number;
}

} // namespace hls
