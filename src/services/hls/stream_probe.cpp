/*
 * Measures how fast an episode's address delivers. measure() walks through master and nested
 * playlists, one request a turn, until nextAddress() finds a media segment, then times a bounded
 * download of it. One deadline, set before the first request, covers the whole walk:
 * probeOptions() gives each request what is left of it. A refused request, a text that is no
 * playlist or a walk that runs too long ends in an exception, not in a partial measure.
 */
#include "services/hls/stream_probe.h"

#include "core/errors.h"
#include "core/http_client.h"
#include "core/web_address.h"
#include "services/hls/media_playlist.h"
#include "services/hls/playlist_addresses.h"
#include "services/hls/playlist_text.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

namespace {

// Built outside the coroutine (coroutine rule 1).
HttpOptions probeOptions(const QDeadlineTimer &deadline, qint64 maxBytes, bool sample)
{
    HttpOptions options;
    // What is left of the whole, in unscaled time: the client scales it again.
    const qint64 left = std::max<qint64>(1, deadline.remainingTime() / std::max(timing::timeScale(), 1e-9));
    // With a time scale of 0.5 and 400 ms left the request is given 800; past the deadline it
    // still gets 1 ms rather than zero.
    options.timeout = timing::Ms(left);
    options.maxBytes = maxBytes;
    options.firstBytesOnly = sample;
    options.followRedirects = true;
    options.headers.append(qMakePair(QByteArray("User-Agent"), QByteArray("Mozilla/5.0")));
    return options;
}

// The first media segment of a media playlist, else the first playlist it
// names; an invalid address when it has neither.
QUrl nextAddress(const QString &text, const QUrl &base, bool *segment)
{
    const QStringList lines = hls::splitLines(text);
    const QList<bool> segments = hls::segmentLines(lines);
    // The whole text is searched for a segment first, so a playlist line standing above a segment
    // does not win over it.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (segments[i]) {
            *segment = true;
            return hls::absoluteAddress(lines[i].trimmed(), base);
        }
    }
    *segment = false;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')) && hls::isPlaylistAddress(trimmed))
            return hls::absoluteAddress(trimmed, base);
    }
    return {};
}

} // namespace

StreamProbe::StreamProbe(QObject *parent)
    : QObject(parent)
    , _http(std::make_unique<HttpClient>())
{
}

StreamProbe::~StreamProbe() = default;

void StreamProbe::abortAll()
{
    _http->abortAll();
}

QCoro::Task<StreamMeasure> StreamProbe::measure(QString address, timing::Ms limit)
{
    const QDeadlineTimer deadline(timing::scaled(limit));
    const std::optional<QUrl> parsed = web::parse(address);
    if (!parsed || !hls::isWebAddress(*parsed))
        throw FormatError(QStringLiteral("not a web address"));
    QUrl url = *parsed;
    StreamMeasure measured;
    bool heightRead = false;
    // The bound also ends playlists that name each other: with five allowed, a fifth that leads to
    // yet another falls out to the throw at the end.
    for (int read = 0; read < kMaxPlaylists; ++read) {
        const HttpResponse answer = co_await _http->get(url, probeOptions(deadline, kMaxAnswerBytes, false));
        if (!answer.isSuccess())
            throw HttpError(answer.status, url.toString());
        const QString text = QString::fromUtf8(answer.body);
        if (!hls::looksLikePlaylist(text))
            throw FormatError(QStringLiteral("not an HLS playlist"));
        // Redirects are followed, so relative addresses resolve against the address the answer
        // carries, when it is valid, not the one asked for.
        const QUrl base = answer.url.isValid() ? answer.url : url;
        const QList<hls::Variant> variants = hls::variants(text);
        if (!variants.isEmpty()) {
            // The first master settles the height, even when it gives none; a master nested below
            // it changes nothing.
            if (!std::exchange(heightRead, true))
                measured.height = variants.first().height;
            url = hls::absoluteAddress(variants.first().uri, base);
            continue;
        }
        bool segment = false;
        const QUrl next = nextAddress(text, base, &segment);
        if (!next.isValid() || !hls::isWebAddress(next))
            throw FormatError(QStringLiteral("playlist without media segments"));
        if (!segment) {
            url = next;
            continue;
        }
        QElapsedTimer timer;
        timer.start();
        // The clock already runs here, so connecting and waiting for the first byte count towards
        // the speed.
        const HttpResponse media = co_await _http->get(next, probeOptions(deadline, kSampleBytes, true));
        if (!media.isSuccess())
            throw HttpError(media.status, next.toString());
        measured.bytes = media.body.size();
        measured.elapsedMs = timer.elapsed(); // real time: a speed, not a limit
        co_return measured;
    }
    throw FormatError(QStringLiteral("playlists nested too deep"));
}
