// Playlist preparation from end to end, with the network replaced by the
// input: the first part is the playlist the embed address redirected to, the
// parts after "\n--\n" answer the nested addresses /p0.m3u8, /p1.m3u8, ...
// (a part "REDIRECT <location>" answers 302). What comes out must be a
// playlist the player can be handed: every address on the web with a host,
// every duration followed by its address. The advertising removal alone is
// then checked against what it must never do: lose a kept segment's key, map
// or byte range, or remove a segment of the episode's own directory.
#include "core/http_client.h"
#include "core/timing.h"
#include "services/hls/ad_segment_filter.h"
#include "services/hls/hls_prepare_service.h"
#include "services/hls/ad_detection.h"
#include "services/hls/playlist_addresses.h"
#include "services/hls/playlist_keys.h"
#include "services/hls/playlist_text.h"
#include "services/hls/segment_directories.h"
#include "services/playback/playback_log.h"
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QCoroTask>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail)
{
    QByteArray shown;
    for (const char c : detail.toUtf8())
        shown += (c >= 0 && c < 0x20 && c != '\n') ? QByteArray("\\x") + QByteArray::number(c, 16) : QByteArray(1, c);
    std::fprintf(stderr, "%s\n", shown.constData());
    fuzz::checkFailed(what, __FILE__, __LINE__);
}

QCoro::Task<HttpResponse> serve(std::shared_ptr<const QList<QByteArray>> parts, QUrl url)
{
    HttpResponse response;
    response.url = url;
    static const QRegularExpression nested(QStringLiteral("^/p(\\d+)\\.m3u8$"));
    const QRegularExpressionMatch m = nested.match(url.path());
    const qsizetype index = m.hasMatch() ? m.captured(1).toLongLong() + 1 : -1;
    if (url.host() != QLatin1String("up.example") || index < 1 || index >= parts->size()) {
        response.status = 404;
        co_return response;
    }
    const QByteArray &part = parts->at(index);
    if (part.startsWith("REDIRECT ")) {
        response.status = 302;
        response.headers.append(qMakePair(QByteArray("Location"), part.mid(9).trimmed()));
        co_return response;
    }
    response.status = 200;
    response.body = part;
    co_return response;
}

// The rewrite's outcome, or nullopt when it gave up (the player then gets the
// original address). waitFor() cannot carry an exception out.
QCoro::Task<std::optional<QString>> rewrite(HlsPrepareService *service, QString top)
{
    try {
        co_return co_await service->processPlaylist(std::move(top), QUrl(QStringLiteral("http://up.example/a/index.m3u8")));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// As the player reads it: the text itself starts with a web scheme and a
// host, holds no spaces or control characters, and parses to such an address.
bool isWeb(const QString &text)
{
    if (!text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return hls::isWebAddress(QUrl(text, QUrl::TolerantMode));
}

// What a player would give each segment: its key(s) with the IV it would use,
// its map and the bytes it reads.
QStringList segmentContexts(const QStringList &lines, QStringList *addresses)
{
    const QList<bool> segment = hls::segmentLines(lines);
    quint64 sequence = 0;
    bool sequenceSeen = false;
    QMap<QString, QString> keys;
    QString map;
    QString range;
    qint64 nextRangeStart = 0; // players continue from the previous segment, whatever its address
    QStringList contexts;
    auto normaliseIv = [](QString iv) {
        iv = iv.trimmed().toLower();
        if (iv.startsWith(QLatin1String("0x")))
            iv = iv.mid(2);
        while (iv.startsWith(QLatin1Char('0')))
            iv = iv.mid(1);
        return iv;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (segment[i]) {
            QStringList parts;
            for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
                const QString &key = it.value();
                QString iv = hls::attribute(key, "IV");
                if (hls::ivFromSequence(key))
                    iv = QString::number(sequence, 16);
                parts << it.key() + QLatin1Char('|') + hls::attribute(key, "METHOD").toUpper() + QLatin1Char('|')
                        + hls::attribute(key, "URI") + QLatin1Char('|') + normaliseIv(iv);
            }
            parts << QStringLiteral("map=") + hls::attribute(map, "URI") + QLatin1Char('|') + hls::attribute(map, "BYTERANGE");
            if (!range.isNull()) {
                const qsizetype at = range.indexOf(QLatin1Char('@'));
                const qint64 length = range.left(at < 0 ? range.size() : at).trimmed().toLongLong();
                const qint64 start = at < 0 ? nextRangeStart : range.mid(at + 1).trimmed().toLongLong();
                nextRangeStart = qint64(quint64(start) + quint64(length)); // wraps, never undefined
                parts << QStringLiteral("bytes=%1+%2").arg(start).arg(length);
            } else {
                nextRangeStart = 0;
            }
            contexts << parts.join(QLatin1Char(';'));
            *addresses << line;
            range = QString();
            ++sequence;
            continue;
        }
        if (hls::startsWithTag(line, "#EXT-X-MEDIA-SEQUENCE:") && !sequenceSeen) {
            sequence = hls::parseMediaSequence(line).value_or(0);
            sequenceSeen = true;
        } else if (hls::startsWithTag(line, "#EXT-X-KEY:")) {
            if (hls::isNoEncryption(line))
                keys.clear();
            keys.insert(hls::keyFormat(line), line);
        } else if (hls::startsWithTag(line, "#EXT-X-MAP:")) {
            map = line;
        } else if (hls::startsWithTag(line, "#EXT-X-BYTERANGE:")) {
            range = hls::attributesOf(line).toString();
        }
    }
    return contexts;
}

void checkPlayable(const QString &out)
{
    const QStringList lines = hls::splitLines(out);
    bool durationOpen = false;
    static const QRegularExpression uri(QStringLiteral("(?:^|[:,])\\s*URI=\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('#'))) {
            if (hls::startsWithTag(line, "#EXTINF:")) {
                if (durationOpen)
                    fail("a duration without its address", out);
                durationOpen = true;
            }
            // Comments and titles are not read for addresses.
            if (!line.startsWith(QLatin1String("#EXT")) || hls::startsWithTag(line, "#EXTINF:"))
                continue;
            auto it = uri.globalMatch(line);
            while (it.hasNext()) {
                const QString value = it.next().captured(1);
                if (!isWeb(value) && !value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                    fail("a tag address off the web", line);
            }
            continue;
        }
        if (!isWeb(line))
            fail("an address off the web", line);
        durationOpen = false;
    }
    if (durationOpen)
        fail("a trailing duration without its address", out);
}

void checkRemoval(const QString &text, hls::AdDetector detector)
{
    QStringList in;
    for (const QString &line : hls::splitLines(text)) {
        if (!line.trimmed().isEmpty())
            in << line.trimmed();
    }
    const QString outText = hls::removeInsertedAds(text, detector);
    const QStringList out = hls::splitLines(outText);
    QStringList inAddresses, outAddresses;
    const QStringList inContexts = segmentContexts(in, &inAddresses);
    const QStringList outContexts = segmentContexts(out, &outAddresses);

    // Kept segments are the input's, in order, each with what it had.
    qsizetype j = 0;
    QList<bool> kept(inAddresses.size(), false);
    for (qsizetype i = 0; i < outAddresses.size(); ++i) {
        while (j < inAddresses.size() && inAddresses[j] != outAddresses[i])
            ++j;
        if (j == inAddresses.size())
            fail("a segment that was not in the playlist", outAddresses[i]);
        if (inContexts[j] != outContexts[i])
            fail("a kept segment lost its context", inContexts[j] + QStringLiteral("\n  became\n") + outContexts[i]);
        kept[j++] = true;
    }

    // Whatever goes is closed off before it: by a discontinuity or an
    // advertising marker since the segment before, or the playlist's start;
    // and, for the dominant-path rule, after it too. Which segment went is
    // only sure when no address comes twice.
    const bool distinct = QSet<QString>(inAddresses.cbegin(), inAddresses.cend()).size() == inAddresses.size();
    const QList<bool> isSegment = hls::segmentLines(in);
    QList<qsizetype> at;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (isSegment[i])
            at << i;
    }
    auto breakBetween = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from + 1; i < to; ++i) {
            if (hls::isDiscontinuity(in[i]) || hls::isAdvertisingMarker(in[i]))
                return true;
        }
        return false;
    };
    for (qsizetype s = 0; distinct && s < kept.size() && s < at.size();) {
        if (kept[s]) {
            ++s;
            continue;
        }
        qsizetype e = s;
        while (e + 1 < kept.size() && !kept[e + 1])
            ++e;
        if (s > 0 && !breakBetween(at[s - 1], at[s]))
            fail("a removed run that nothing closes off before it", inAddresses[s]);
        if (detector == hls::AdDetector::DominantPath && e + 1 < at.size() && !breakBetween(at[e], at[e + 1]))
            fail("a removed run that nothing closes off after it", inAddresses[e]);
        s = e + 1;
    }

    // Under the dominant-path rule, the directory holding most segments (more
    // than half) is the episode's, and none of it goes.
    if (detector != hls::AdDetector::DominantPath)
        return;
    QHash<QString, int> counts;
    int n = 0;
    for (const QString &address : std::as_const(inAddresses)) {
        const QString key = hls::mediaDirectory(address);
        if (!key.isEmpty()) {
            ++counts[key];
            ++n;
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() * 2 <= n)
            continue;
        for (qsizetype i = 0; i < inAddresses.size(); ++i) {
            if (!kept[i] && hls::mediaDirectory(inAddresses[i]) == it.key())
                fail("a segment of the episode's own directory was removed", inAddresses[i]);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    PlaybackLog::setSink([](const QString &) {});
    if (size > 64 * 1024)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    auto parts = std::make_shared<QList<QByteArray>>();
    // Split on lines that are exactly "--".
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = input.indexOf("\n--\n", start);
        if (at < 0) {
            parts->append(input.mid(start));
            break;
        }
        parts->append(input.mid(start, at - start));
        start = at + 4;
    }
    const QString top = QString::fromUtf8(parts->first());

    static QTemporaryDir temp;
    HlsPrepareService service(temp.path());
    std::shared_ptr<const QList<QByteArray>> served = parts;
    service.setFetcher([served](QUrl url, HttpOptions) { return serve(served, std::move(url)); });
    if (const std::optional<QString> out = QCoro::waitFor(rewrite(&service, top)))
        checkPlayable(*out);
    checkRemoval(top, hls::AdDetector::DominantPath);
    checkRemoval(top, hls::AdDetector::Runs);
    return 0;
}
