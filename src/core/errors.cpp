/*
 * Builds the text each failure carries, and gets kind and text back out of a caught exception. The
 * derived constructors hand a finished text to StreamingError, which holds it both as a QString
 * and as UTF-8. failureKind and errorText look for that base class and fall back to a general
 * answer for other exceptions.
 */
#include "core/errors.h"

// _utf8 is made from the member, since the parameter has been moved from by then; this relies on
// _text being declared before _utf8. what() points into _utf8, so its pointer is good only while
// the exception lives.
StreamingError::StreamingError(QString text, FailureKind kind)
    : _text(std::move(text))
    , _utf8(_text.toUtf8())
    , _kind(kind)
{
}

StateError::StateError(const QString &message, FailureKind kind)
    : StreamingError(QStringLiteral("Bad state: ") + message, kind)
    , _message(message)
{
}

FormatError::FormatError(const QString &message)
    : StreamingError(QStringLiteral("FormatException: ") + message)
    , _message(message)
{
}

TimeoutError::TimeoutError(qint64 limitMs)
    : StreamingError(QStringLiteral("TimeoutException: no answer within %1 ms (timeout)").arg(limitMs),
                     FailureKind::Timeout)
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

// Both values go in with one arg call, so a "%2" inside the message is not taken for the address's
// place.
HttpError::HttpError(const QString &message, const QString &uri)
    : StreamingError(QStringLiteral("HttpException: %1, uri = %2").arg(message, uri))
    , _message(message)
{
}

// For 404, message() is just "playlist HTTP 404", while text() adds the prefix and the address.
HttpError::HttpError(int status, const QString &uri)
    : StreamingError(QStringLiteral("HttpException: playlist HTTP %1, uri = %2").arg(QString::number(status), uri),
                     FailureKind::HttpStatus)
    , _message(QStringLiteral("playlist HTTP %1").arg(status))
    , _status(status)
{
}

FailureKind failureKind(const std::exception_ptr &error)
{
    try {
        // The pointer must hold an exception; rethrowing is how its type becomes visible to the
        // catch clauses.
        std::rethrow_exception(error);
    } catch (const StreamingError &e) {
        return e.kind();
    } catch (...) {
        return FailureKind::Unspecified;
    }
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
        // Caught by reference, so the full type survives for the other overload's dynamic_cast.
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
