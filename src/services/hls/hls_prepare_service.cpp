#include "services/hls/hls_prepare_service.h"

#include "core/errors.h"
#include "core/http_client.h"
#include "core/timing.h"
#include "core/web_address.h"
#include "services/hls/ad_segment_filter.h"
#include "services/hls/media_playlist.h"
#include "services/hls/playlist_keys.h"
#include "core/private_folder.h"
#include "services/hls/playlist_text.h"
#include "services/playback/playback_log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <chrono>

// Whether the service still wants the answers of one generation of coroutines.
// A coroutine resumed after dispose() or the destructor finds out here,
// without touching the service.
struct PrepareFlight
{
    bool live = true;
};

// What one rewrite may still do: playlists it has read (a cycle ends at the
// second copy), nested fetches left, and when it must be over.
struct RewriteBudget
{
    QSet<QString> processed;
    int nestedFetches = 0;
    QDeadlineTimer deadline;
    // The first master read: the label asked for, what its variants are
    // called and the one played, with its absolute address.
    QString wantedVariant;
    bool masterSeen = false;
    QStringList variants;
    int variant = -1;
    QUrl variantUrl;
};

namespace {

const QString kTag = QStringLiteral("HLS_PREPARE");
const QByteArray kUserAgent = "Mozilla/5.0";

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isEmbedPlaylist(const QUrl &url)
{
    const QString path = url.path().toLower();
    return path.contains(QLatin1String("/embed/")) && path.endsWith(QLatin1String(".m3u8"));
}

// Headers for every upstream request, built outside the coroutines (coroutine
// rule 1). The time limit covers the
// whole download, not only the wait for the headers: a server trickling a
// playlist must not hold the episode back for longer.
HttpOptions upstreamOptions(timing::Ms timeout, const std::optional<QUrl> &referrer)
{
    HttpOptions options;
    options.timeout = timeout;
    options.followRedirects = false;
    options.headers.append(qMakePair(QByteArray("User-Agent"), kUserAgent));
    if (referrer)
        options.headers.append(qMakePair(QByteArray("Referer"), referrer->toString(QUrl::FullyEncoded).toUtf8()));
    return options;
}

QString decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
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

// A preparation whose service was disposed of is cancelled: the caller is
// gone, and nothing of it may be cached, logged or shown.
void throwIfEnded(const PrepareFlight &flight)
{
    if (!flight.live)
        throw StateError(QStringLiteral("playlist service already disposed"), FailureKind::Cancelled);
}

// What the player opens as the catalogue gave it (or as the probe led to).
HlsPreparedMedia unchanged(QString url, std::optional<int> status)
{
    HlsPreparedMedia media;
    media.url = std::move(url);
    media.status = status;
    return media;
}

std::shared_ptr<RewriteBudget> newBudget()
{
    auto budget = std::make_shared<RewriteBudget>();
    budget->deadline = QDeadlineTimer(timing::scaled(timing::hlsRewriteDeadline));
    return budget;
}

QString overdueText()
{
    return QStringLiteral("rewrite ran past %1 ms").arg(timing::hlsRewriteDeadline.count());
}

void throwIfOverdue(const RewriteBudget &budget)
{
    if (budget.deadline.hasExpired())
        throw hls::RewriteAbandoned(overdueText());
}

// A request may not outlast the rewrite it belongs to.
timing::Ms fetchTimeout(const RewriteBudget &budget)
{
    const qint64 left = budget.deadline.remainingTime() / std::max(timing::timeScale(), 1e-9);
    return std::min(timing::hlsPlaylistTimeout, timing::Ms(std::max<qint64>(left, 1)));
}

} // namespace

HlsPrepareService::HlsPrepareService(QString tempRoot, QObject *parent)
    : QObject(parent)
    , _http(std::make_unique<HttpClient>())
    , _flight(std::make_shared<PrepareFlight>())
    , _tempRoot(std::move(tempRoot))
{
    setFetcher({});
}

void HlsPrepareService::setFetcher(Fetcher fetcher)
{
    if (!fetcher)
        fetcher = [this](QUrl url, HttpOptions options) { return _http->get(std::move(url), std::move(options)); };
    _fetch = std::move(fetcher);
}

HlsPrepareService::~HlsPrepareService()
{
    _endFlight();
    for (const QString &path : std::as_const(_files))
        QFile::remove(path);
}

namespace {

// <tempRoot>/streaming-client/hls when a root is given (tests), else the
// program's folder for this user, streaming-client, and hls in it.
private_folder::Location playlistFolder(const QString &tempRoot)
{
    if (!tempRoot.isEmpty())
        return {QDir(tempRoot).filePath(QStringLiteral("streaming-client/hls")), 2};
    const private_folder::Location own = private_folder::forUser(QStringLiteral("streaming-client"));
    return {QDir(own.path).filePath(QStringLiteral("hls")), own.depth + 1};
}

QString playlistDirectory(const QString &tempRoot)
{
    // Spelled the platform's way, as every path the client writes down.
    return QDir::toNativeSeparators(playlistFolder(tempRoot).path);
}

} // namespace

QString HlsPrepareService::directory() const
{
    return playlistDirectory(_tempRoot);
}

int HlsPrepareService::removeStalePlaylists(const QString &tempRoot, qint64 maxAgeMs, qint64 nowMs)
{
    static const QRegularExpression ownName(QStringLiteral("^playlist_[0-9]{1,20}\\.m3u8$"));
    // Only in a folder that is this user's: elsewhere the names may be anyone's.
    const private_folder::Location where = playlistFolder(tempRoot);
    if (!QFileInfo::exists(where.path) || !private_folder::ensure(where.path, where.depth).isEmpty())
        return 0;
    const QDir dir(where.path);
    int removed = 0;
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("playlist_*.m3u8")}, QDir::Files | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (!ownName.match(entry.fileName()).hasMatch() || entry.isSymLink() || !entry.isFile())
            continue;
        if (nowMs - entry.lastModified().toMSecsSinceEpoch() <= maxAgeMs)
            continue;
        removed += QFile::remove(entry.filePath()) ? 1 : 0;
    }
    return removed;
}

void HlsPrepareService::_endFlight()
{
    // The coroutines of this generation see their flight ended after their
    // next wait and stop. The client ends its requests from the event loop
    // (never inside this call), so no caller resumes in the middle of
    // dispose() or of the destructor.
    _flight->live = false;
    _flight = std::make_shared<PrepareFlight>();
    _http.reset();
}

// ---- fetching and flattening ----------------------------------------------------

QCoro::Task<HlsPrepareService::FetchedPlaylist> HlsPrepareService::fetchPlaylist(QUrl url, QUrl referrer,
                                                                                 std::shared_ptr<RewriteBudget> budget)
{
    const std::shared_ptr<PrepareFlight> flight = _flight;
    // Only the web: a playlist must never make the client read local files.
    if (!hls::isWebAddress(url))
        throw HttpError(QStringLiteral("unsupported playlist scheme"), url.toString());
    for (int redirects = 0;; ++redirects) {
        throwIfOverdue(*budget);
        const Fetcher fetch = _fetch;
        const timing::Ms limit = fetchTimeout(*budget);
        HttpResponse response;
        try {
            response = co_await fetch(url, upstreamOptions(limit, referrer));
        } catch (const TimeoutError &) {
            // Cut short by the rewrite's own limit, which timers may reach a
            // moment before the deadline reads as passed.
            if (limit < timing::hlsPlaylistTimeout)
                throw hls::RewriteAbandoned(overdueText());
            throw;
        }
        throwIfEnded(*flight);
        if (response.isSuccess()) {
            const QString text = decodeUtf8(response.body);
            if (text.trimmed().isEmpty())
                throw HttpError(QStringLiteral("empty playlist"), url.toString());
            co_return FetchedPlaylist{url, text};
        }
        if (!isRedirect(response.status))
            throw HttpError(response.status, url.toString());
        const QString location = QString::fromUtf8(response.header("Location")).trimmed();
        if (location.isEmpty())
            throw HttpError(QStringLiteral("redirect without Location"), url.toString());
        if (redirects == 20)
            throw HttpError(QStringLiteral("too many redirects"), url.toString());
        const QUrl next = url.resolved(QUrl(location));
        if (!hls::isWebAddress(next))
            throw HttpError(QStringLiteral("unsupported redirect scheme"), next.toString());
        referrer = url;
        url = next;
    }
}

QCoro::Task<QStringList> HlsPrepareService::_flatten(QString text, QUrl base, std::shared_ptr<RewriteBudget> budget,
                                                     int depth)
{
    const std::shared_ptr<PrepareFlight> flight = _flight;
    if (budget->processed.contains(text))
        co_return QStringList();
    budget->processed.insert(text);

    // Every playlist read below this one counts against the rewrite's limits.
    auto claimNestedFetch = [&budget, depth] {
        if (depth + 1 > kMaxNestingDepth)
            throw hls::RewriteAbandoned(QStringLiteral("playlists nested deeper than %1").arg(kMaxNestingDepth));
        if (++budget->nestedFetches > kMaxNestedFetches)
            throw hls::RewriteAbandoned(QStringLiteral("more than %1 nested playlists").arg(kMaxNestedFetches));
        throwIfOverdue(*budget);
    };

    // A master playlist: one variant plays, the first unless a person chose
    // another of the first master read.
    if (const std::optional<QStringView> first = hls::firstVariant(text)) {
        QString chosen = first->toString();
        if (!std::exchange(budget->masterSeen, true)) {
            const QList<hls::Variant> listed = hls::variants(text);
            if (listed.size() > 1) {
                budget->variants = hls::variantLabels(listed);
                budget->variant = hls::variantFor(budget->variants, budget->wantedVariant);
                chosen = listed[budget->variant].uri;
            }
        }
        if (chosen.isEmpty())
            co_return QStringList();
        claimNestedFetch();
        const QUrl variantUrl = hls::absoluteAddress(chosen, base);
        if (budget->variant >= 0 && budget->variantUrl.isEmpty())
            budget->variantUrl = variantUrl;
        const FetchedPlaylist fetched = co_await fetchPlaylist(variantUrl, base, budget);
        throwIfEnded(*flight);
        co_return co_await _flatten(fetched.text, fetched.uri, budget, depth + 1);
    }

    // The lines are views into the text, which lives as long as this call:
    // most are read once and never kept.
    hls::PlaylistFlattener flattener(base, text.count(QLatin1Char('\n')) + 1);
    for (QStringView line : hls::Lines(text)) {
        const std::optional<QUrl> nestedAddress = flattener.add(line);
        if (!nestedAddress)
            continue;
        claimNestedFetch();
        QStringList block;
        try {
            const FetchedPlaylist nested = co_await fetchPlaylist(*nestedAddress, base, budget);
            throwIfEnded(*flight);
            block = hls::segmentsForInlining(co_await _flatten(nested.text, nested.uri, budget, depth + 1));
        } catch (const hls::RewriteAbandoned &) {
            throw; // leaving it out would drop part of the episode without a word
        } catch (...) {
            // A nested playlist that fails is left out.
        }
        // An ended service fails every nested fetch the same way: stop
        // rather than ask for the next one.
        throwIfEnded(*flight);
        throwIfOverdue(*budget);
        flattener.inlineSegments(block);
    }
    co_return flattener.take();
}

QCoro::Task<QString> HlsPrepareService::processPlaylist(QString text, QUrl base)
{
    co_return co_await _clean(std::move(text), std::move(base), newBudget());
}

QCoro::Task<QString> HlsPrepareService::_clean(QString text, QUrl base, std::shared_ptr<RewriteBudget> budget)
{
    const std::shared_ptr<PrepareFlight> flight = _flight;
    QStringList flat = co_await _flatten(std::move(text), std::move(base), budget, 0);
    throwIfEnded(*flight);
    co_return hls::removeInsertedAds(std::move(flat));
}

QString HlsPrepareService::writeTemporaryPlaylist(const QString &text)
{
    if (_disposed)
        throw StateError(QStringLiteral("playlist service already disposed"), FailureKind::Cancelled);
    const QString dir = directory();
    // Checked before every playlist: another user of the computer must not
    // be able to read or swap what the player reads back.
    if (const QString refused = private_folder::ensure(dir, playlistFolder(_tempRoot).depth); !refused.isEmpty())
        throw StateError(QStringLiteral("the playlist folder is not this user's alone: ") + refused);
    const QByteArray bytes = text.toUtf8();
    // A name nobody holds yet: created exclusively, never following or
    // replacing an existing file or link, readable by this user only.
    for (qint64 micros = nowMicros();; ++micros) {
        const QString path = QDir::toNativeSeparators(QDir(dir).filePath(QStringLiteral("playlist_%1.m3u8").arg(micros)));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (QFile::exists(path) || QFileInfo(path).isSymLink())
                continue;
            throw StateError(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        }
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.remove();
            throw StateError(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        }
        file.close();
        _files.insert(path);
        return path;
    }
}

// ---- prepare ---------------------------------------------------------------------

QCoro::Task<HlsPreparedMedia> HlsPrepareService::_rewrite(QString key, QUrl target, int status, QString variant)
{
    const std::shared_ptr<PrepareFlight> flight = _flight;
    try {
        const std::shared_ptr<RewriteBudget> budget = newBudget();
        budget->wantedVariant = variant;
        const FetchedPlaylist fetched = co_await fetchPlaylist(target, target, budget);
        throwIfEnded(*flight);
        const QString text = co_await _clean(fetched.text, fetched.uri, budget);
        throwIfEnded(*flight);
        if (!hls::looksLikePlaylist(text))
            throw FormatError(QStringLiteral("rewritten playlist is not HLS"));
        const QString path = writeTemporaryPlaylist(text);
        // Uncleaned, a chosen variant plays from its own playlist: the
        // player would pick another from the master.
        const QUrl upstream = budget->variantUrl.isEmpty() ? target : budget->variantUrl;
        HlsPreparedMedia result = unchanged(QUrl::fromLocalFile(path).toString(), status);
        result.local = true;
        result.uncleanedUrl = upstream.toString();
        result.variants = budget->variants;
        result.variant = budget->variant;
        _cache.insert(key, result);
        PlaybackLog::info(kTag, QStringLiteral("client-rewrite status=%1 upstream=%2").arg(status).arg(fetched.uri.host()));
        co_return result;
    } catch (const std::exception &error) {
        throwIfEnded(*flight);
        PlaybackLog::info(kTag, QStringLiteral("client-rewrite fallback reason=") + errorText(error));
    }
    const HlsPreparedMedia fallback = unchanged(target.toString(), status);
    if (flight->live) // an ended service may be gone: its cache is not ours to fill
        _cache.insert(key, fallback);
    co_return fallback;
}

QCoro::Task<HlsPreparedMedia> HlsPrepareService::prepare(QString address, QString variant)
{
    // Each variant asked for is a preparation of its own.
    const QString key = variant.isEmpty() ? address : address + QLatin1Char('\n') + variant;
    if (const auto it = _cache.constFind(key); it != _cache.constEnd())
        co_return *it;
    // The player is handed the address in its encoded form.
    const std::optional<QUrl> parsed = web::parse(address);
    if (!parsed || !hls::isWebAddress(*parsed) || !isEmbedPlaylist(*parsed))
        co_return unchanged(parsed ? parsed->toString(QUrl::FullyEncoded) : address, std::nullopt);
    const QUrl url = *parsed;
    const QString encoded = url.toString(QUrl::FullyEncoded);

    const std::shared_ptr<PrepareFlight> flight = _flight;
    int status = 0;
    QUrl target;
    try {
        const Fetcher fetch = _fetch;
        const HttpResponse probe = co_await fetch(url, upstreamOptions(timing::hlsProbeTimeout, std::nullopt));
        throwIfEnded(*flight);
        status = probe.status;
        if (status == 200) {
            const HlsPreparedMedia result = unchanged(encoded, 200);
            _cache.insert(key, result);
            PlaybackLog::info(kTag, QStringLiteral("server-rewrite status=200 host=") + url.host());
            co_return result;
        }
        if (!isRedirect(status))
            co_return unchanged(encoded, status);
        const QString location = QString::fromUtf8(probe.header("Location")).trimmed();
        if (location.isEmpty())
            co_return unchanged(encoded, status);
        target = url.resolved(QUrl(location));
        if (!hls::isWebAddress(target))
            co_return unchanged(encoded, status);
    } catch (const std::exception &error) {
        // Given up because the screen went, not failed: nothing to fall
        // back to and nothing to log.
        throwIfEnded(*flight);
        PlaybackLog::info(kTag, QStringLiteral("probe fallback reason=") + errorText(error));
        co_return unchanged(encoded, std::nullopt);
    }
    co_return co_await _rewrite(key, target, status, variant);
}

QCoro::Task<> HlsPrepareService::check(QString address)
{
    const std::shared_ptr<PrepareFlight> flight = _flight;
    const std::optional<QUrl> url = web::parse(address);
    if (!url)
        co_return;
    HttpOptions options = upstreamOptions(timing::playerFailureCheckTimeout, std::nullopt);
    options.followRedirects = true;
    // The start of the answer says enough; a media segment is not read whole.
    options.maxBytes = 64 * 1024;
    const Fetcher fetch = _fetch;
    HttpResponse response;
    try {
        response = co_await fetch(*url, options);
    } catch (const TooLargeError &) {
        throwIfEnded(*flight);
        co_return;
    } catch (...) {
        throwIfEnded(*flight);
        throw;
    }
    throwIfEnded(*flight);
    if (!response.isSuccess())
        throw HttpError(response.status, url->toString());
}

void HlsPrepareService::dispose()
{
    _disposed = true;
    _endFlight();
    _http = std::make_unique<HttpClient>();
    for (const QString &path : std::as_const(_files))
        QFile::remove(path);
    _files.clear();
    _cache.clear();
}
