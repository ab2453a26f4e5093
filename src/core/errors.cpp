#include "core/errors.h"

StreamingError::StreamingError(QString text)
    : _text(std::move(text))
    , _utf8(_text.toUtf8())
{
}

StateError::StateError(const QString &message)
    : StreamingError(QStringLiteral("Bad state: ") + message)
    , _message(message)
{
}

FormatError::FormatError(const QString &message)
    : StreamingError(QStringLiteral("FormatException: ") + message)
    , _message(message)
{
}

TimeoutError::TimeoutError(qint64 limitMs)
    : StreamingError(QStringLiteral("TimeoutException: no answer within %1 ms (timeout)").arg(limitMs))
    , _limitMs(limitMs)
{
}

TooLargeError::TooLargeError(qint64 limitBytes)
    : StreamingError(QStringLiteral("ResponseTooLarge: answer exceeds %1 bytes").arg(limitBytes))
    , _limitBytes(limitBytes)
{
}

JsonTypeError::JsonTypeError(const QString &detail)
    : StreamingError(QStringLiteral("TypeError: ") + detail)
{
}

HttpError::HttpError(const QString &message, const QString &uri)
    : StreamingError(QStringLiteral("HttpException: %1, uri = %2").arg(message, uri))
    , _message(message)
{
}

QString errorText(const std::exception &error)
{
    if (auto *own = dynamic_cast<const StreamingError *>(&error))
        return own->text();
    return QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
