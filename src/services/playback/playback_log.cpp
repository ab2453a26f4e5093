#include "services/playback/playback_log.h"

#include "core/log_line.h"

#include <QRegularExpression>
#include <QUrl>
#include <chrono>
#include <cstdio>

namespace {

PlaybackLog::Sink &sink()
{
    static PlaybackLog::Sink s;
    return s;
}

PlaybackLog::Sink &copy()
{
    static PlaybackLog::Sink c;
    return c;
}

void write(const QString &line)
{
    if (copy())
        copy()(line);
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Now, with the microseconds QDateTime cannot carry.
QString now()
{
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return PlaybackLog::timestamp(QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::LocalTime), int(us % 1000));
}

} // namespace

void PlaybackLog::setSink(Sink s)
{
    sink() = std::move(s);
}

void PlaybackLog::setCopy(Sink c)
{
    copy() = std::move(c);
}

QString PlaybackLog::timestamp(const QDateTime &at, int microsWithinMilli)
{
    QString text = at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microsWithinMilli > 0)
        text += QStringLiteral("%1").arg(microsWithinMilli, 3, 10, QLatin1Char('0'));
    return text;
}

namespace {

// The values end only where an address puts an end to them (or a quote or
// bracket around it): a space or an escaped line break inside a secret does
// not let the rest of it through.
QString redactOnce(QString text)
{
    static const QRegularExpression embed(QStringLiteral("(/embed/+)[^/?#\"'<>()\\[\\]]+"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression token(QStringLiteral("(/_token_)[^/?#\"'<>()\\[\\]]+"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Any parameter whose name ends in a secret word (access_token,
    // X-Amz-Signature, api_key, wsSecret, X-Amz-Credential, ...), in a query,
    // a fragment or a path parameter. "sign" is no secret word: it stays.
    static const QRegularExpression parameter(
        QStringLiteral("([?&;#][\\w.~-]*(?:token|key|sig|signature|auth|authorization|cookie|expires?|secret|hdnts|"
                       "hmac|password|passwd|session|credential|policy)=)[^&;#\"'<>()\\[\\]]+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression userInfo(QStringLiteral("(://)[^/?#@\"'<>()\\[\\]]+@"));
    const QString replacement = QStringLiteral("\\1<redacted>");
    text.replace(embed, replacement);
    text.replace(token, replacement);
    text.replace(parameter, replacement);
    text.replace(userInfo, QStringLiteral("\\1<redacted>@"));
    return text;
}

} // namespace

QString PlaybackLog::redact(const QString &text)
{
    return redact(text, nullptr);
}

QString PlaybackLog::redact(const QString &text, QString (*more)(QString))
{
    const auto pass = [more](QString part) {
        part = redactOnce(std::move(part));
        return more ? more(std::move(part)) : part;
    };
    QString out = pass(log_line::escapeControls(text.trimmed()));
    // An address carried inside another one hides its secrets behind percent
    // escapes. Where decoding reveals one, the line shows the decoded form,
    // redacted, its control characters escaped like any others.
    QString decoded = out;
    for (int level = 0; level < 3 && decoded.contains(QLatin1Char('%')); ++level) {
        decoded = log_line::escapeControls(QUrl::fromPercentEncoding(decoded.toUtf8()));
        const QString redacted = pass(decoded);
        if (redacted == decoded)
            continue;
        decoded = redacted;
        out = redacted;
    }
    return out;
}

QString PlaybackLog::infoLine(const QString &time, const QString &tag, const QString &text)
{
    return QStringLiteral("[%1][PLAY][%2] %3").arg(time, tag, redact(text));
}

QString PlaybackLog::failureLine(const QString &time, const PlaybackFailure &f,
                                 const std::optional<PlaybackFailure> &secondary)
{
    return QStringLiteral("[%1][PLAY][ERROR][%2] stage=%3 host=%4 generation=%5 retryable=%6%7 native=\"%8\"")
        .arg(time, f.code, f.stage, f.host.value_or(QStringLiteral("-")), QString::number(f.generation),
             f.retryable ? QStringLiteral("true") : QStringLiteral("false"),
             secondary ? QStringLiteral(" secondary=") + secondary->code : QString(), redact(f.nativeMessage));
}

void PlaybackLog::info(const QString &tag, const QString &text)
{
    write(infoLine(now(), tag, text));
}

void PlaybackLog::failure(const PlaybackFailure &f, const std::optional<PlaybackFailure> &secondary)
{
    write(failureLine(now(), f, secondary));
}
