#include "services/playback/playback_error_mapper.h"

#include "core/errors.h"

#include <QRegularExpression>

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> fragments)
{
    for (const char *f : fragments) {
        if (text.contains(QLatin1String(f)))
            return true;
    }
    return false;
}

bool isTimeout(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

PlaybackFailure PlaybackErrorMapper::_f(const QString &code, const QString &stage, const QString &message,
                                        const QString &nativeText, int generation, bool retryable, int priority,
                                        const std::optional<QString> &host)
{
    return PlaybackFailure{code, stage, message, nativeText, host, generation, retryable, priority};
}

PlaybackFailure PlaybackErrorMapper::fromApi(const std::exception_ptr &error, int generation)
{
    const QString text = errorText(error);
    const QString lower = text.toLower();
    const QString stage = QStringLiteral("detail");
    if (isTimeout(error) || lower.contains(QLatin1String("timeout")))
        return _f("P106", stage, QStringLiteral("服务请求超时，请稍后再试"), text, generation, true, 70);
    if (lower.contains(QLatin1String("handshake")))
        return _f("P107", stage, QStringLiteral("服务连接异常，请稍后再试"), text, generation, true, 90);
    if (containsAny(lower, {"all nodes for source", "selected source has no api nodes"}))
        return _f("P105", stage, QStringLiteral("当前服务节点暂不可用，请稍后再试"), text, generation, true, 75);
    if (lower.contains(QLatin1String("apilist")))
        return _f("P101", stage, QStringLiteral("服务列表暂不可用，请稍后再试"), text, generation, true, 75);
    return _f("P110", stage, QStringLiteral("视频信息获取失败，请稍后再试"), text, generation, true, 30);
}

PlaybackFailure PlaybackErrorMapper::fromNative(const QString &text, int generation, const std::optional<QString> &host,
                                                const QString &stage)
{
    static const QRegularExpression serverError(QStringLiteral("\\b5\\d\\d\\b"));
    const QString native = text.trimmed();
    const QString lower = native.toLower();
    auto make = [&](const char *code, const QString &message, bool retryable, int priority) {
        return _f(QLatin1String(code), stage, message, native, generation, retryable, priority, host);
    };

    if (containsAny(lower, {"0xffffd8ba", "10054", "connection reset", "reset by peer"}))
        return make("P207", QStringLiteral("网络连接被中断，请稍后再试"), true, 100);
    if (lower.contains(QLatin1String("connection refused")))
        return make("P206", QStringLiteral("播放服务连接失败，请稍后再试"), true, 95);
    if (containsAny(lower, {"network is unreachable", "network unreachable"}))
        return make("P209", QStringLiteral("当前网络不可用，请检查网络后重试"), true, 95);
    if (containsAny(lower, {"could not resolve", "failed to resolve", "name or service not known", "no such host"}))
        return make("P201", QStringLiteral("播放域名解析失败，请稍后再试"), true, 100);
    if (lower.contains(QLatin1String("certificate")) && containsAny(lower, {"verify", "invalid", "hostname"}))
        return make("P211", QStringLiteral("安全证书验证失败，请稍后再试"), false, 100);
    if (containsAny(lower, {"tls", "ssl", "handshake"}))
        return make("P210", QStringLiteral("安全连接失败，请稍后再试"), true, 95);
    if (containsAny(lower, {"403", "forbidden"}))
        return make("P219", QStringLiteral("当前视频暂不可用，请稍后再试"), false, 90);
    if (containsAny(lower, {"404", "not found"}))
        return make("P220", QStringLiteral("当前视频暂不可用，请稍后再试"), false, 90);
    if (lower.contains(QLatin1String("429")))
        return make("P221", QStringLiteral("请求过于频繁，请稍后再试"), true, 85);
    if (serverError.match(lower).hasMatch())
        return make("P222", QStringLiteral("播放服务暂时异常，请稍后再试"), true, 85);
    if (containsAny(lower, {"timed out", "timeout"}))
        return make("P215", QStringLiteral("播放连接超时，请稍后再试"), true, 80);
    if (lower.contains(QLatin1String("segment")) && containsAny(lower, {"failed", "error"}))
        return make("P312", QStringLiteral("视频分片加载失败，请稍后再试"), true, 72);
    if (containsAny(lower, {"m3u8", "hls", "failed to open"}))
        return make("P301", QStringLiteral("视频流加载失败，请稍后再试"), true, 65);
    if (lower.contains(QLatin1String("demux")))
        return make("P412", QStringLiteral("视频格式解析失败，请稍后再试"), false, 60);
    if (containsAny(lower, {"codec", "decoder"}))
        return make("P404", QStringLiteral("当前视频格式暂不支持"), false, 60);
    return make("P901", QStringLiteral("暂时无法播放，请稍后再试"), true, 10);
}

PlaybackFailure PlaybackErrorMapper::openException(const std::exception_ptr &error, int generation,
                                                   const std::optional<QString> &host)
{
    const QString text = errorText(error);
    PlaybackFailure failure = fromNative(text, generation, host, QStringLiteral("media_open"));
    if (failure.code != QLatin1String("P901"))
        return failure;
    return _f("P007", QStringLiteral("media_open"), QStringLiteral("暂时无法播放，请稍后再试"), text, generation, true, 40,
              host);
}

PlaybackFailure PlaybackErrorMapper::metadataTimeout(int generation, const std::optional<QString> &host)
{
    return _f("P502", QStringLiteral("metadata"), QStringLiteral("视频加载较慢，请稍后再试"),
              QStringLiteral("metadata did not become ready within 20 seconds"), generation, true, 20, host);
}

PlaybackFailure PlaybackErrorMapper::invalidUrl(int generation)
{
    return _f("P114", QStringLiteral("media_url"), QStringLiteral("播放地址无效，请稍后再试"),
              QStringLiteral("invalid media url"), generation, false, 85);
}

PlaybackFailure PlaybackErrorMapper::noEpisode(int generation)
{
    return _f("P112", QStringLiteral("detail"), QStringLiteral("当前视频暂无可播放内容"),
              QStringLiteral("detail returned no episodes"), generation, false, 80);
}

PlaybackFailure PlaybackErrorMapper::progressError(const std::exception_ptr &error, int generation, bool saving)
{
    return _f(saving ? "P702" : "P701", saving ? QStringLiteral("progress_save") : QStringLiteral("resume_load"),
              QStringLiteral("播放正常"), errorText(error), generation, false, 5);
}
