#include "services/playback/playback_log.h"

#include <QRegularExpression>
#include <chrono>
#include <cstdio>

namespace {

PlaybackLog::Sink &sink()
{
    static PlaybackLog::Sink s;
    return s;
}

void write(const QString &line)
{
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

QString PlaybackLog::timestamp(const QDateTime &at, int microsWithinMilli)
{
    QString text = at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (microsWithinMilli > 0)
        text += QStringLiteral("%1").arg(microsWithinMilli, 3, 10, QLatin1Char('0'));
    return text;
}

QString PlaybackLog::redact(const QString &text)
{
    static const QRegularExpression embed(QStringLiteral("(/embed/)[^/?#\\s]+"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression token(QStringLiteral("(/_token_)[^/?#\\s]+"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression query(
        QStringLiteral("([?&](?:token|key|sig|signature|auth|authorization|cookie|expires?)=)[^&#\\s]+"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text.trimmed();
    const QString replacement = QStringLiteral("\\1<redacted>");
    out.replace(embed, replacement);
    out.replace(token, replacement);
    out.replace(query, replacement);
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
