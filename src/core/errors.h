#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Failures travel as exceptions of this small family. Callers that map a
// failure to something a user sees read either the type or text(), so the
// text forms below are part of the contract and must not drift.
class StreamingError : public std::exception
{
public:
    explicit StreamingError(QString text);
    const QString &text() const noexcept { return _text; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QString _text;
    QByteArray _utf8;
};

// "Bad state: " + message
class StateError : public StreamingError
{
public:
    explicit StateError(const QString &message);
    const QString &message() const noexcept { return _message; }

private:
    QString _message;
};

// "FormatException: " + message
class FormatError : public StreamingError
{
public:
    explicit FormatError(const QString &message);
    const QString &message() const noexcept { return _message; }

private:
    QString _message;
};

// A request or operation ran past its time limit. The text always contains
// "timeout", which is how text-only mappers recognise it.
class TimeoutError : public StreamingError
{
public:
    explicit TimeoutError(qint64 limitMs);
    qint64 limitMs() const noexcept { return _limitMs; }

private:
    qint64 _limitMs;
};

// The transport failed before any answer arrived; the text is the transport's
// own ("Connection refused", "SSL handshake failed", ...).
class TransportError : public StreamingError
{
public:
    using StreamingError::StreamingError;
};

// An answer was larger than the request allowed, by its Content-Length or by
// what arrived before the transfer was ended.
class TooLargeError : public StreamingError
{
public:
    explicit TooLargeError(qint64 limitBytes);
    qint64 limitBytes() const noexcept { return _limitBytes; }

private:
    qint64 _limitBytes;
};

// A JSON value had the wrong type where a number, object or array is required.
class JsonTypeError : public StreamingError
{
public:
    explicit JsonTypeError(const QString &detail);
};

// A playlist fetch failed at the HTTP level (a status, a redirect, a scheme);
// the text names what failed and the address being requested.
class HttpError : public StreamingError
{
public:
    HttpError(const QString &message, const QString &uri);
    const QString &message() const noexcept { return _message; }

private:
    QString _message;
};

// Text form of any exception that reaches a mapper or a screen.
QString errorText(const std::exception &error);
QString errorText(const std::exception_ptr &error);
