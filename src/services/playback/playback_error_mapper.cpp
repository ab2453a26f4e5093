/*
 * Turns exceptions and player texts into a PlaybackFailure with a code, a message for the user, a
 * retry flag and a priority, keeping the technical text beside them. Where an exception tells its
 * kind, status or transport code, that decides; matching words in the text is the fallback. API
 * failures have their own codes in fromApi. Failures on opening go through openException, which
 * hands what it cannot place to fromNative. The functions at the end build fixed failures that
 * need no sorting.
 */
#include "services/playback/playback_error_mapper.h"

#include "core/errors.h"

#include <QNetworkReply>
#include <QRegularExpression>

namespace {

// The comparison is case-sensitive. Callers pass lowered text, so the fragments must be written in
// lower case or they never match.
bool containsAny(const QString &text, std::initializer_list<const char *> fragments)
{
    for (const char *f : fragments) {
        if (text.contains(QLatin1String(f)))
            return true;
    }
    return false;
}

// The fixed row of the code table each player-side code stands for.
struct NativeCode
{
    // Read as Latin-1 while the message is read as UTF-8, so a code has to stay plain ASCII.
    const char *code;
    const char *message;
    bool retryable;
    int priority;
};

// These rows are shared by the status, transport and text lookups, so one cause gets the same
// result whichever way it is found. P201, P207, P209 and P210 are spelled out both in
// codeOfTransport and in fromNative; change both places together.
constexpr NativeCode kP206{"P206", "播放服务连接失败，请稍后再试", true, 95};
constexpr NativeCode kP215{"P215", "播放连接超时，请稍后再试", true, 80};
constexpr NativeCode kP219{"P219", "当前视频暂不可用，请稍后再试", false, 90};
constexpr NativeCode kP220{"P220", "当前视频暂不可用，请稍后再试", false, 90};
constexpr NativeCode kP221{"P221", "请求过于频繁，请稍后再试", true, 85};
constexpr NativeCode kP222{"P222", "播放服务暂时异常，请稍后再试", true, 85};

// The code an answer's status stands for when our own fetch got it.
std::optional<NativeCode> codeOfStatus(int status)
{
    // A status without a row, such as 401, ends in nullopt, and openException then goes by the
    // text.
    if (status == 403)
        return kP219;
    if (status == 404)
        return kP220;
    if (status == 429)
        return kP221;
    if (status >= 500 && status <= 599)
        return kP222;
    return std::nullopt;
}

// The code a failure of our own transport stands for, by the transport's
// own code: its texts differ by platform and language.
std::optional<NativeCode> codeOfTransport(int networkError)
{
    // The 0 that transportCodeOf returns for other exceptions is QNetworkReply::NoError; it has no
    // case here and so gives nullopt.
    switch (networkError) {
    case QNetworkReply::ConnectionRefusedError: return kP206;
    case QNetworkReply::RemoteHostClosedError: return NativeCode{"P207", "网络连接被中断，请稍后再试", true, 100};
    case QNetworkReply::HostNotFoundError: return NativeCode{"P201", "播放域名解析失败，请稍后再试", true, 100};
    case QNetworkReply::TimeoutError: return kP215;
    case QNetworkReply::SslHandshakeFailedError: return NativeCode{"P210", "安全连接失败，请稍后再试", true, 95};
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return NativeCode{"P209", "当前网络不可用，请检查网络后重试", true, 95};
    default: return std::nullopt;
    }
}

int transportCodeOf(const std::exception_ptr &error)
{
    // The type inside an exception_ptr can only be reached by rethrowing it. The pointer must hold
    // an exception, since rethrowing a null one is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        return e.networkError();
    } catch (...) {
        return 0;
    }
}

int statusOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        // Other exceptions give 0, which codeOfStatus has no row for.
        return e.status();
    } catch (...) {
        return 0;
    }
}

} // namespace

PlaybackFailure PlaybackErrorMapper::failureOf(const QString &code, const QString &stage, const QString &message,
                                        const QString &nativeText, int generation, bool retryable, int priority,
                                        const std::optional<QString> &host)
{
    // Filled by position in the struct's field order: host stands before generation there but is
    // the last parameter here.
    return PlaybackFailure{code, stage, message, nativeText, host, generation, retryable, priority};
}

PlaybackFailure PlaybackErrorMapper::fromApi(const std::exception_ptr &error, int generation)
{
    const QString text = errorText(error);
    const QString stage = QStringLiteral("detail");
    const auto make = [&](const char *code, const QString &message, int priority) {
        return failureOf(QLatin1String(code), stage, message, text, generation, true, priority);
    };
    // These four results are lambdas because both the switch on the kind and the text matching
    // below end in them.
    const auto timeout = [&] { return make("P106", QStringLiteral("服务请求超时，请稍后再试"), 70); };
    const auto nodes = [&] { return make("P105", QStringLiteral("当前服务节点暂不可用，请稍后再试"), 75); };
    const auto lists = [&] { return make("P101", QStringLiteral("服务列表暂不可用，请稍后再试"), 75); };
    const auto other = [&] { return make("P110", QStringLiteral("视频信息获取失败，请稍后再试"), 30); };
    // Our own failures by their kind; what they say may be reworded freely.
    switch (failureKind(error)) {
    case FailureKind::Timeout: return timeout();
    case FailureKind::NoApiNodes:
    case FailureKind::NodesUnavailable: return nodes();
    case FailureKind::NoApiListConfigured:
    case FailureKind::ApiListsUnavailable: return lists();
    // These kinds stop here without a look at the text, so a word in a server's answer cannot move
    // them to another code.
    case FailureKind::NoSourceSelected:
    case FailureKind::HttpStatus:
    case FailureKind::Cancelled: return other();
    case FailureKind::Transport:
    case FailureKind::Unspecified: break;
    }
    // A transport's, a server's or another library's words.
    const QString lower = text.toLower();
    // Tested before the handshake: "TLS handshake timeout" becomes P106 here, whereas fromNative
    // tests the handshake first and makes it P210.
    if (lower.contains(QLatin1String("timeout")))
        return timeout();
    if (lower.contains(QLatin1String("handshake")))
        return make("P107", QStringLiteral("服务连接异常，请稍后再试"), 90);
    if (containsAny(lower, {"all nodes for source", "selected source has no api nodes"}))
        return nodes();
    if (lower.contains(QLatin1String("apilist")))
        return lists();
    return other();
}

PlaybackFailure PlaybackErrorMapper::fromNative(const QString &text, int generation, const std::optional<QString> &host,
                                                const QString &stage)
{
    // Matches a three-digit number standing alone: "http 503" fits, "5031" and "500ms" do not.
    static const QRegularExpression serverError(QStringLiteral("\\b5\\d\\d\\b"));
    const QString native = text.trimmed();
    // Only this copy is matched against. The failure carries the trimmed text with its case
    // intact.
    const QString lower = native.toLower();
    const auto make = [&](const NativeCode &c) {
        return failureOf(QLatin1String(c.code), stage, QString::fromUtf8(c.message), native, generation, c.retryable,
                  c.priority, host);
    };

    // The first match wins, so the order of these tests decides texts that fit several. Causes in
    // the connection come before the broad stream words: a reset while loading an m3u8 is P207,
    // not P301.
    if (containsAny(lower, {"0xffffd8ba", "10054", "connection reset", "reset by peer"}))
        return make({"P207", "网络连接被中断，请稍后再试", true, 100});
    if (lower.contains(QLatin1String("connection refused")))
        return make(kP206);
    if (containsAny(lower, {"network is unreachable", "network unreachable"}))
        return make({"P209", "当前网络不可用，请检查网络后重试", true, 95});
    if (containsAny(lower, {"could not resolve", "failed to resolve", "name or service not known", "no such host"}))
        return make({"P201", "播放域名解析失败，请稍后再试", true, 100});
    // Must come before the TLS test: "ssl certificate verify failed" is P211 and not retryable,
    // but would otherwise become the retryable P210. The word "certificate" alone is not enough
    // and falls through.
    if (lower.contains(QLatin1String("certificate")) && containsAny(lower, {"verify", "invalid", "hostname"}))
        return make({"P211", "安全证书验证失败，请稍后再试", false, 100});
    if (containsAny(lower, {"tls", "ssl", "handshake"}))
        return make({"P210", "安全连接失败，请稍后再试", true, 95});
    if (containsAny(lower, {"403", "forbidden"}))
        return make(kP219);
    if (containsAny(lower, {"404", "not found"}))
        return make(kP220);
    if (lower.contains(QLatin1String("429")))
        return make(kP221);
    if (serverError.match(lower).hasMatch())
        return make(kP222);
    // Comes after the statuses, so "504 gateway timeout" is reported as the server error P222 and
    // not as P215.
    if (containsAny(lower, {"timed out", "timeout"}))
        return make(kP215);
    // Stands before the general stream test: "failed to open segment 3" is P312, though "failed to
    // open" would also fit P301.
    if (lower.contains(QLatin1String("segment")) && containsAny(lower, {"failed", "error"}))
        return make({"P312", "视频分片加载失败，请稍后再试", true, 72});
    // Wins over the two format tests below, so a text naming both hls and the demuxer is P301.
    if (containsAny(lower, {"m3u8", "hls", "failed to open"}))
        return make({"P301", "视频流加载失败，请稍后再试", true, 65});
    if (lower.contains(QLatin1String("demux")))
        return make({"P412", "视频格式解析失败，请稍后再试", false, 60});
    if (containsAny(lower, {"codec", "decoder"}))
        return make({"P404", "当前视频格式暂不支持", false, 60});
    // P901 also tells openException that nothing matched; a new code here needs the same change
    // there.
    return make({"P901", "暂时无法播放，请稍后再试", true, 10});
}

PlaybackFailure PlaybackErrorMapper::openException(const std::exception_ptr &error, int generation,
                                                   const std::optional<QString> &host)
{
    const QString text = errorText(error);
    const QString stage = QStringLiteral("media_open");
    const auto make = [&](const NativeCode &c) {
        return failureOf(QLatin1String(c.code), stage, QString::fromUtf8(c.message), text, generation, c.retryable,
                  c.priority, host);
    };
    // Our own fetches say what failed by their kind and status; the address
    // in the text (digits such as 403 in a path) must not decide.
    switch (failureKind(error)) {
    case FailureKind::Timeout: return make(kP215);
    case FailureKind::HttpStatus:
        if (const std::optional<NativeCode> c = codeOfStatus(statusOf(error)))
            return make(*c);
        // A status without a row, such as 410, leaves the switch and is judged by its text below.
        break;
    case FailureKind::Transport:
        if (const std::optional<NativeCode> c = codeOfTransport(transportCodeOf(error)))
            return make(*c);
        break;
    default: break;
    }
    PlaybackFailure failure = fromNative(text, generation, host, stage);
    // P901 means no test matched. It is replaced by P007, with the same message but priority 40
    // instead of 10; a recognised cause keeps its own code and the media_open stage passed in.
    if (failure.code != QLatin1String("P901"))
        return failure;
    return failureOf("P007", stage, QStringLiteral("暂时无法播放，请稍后再试"), text, generation, true, 40, host);
}

PlaybackFailure PlaybackErrorMapper::metadataTimeout(int generation, const std::optional<QString> &host)
{
    // The 20 seconds are fixed text and nothing is measured here, so the wording has to follow the
    // limit the caller waits for.
    return failureOf("P502", QStringLiteral("metadata"), QStringLiteral("视频加载较慢，请稍后再试"),
              QStringLiteral("metadata did not become ready within 20 seconds"), generation, true, 20, host);
}

PlaybackFailure PlaybackErrorMapper::invalidUrl(int generation)
{
    return failureOf("P114", QStringLiteral("media_url"), QStringLiteral("播放地址无效，请稍后再试"),
              QStringLiteral("invalid media url"), generation, false, 85);
}

PlaybackFailure PlaybackErrorMapper::noEpisode(int generation)
{
    // Not retryable, unlike the failures fromApi reports for the same stage.
    return failureOf("P112", QStringLiteral("detail"), QStringLiteral("当前视频暂无可播放内容"),
              QStringLiteral("detail returned no episodes"), generation, false, 80);
}

PlaybackFailure PlaybackErrorMapper::progressError(const std::exception_ptr &error, int generation, bool saving)
{
    // The message tells the user that playback is fine, since only loading or saving the position
    // failed. Priority 5 is the lowest given in these functions, and saving only picks the code
    // and stage.
    return failureOf(saving ? "P702" : "P701", saving ? QStringLiteral("progress_save") : QStringLiteral("resume_load"),
              QStringLiteral("播放正常"), errorText(error), generation, false, 5);
}
