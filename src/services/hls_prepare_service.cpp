/*
 * Turns an embed playlist address into one the player can open. prepare() asks the address without
 * following redirects: a 200 hands it back as it is, while a redirect to the web goes to
 * _rewrite(), which fetches the target, flattens it with _processPlaylist(), takes out segments
 * from minority directories and saves the result as a temporary file. A std::exception during the
 * probe or the rewrite is logged and answered with an unrewritten address. _cache remembers
 * outcomes by address, _files the playlists written, and dispose() clears both and deletes the
 * files.
 */
#include "services/hls_prepare_service.h"

#include "core/errors.h"
#include "core/http_client.h"
#include "services/playback_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>

namespace {

const QString kTag = QStringLiteral("HLS_PREPARE");
const QByteArray kUserAgent = "Mozilla/5.0";
constexpr timing::Ms kProbeTimeout{8'000};
constexpr timing::Ms kPlaylistTimeout{15'000};

// Compared as prefixes in any letter case. During ad removal these tags wait for the next media
// line and share its fate, so a tag missing here could outlive the segment it describes.
const QStringList kSegmentTags = {
    QStringLiteral("#EXTINF:"),           QStringLiteral("#EXT-X-BYTERANGE:"),
    QStringLiteral("#EXT-X-DISCONTINUITY"), QStringLiteral("#EXT-X-KEY:"),
    QStringLiteral("#EXT-X-MAP:"),        QStringLiteral("#EXT-X-PROGRAM-DATE-TIME:"),
    QStringLiteral("#EXT-X-DATERANGE:"),  QStringLiteral("#EXT-X-GAP"),
    QStringLiteral("#EXT-X-BITRATE:"),
};

// ".m3u8" in any letter case, without the cost of a case-folding search.
bool mentionsM3u8(QStringView text)
{
    // A dot with fewer than four characters after it ends the search, since a later dot has fewer
    // still. A hit proves only that the text occurs somewhere: "seg.ts?from=a.m3u8" matches too,
    // and _isPlaylistUri() then looks at the path.
    for (qsizetype i = text.indexOf(u'.'); i >= 0 && i + 4 < text.size(); i = text.indexOf(u'.', i + 1)) {
        const QChar m = text[i + 1], three = text[i + 2], u = text[i + 3], eight = text[i + 4];
        if ((m == u'm' || m == u'M') && three == u'3' && (u == u'u' || u == u'U') && eight == u'8')
            return true;
    }
    return false;
}

// Other 3xx statuses, such as 304, are not followed: _fetchPlaylist() throws on them and prepare()
// returns the address as it came.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool startsWithUpper(const QString &line, const char *prefix)
{
    return QStringView(line).trimmed().startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// Headers for every upstream request, built outside the coroutines (g++ 12
// cannot compile initializer lists inside them).
HttpOptions upstreamOptions(timing::Ms timeout, const std::optional<QUrl> &referrer)
{
    HttpOptions options;
    options.timeout = timeout;
    // Redirects come back as answers: prepare() decides by them, and _fetchPlaylist() checks the
    // scheme of each hop before taking it.
    options.followRedirects = false;
    options.headers.append(qMakePair(QByteArray("User-Agent"), kUserAgent));
    if (referrer)
        options.headers.append(qMakePair(QByteArray("Referer"), referrer->toString(QUrl::FullyEncoded).toUtf8()));
    return options;
}

// One malformed sequence rejects the whole playlist, where QString::fromUtf8() would quietly put
// replacement characters into its addresses.
QString decodeUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error at once, instead of being
    // held back for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // decode() does its work when its result becomes a QString. Held in an auto variable it would
    // not have run yet, and hasError() below would see nothing.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("Invalid UTF-8 in playlist"));
    return text;
}

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// An empty root selects the system's temporary directory. Nothing is created on disk until the
// first playlist is written.
HlsPrepareService::HlsPrepareService(QString tempRoot, QObject *parent)
    : QObject(parent)
    , _http(std::make_unique<HttpClient>())
    , _tempRoot(tempRoot.isEmpty() ? QDir::tempPath() : std::move(tempRoot))
{
}

// Playlists handed out disappear with the service, so it must outlive the playback that reads
// them.
HlsPrepareService::~HlsPrepareService()
{
    dispose();
}

QString HlsPrepareService::directory() const
{
    return QDir(_tempRoot).filePath(QStringLiteral("streaming-client/hls"));
}

// ---- small predicates ----------------------------------------------------------

bool HlsPrepareService::_isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Judged by the path alone, in any letter case: "/Embed/7/a.M3U8?x=1" qualifies, an ".m3u8" found
// just in the query does not.
bool HlsPrepareService::_isEmbedPlaylist(const QUrl &url)
{
    const QString path = url.path().toLower();
    return path.contains(QLatin1String("/embed/")) && path.endsWith(QLatin1String(".m3u8"));
}

bool HlsPrepareService::_isPlaylistUri(const QString &text)
{
    // Most lines are segments: without ".m3u8" anywhere the path cannot end in it.
    if (!mentionsM3u8(text))
        return false;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.path().toLower().endsWith(QLatin1String(".m3u8"));
}

bool HlsPrepareService::_looksLikeHls(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return QStringView(text).mid(i).startsWith(QLatin1String("#EXTM3U"));
}

// An address with its own scheme is returned unchanged, whatever that scheme is, so callers test
// the result with _isHttp(). Anything else, including text the strict parse refuses, is read
// tolerantly and resolved: "a/1.ts" against a base path "/x/y.m3u8" gives "/x/a/1.ts".
QUrl HlsPrepareService::_absoluteUri(const QString &text, const QUrl &base)
{
    const QString trimmed = text.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        return url;
    return base.resolved(QUrl(trimmed, QUrl::TolerantMode));
}

QStringList HlsPrepareService::_splitLines(const QString &text)
{
    // "\r\n", "\n" and "\r" each end a line.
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
    // What follows the last line end is added even when empty: "a\r\nb\n" gives "a", "b" and "",
    // and an empty text gives one empty line. Callers skip the empty ones.
    lines << text.mid(start);
    return lines;
}

bool HlsPrepareService::isSegmentTag(const QString &line)
{
    const QStringView trimmed = QStringView(line).trimmed();
    if (!trimmed.startsWith(u'#'))
        return false;
    for (const QString &tag : kSegmentTags) {
        if (trimmed.startsWith(tag, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool HlsPrepareService::isMediaLine(const QString &line)
{
    const QStringView trimmed = QStringView(line).trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
        return false;
    // The scan settles most lines without the copy and the QUrl parse that _isPlaylistUri() costs.
    return !mentionsM3u8(trimmed) || !_isPlaylistUri(trimmed.toString());
}

// The directory key of a plain "scheme://host[:port]/path[?query]" address,
// without building a QUrl; nullopt for anything less plain.
static std::optional<QString> plainMediaDirectory(QStringView line)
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
    // An empty key is an answer in itself, no directory, and differs from nullopt, which sends
    // _mediaDirectory() on to QUrl.
    if (path.isEmpty())
        return QString();
    QStringView host = authority;
    const qsizetype colon = authority.lastIndexOf(u':');
    if (colon >= 0) {
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        if (!ok || colon == 0)
            return std::nullopt;
        // The default port is dropped, so "https" with ":443" and without it share one key. Any
        // other port stays part of host.
        const bool https = scheme.compare(u"https", Qt::CaseInsensitive) == 0;
        const bool http = scheme.compare(u"http", Qt::CaseInsensitive) == 0;
        if ((https && port == 443) || (http && port == 80))
            host = authority.left(colon);
    }
    // "/a/b/1.ts" has its last '/' at 4 and gives "/a/b"; "/1.ts" has it at 0 and gives "/"
    // instead of an empty text.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView dir = slash <= 0 ? QStringView(u"/") : path.left(slash);
    QString key;
    key.reserve(scheme.size() + 3 + host.size() + dir.size());
    key.append(scheme).append(u"://").append(host);
    // Lowered before the directory is added: letter case means nothing in a scheme or host but can
    // tell two paths apart.
    key = key.toLower();
    return key.append(dir);
}

// Keys from the quick scan and from the QUrl parse are counted together, so both must spell one
// directory alike. A change to the form of the key belongs in both.
QString HlsPrepareService::_mediaDirectory(const QString &line)
{
    if (const auto fast = plainMediaDirectory(QStringView(line).trimmed()))
        return *fast;
    const QUrl url(line.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.path().isEmpty())
        return {};
    const QString path = url.path();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    // A relative address has no host to name, so its key is the bare directory and does not match
    // an absolute address in the same place.
    if (url.host().isEmpty())
        return dir;
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    QString key = scheme + QStringLiteral("://") + url.host().toLower();
    if (url.port() != -1 && url.port() != defaultPort)
        key += QLatin1Char(':') + QString::number(url.port());
    return key + dir;
}

// ---- advertisement removal --------------------------------------------------

QString HlsPrepareService::removalHazard(const QStringList &lines)
{
    // Gives the reason why segments must stay, or an empty text when none is found. An encrypted
    // segment whose key has no IV derives it from its sequence number, which shifts once earlier
    // segments go. A byte range without '@' starts where the one before it ended.
    static const QRegularExpression method(QStringLiteral("METHOD=([A-Z0-9-]+)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression iv(QStringLiteral("(^|,)\\s*IV="), QRegularExpression::CaseInsensitiveOption);
    for (const QString &line : lines) {
        if (!line.startsWith(u'#'))
            continue;
        const QString upper = line.trimmed().toUpper();
        if (upper.startsWith(QLatin1String("#EXT-X-KEY:"))) {
            // 11 is the length of "#EXT-X-KEY:". With the tag cut off, an IV that stands first is
            // at the start of the text, where the '^' of the pattern finds it.
            const QString attributes = line.trimmed().mid(11);
            const QString m = method.match(attributes).captured(1).toUpper();
            if (m != QLatin1String("NONE") && !m.isEmpty() && !iv.match(attributes).hasMatch())
                return QStringLiteral("key without IV");
        }
        if (upper.startsWith(QLatin1String("#EXT-X-BYTERANGE:")) && !upper.contains(QLatin1Char('@')))
            return QStringLiteral("byte range without offset");
    }
    return {};
}

// Keeps the segments of the directory holding more than half of them and drops the rest with their
// tags. The first pass counts, the second writes. With 8 segments in "/show" and 2 in "/promo", 8
// > 2 and 8 > 5.0 hold, so the 2 go. Without such a majority, or with a hazard, just the
// discontinuities are tidied.
QString HlsPrepareService::_removeInsertedAdsByDominantMediaPath(const QString &text)
{
    QStringList lines;
    for (const QString &raw : _splitLines(text)) {
        const QString line = raw.trimmed();
        if (!line.isEmpty())
            lines << line;
    }

    // Each line is classified once: media or not, and its directory key.
    QList<std::optional<QString>> keys(lines.size());
    QHash<QString, int> counts;
    QStringList order;
    int n = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (!isMediaLine(line))
            continue;
        const QString key = _mediaDirectory(line);
        // Set even when the directory is empty, because nullopt marks a line that is not media.
        // Such a segment stays out of the counts, never equals the dominant key, and is dropped if
        // the second pass runs.
        keys[i] = key;
        if (key.isEmpty())
            continue;
        if (!counts.contains(key))
            order << key;
        ++counts[key];
        ++n;
    }
    if (n == 0 || counts.size() < 2)
        return _cleanupDiscontinuity(lines);
    std::stable_sort(order.begin(), order.end(), [&](const QString &a, const QString &b) { return counts[a] > counts[b]; });
    const int top = counts[order[0]];
    // order[1] exists, as fewer than two directories returned above. Leading is not enough: with
    // 5, 3 and 2 segments, 5 > 5.0 fails and nothing is removed.
    if (top <= counts[order[1]] || !(top > n / 2.0))
        return _cleanupDiscontinuity(lines);

    // Removing segments renumbers the ones after them and cuts byte-range
    // chains; where kept segments depend on either, keep the playlist whole.
    if (const QString hazard = removalHazard(lines); !hazard.isEmpty()) {
        PlaybackLog::info(kTag, QStringLiteral("ad-removal skipped reason=") + hazard);
        return _cleanupDiscontinuity(lines);
    }

    const QString dominant = order[0];
    QStringList output;
    // Tags met since the last media line, waiting to learn whether the next one stays: they are
    // written ahead of a kept segment and discarded with a removed one.
    QStringList pending;
    bool dominantWritten = false;
    bool lastRemoved = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (keys[i]) {
            if (*keys[i] == dominant) {
                // Once the run between them is gone, the kept segments join up again, so a mark
                // that separated them from it is taken out. Before the first kept segment there is
                // nothing to be separated from.
                if (lastRemoved || !dominantWritten)
                    pending.removeIf([](const QString &t) { return startsWithUpper(t, "#EXT-X-DISCONTINUITY"); });
                output << pending << line;
                pending.clear();
                dominantWritten = true;
                lastRemoved = false;
            } else {
                pending.clear();
                lastRemoved = true;
            }
        } else if (isSegmentTag(line)) {
            pending << line;
        } else if (!line.startsWith(QLatin1Char('#'))) {
            output << line;
        } else if (pending.isEmpty() || startsWithUpper(line, "#EXT-X-ENDLIST")) {
            // The end mark is written even while tags are waiting, since whatever is still pending
            // when the loop ends is lost.
            output << line;
        } else {
            // A tag of another kind standing among a segment's tags waits with them, which keeps
            // their order.
            pending << line;
        }
    }
    return _cleanupDiscontinuity(output);
}

// Holds a discontinuity back until something of a segment follows, so repeated marks become one,
// and marks ahead of the first segment or with nothing of a segment after them vanish. Segment,
// mark, mark, #EXTINF, segment comes out with a single mark before the #EXTINF.
QString HlsPrepareService::_cleanupDiscontinuity(const QStringList &lines)
{
    QStringList out;
    bool pending = false;
    bool mediaWritten = false;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed(); // no copy when already trimmed
        if (line.isEmpty())
            continue;
        if (startsWithUpper(line, "#EXT-X-DISCONTINUITY")) {
            if (mediaWritten)
                pending = true;
            continue;
        }
        if (isMediaLine(line)) {
            if (pending)
                out << QStringLiteral("#EXT-X-DISCONTINUITY");
            out << line;
            pending = false;
            mediaWritten = true;
            continue;
        }
        // The mark goes ahead of the segment's first tag, not between its tags and its address.
        // Other tags pass through without releasing it.
        if (pending && isSegmentTag(line)) {
            out << QStringLiteral("#EXT-X-DISCONTINUITY");
            pending = false;
        }
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}

// ---- fetching and flattening ----------------------------------------------------

QCoro::Task<HlsPrepareService::FetchedPlaylist> HlsPrepareService::_fetchPlaylist(QUrl url, QUrl referrer)
{
    // Only the web: a playlist must never make the client read local files.
    if (!_isHttp(url))
        throw HttpError(QStringLiteral("unsupported playlist scheme"), url.toString());
    // Redirects are followed by hand so that each hop is checked for http or https before it is
    // asked. Twenty are taken; the answer to the twenty-first request must not be another.
    for (int redirects = 0;; ++redirects) {
        const HttpResponse response = co_await _http->get(url, upstreamOptions(kPlaylistTimeout, referrer));
        if (response.isSuccess()) {
            const QString text = decodeUtf8(response.body);
            if (text.trimmed().isEmpty())
                throw HttpError(QStringLiteral("empty playlist"), url.toString());
            // The address returned is the one that finally answered, as relative lines in the text
            // resolve against it.
            co_return FetchedPlaylist{url, text};
        }
        if (!isRedirect(response.status))
            throw HttpError(QStringLiteral("playlist HTTP %1").arg(response.status), url.toString());
        const QString location = QString::fromUtf8(response.header("Location")).trimmed();
        if (location.isEmpty())
            throw HttpError(QStringLiteral("redirect without Location"), url.toString());
        if (redirects == 20)
            throw HttpError(QStringLiteral("too many redirects"), url.toString());
        const QUrl next = url.resolved(QUrl(location));
        if (!_isHttp(next))
            throw HttpError(QStringLiteral("unsupported redirect scheme"), next.toString());
        // The old address must be saved before it is replaced; the other way round, each hop would
        // name itself as its referrer.
        referrer = url;
        url = next;
    }
}

QString HlsPrepareService::_rewriteKeyOrMap(const QString &line, const QUrl &base) const
{
    // The back-reference closes the value with the quote that opened it. Text between matches is
    // copied as it stands, so other attributes keep their order and a tag without a URI, such as
    // METHOD=NONE, comes back unchanged.
    static const QRegularExpression uri(QStringLiteral("URI=([\"'])(.*?)\\1"), QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    auto it = uri.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QUrl absolute = _absoluteUri(m.captured(2), base);
        if (!_isHttp(absolute))
            return {}; // a key or map that is not on the web is dropped with its tag
        out += line.mid(last, m.capturedStart() - last);
        out += QStringLiteral("URI=") + m.captured(1) + absolute.toString(QUrl::FullyEncoded) + m.captured(1);
        last = m.capturedEnd();
    }
    return out + line.mid(last);
}

// Flattens a playlist into one text: a master gives way to its first variant, nested playlists are
// put in where their line stood, and addresses become absolute. The parameters are taken by value
// so that they live in the coroutine's frame; references could dangle across a co_await.
QCoro::Task<QString> HlsPrepareService::_processPlaylist(QString text, QUrl base,
                                                         std::shared_ptr<QSet<QString>> processed)
{
    // The set is shared by the whole recursion and knows playlists by their text. One that leads
    // back to itself ends here with an empty result instead of recursing on, and so does an
    // identical text met a second time.
    if (processed->contains(text))
        co_return QString();
    processed->insert(text);
    const QStringList lines = _splitLines(text);

    // A master playlist: only its first variant is ever played.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!startsWithUpper(lines[i], "#EXT-X-STREAM-INF"))
            continue;
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            const QString candidate = lines[j].trimmed();
            if (candidate.isEmpty() || candidate.startsWith(QLatin1Char('#')))
                continue;
            // A failure here passes to the caller, unlike that of a nested playlist below: the
            // variant stands for the whole result, so nothing would be left to play.
            const FetchedPlaylist variant = co_await _fetchPlaylist(_absoluteUri(candidate, base), base);
            co_return co_await _processPlaylist(variant.text, variant.uri, processed);
        }
        // A master without an address gives an empty text, which _rewrite() refuses as not HLS
        // when it is the outermost playlist.
        co_return QString();
    }

    QStringList kept;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (startsWithUpper(line, "#EXT-X-KEY:") || startsWithUpper(line, "#EXT-X-MAP:")) {
            const QString rewritten = _rewriteKeyOrMap(line, base);
            if (!rewritten.isEmpty())
                kept << rewritten;
            continue;
        }
        if (line.startsWith(QLatin1Char('#'))) {
            kept << line;
            continue;
        }
        // The result is opened from a local file, against which a relative address would resolve
        // to the disk. Kept addresses are therefore written out in full.
        const QUrl absolute = _absoluteUri(line, base);
        if (_isPlaylistUri(line)) {
            try {
                const FetchedPlaylist nested = co_await _fetchPlaylist(absolute, base);
                const QString inlined = co_await _processPlaylist(nested.text, nested.uri, processed);
                if (!inlined.isEmpty())
                    kept << inlined;
            } catch (...) {
                // A nested playlist that fails is left out.
            }
            continue;
        }
        if (_isHttp(absolute))
            kept << absolute.toString(QUrl::FullyEncoded);
    }
    // Runs after the addresses are absolute, when a directory key includes the host and "/v" on
    // one server differs from "/v" on another.
    co_return _removeInsertedAdsByDominantMediaPath(kept.join(QLatin1Char('\n')));
}

QString HlsPrepareService::_writeTemporaryPlaylist(const QString &text)
{
    // dispose() can be called while a rewrite is waiting for an answer. A file written after that
    // would miss the clean-up already done.
    if (_disposed)
        throw StateError(QStringLiteral("playlist service already disposed"));
    const QString dir = directory();
    if (!QDir().mkpath(dir))
        throw StateError(QStringLiteral("cannot create ") + QDir::toNativeSeparators(dir));
    const QByteArray bytes = text.toUtf8();
    // A name nobody holds yet: created exclusively, never following or
    // replacing an existing file or link, readable by this user only.
    for (qint64 micros = nowMicros();; ++micros) {
        const QString path = QDir(dir).filePath(QStringLiteral("playlist_%1.m3u8").arg(micros));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            // Only a name already taken moves on to the next number; any other failure throws, as
            // trying again could go on without end. exists() follows links and denies one whose
            // target is gone, hence the second question.
            if (QFile::exists(path) || QFileInfo(path).isSymLink())
                continue;
            throw StateError(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        }
        // flush() brings out a failure such as a full disk while the half-written file can still
        // be removed and reported; close() returns no result.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.remove();
            throw StateError(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        }
        file.close();
        // Remembered so that dispose() can delete it.
        _files.insert(path);
        return path;
    }
}

// ---- prepare ---------------------------------------------------------------------

QCoro::Task<HlsPreparedMedia> HlsPrepareService::_rewrite(QString address, QUrl target, int status)
{
    try {
        // The first request has no page before it, so the target serves as its own referrer.
        const FetchedPlaylist fetched = co_await _fetchPlaylist(target, target);
        const QString text = co_await _processPlaylist(fetched.text, fetched.uri, std::make_shared<QSet<QString>>());
        // Tested before writing, so a text without its #EXTM3U opening leaves no file behind and
        // takes the fallback.
        if (!_looksLikeHls(text))
            throw FormatError(QStringLiteral("rewritten playlist is not HLS"));
        const QString path = _writeTemporaryPlaylist(text);
        const HlsPreparedMedia result{QUrl::fromLocalFile(path).toString(), true, status};
        _cache.insert(address, result);
        PlaybackLog::info(kTag, QStringLiteral("client-rewrite status=%1 upstream=%2").arg(status).arg(fetched.uri.host()));
        co_return result;
    } catch (const std::exception &error) {
        PlaybackLog::info(kTag, QStringLiteral("client-rewrite fallback reason=") + errorText(error));
    }
    // The fallback is the redirect's target, not the address asked for. It is cached like a
    // success, so later calls for the address get it without another attempt.
    const HlsPreparedMedia fallback{target.toString(), false, status};
    _cache.insert(address, fallback);
    co_return fallback;
}

QCoro::Task<HlsPreparedMedia> HlsPrepareService::prepare(QString address)
{
    // The key is the address exactly as passed, before trimming. Failed probes and unexpected
    // statuses are not stored, so the next call asks again.
    if (const auto it = _cache.constFind(address); it != _cache.constEnd())
        co_return *it;
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // Other addresses go back untouched and cost no request. The missing status says that no
    // answer was had, as it does after a failed probe.
    if (!url.isValid() || !_isHttp(url) || !_isEmbedPlaylist(url))
        co_return HlsPreparedMedia{address, false, std::nullopt};

    // Declared ahead of the try because the rewrite starts after it, which keeps its errors from
    // being logged as those of the probe.
    int status = 0;
    QUrl target;
    try {
        const HttpResponse probe = co_await _http->get(url, upstreamOptions(kProbeTimeout, std::nullopt));
        status = probe.status;
        // The address serves the playlist itself, so the player can open it directly and there is
        // nothing to rewrite.
        if (status == 200) {
            const HlsPreparedMedia result{address, false, 200};
            _cache.insert(address, result);
            PlaybackLog::info(kTag, QStringLiteral("server-rewrite status=200 host=") + url.host());
            co_return result;
        }
        if (!isRedirect(status))
            co_return HlsPreparedMedia{address, false, status};
        const QString location = QString::fromUtf8(probe.header("Location")).trimmed();
        if (location.isEmpty())
            co_return HlsPreparedMedia{address, false, status};
        target = url.resolved(QUrl(location));
        if (!_isHttp(target))
            co_return HlsPreparedMedia{address, false, status};
    } catch (const std::exception &error) {
        PlaybackLog::info(kTag, QStringLiteral("probe fallback reason=") + errorText(error));
        co_return HlsPreparedMedia{address, false, std::nullopt};
    }
    co_return co_await _rewrite(address, target, status);
}

void HlsPrepareService::dispose()
{
    // Set before the requests are aborted, so that a rewrite resumed by the abort finds it and
    // writes no new file. A second call, as from the destructor, finds both collections empty and
    // does no harm.
    _disposed = true;
    _http->abortAll();
    for (const QString &path : std::as_const(_files))
        QFile::remove(path);
    _files.clear();
    _cache.clear();
}
