#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// What went wrong, named where the failure is raised. Callers that turn a
// failure into a code a user sees read this, not our own texts, so that a
// reworded message cannot change the code; texts are matched only where they
// are a third party's (a transport's, a server's, the player's).
enum class FailureKind {
    Unspecified,
    NoSourceSelected,
    // The source is not in the table or has no nodes.
    NoApiNodes,
    // None of the source's nodes answers.
    NodesUnavailable,
    NoApiListConfigured,
    ApiListsUnavailable,
    Timeout,
    // The transport failed before any answer; the text is the transport's.
    Transport,
    // An answer with a status that is not a success.
    HttpStatus,
    // Work given up because its owner went away (a screen closed).
    Cancelled,
};

// Failures travel as exceptions of this small family. Callers that map a
// failure to something a user sees read the kind or the type, and text()
// only where a third party wrote it; the text forms below are still what the
// log shows and must not drift.
class StreamingError : public std::exception
{
public:
    explicit StreamingError(QString text, FailureKind kind = FailureKind::Unspecified);
    const QString &text() const noexcept { return _text; }
    FailureKind kind() const noexcept { return _kind; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QString _text;
    QByteArray _utf8;
    FailureKind _kind;
};

// "Bad state: " + message
class StateError : public StreamingError
{
public:
    explicit StateError(const QString &message, FailureKind kind = FailureKind::Unspecified);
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
    // networkError: the transport's own code (a QNetworkReply::NetworkError),
    // 0 when it gave none.
    explicit TransportError(const QString &text, int networkError = 0)
        : StreamingError(text, FailureKind::Transport)
        , _networkError(networkError)
    {
    }
    int networkError() const noexcept { return _networkError; }

private:
    int _networkError;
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
    // A status that is not a success; its kind is HttpStatus.
    HttpError(int status, const QString &uri);
    const QString &message() const noexcept { return _message; }
    // The status of the answer, 0 when the failure was not one.
    int status() const noexcept { return _status; }

private:
    QString _message;
    int _status = 0;
};

// The kind of any failure; Unspecified for exceptions outside this family.
FailureKind failureKind(const std::exception_ptr &error);

// Text form of any exception that reaches a mapper or a screen.
QString errorText(const std::exception &error);
QString errorText(const std::exception_ptr &error);
