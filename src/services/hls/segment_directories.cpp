#include "services/hls/segment_directories.h"

#include "services/hls/playlist_addresses.h"
#include "services/hls/playlist_text.h"

#include <QUrl>

namespace hls {

using detail::isAsciiDigit;
using detail::isAsciiLetter;
using detail::isPlainHost;
using detail::isPlainUrlChar;
using detail::startsWithCaseless;

namespace detail {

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
