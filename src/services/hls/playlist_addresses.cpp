#include "services/hls/playlist_addresses.h"

#include "core/web_address.h"
#include "services/hls/playlist_text.h"

#include <array>
#include <string_view>

namespace hls {

using detail::isAsciiDigit;
using detail::isAsciiLetter;
using detail::isPlainHost;
using detail::isPlainUrlChar;
using detail::startsWithCaseless;

namespace detail {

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

} // namespace detail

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

} // namespace hls
