#pragma once

#include "core/errors.h"

#include <optional>

// The service answered with an error of its own. The text form is the message
// itself: screens that show the text show what the service said.
class ApiBusinessException : public StreamingError
{
public:
    explicit ApiBusinessException(const QString &message)
        : StreamingError(message)
        , _message(message)
    {
    }
    const QString &message() const noexcept { return _message; }

private:
    QString _message;
};

// The service speaks another protocol version than this client.
class ApiVersionMismatchException : public StreamingError
{
public:
    static constexpr int kClientApiVersion = 1;

    ApiVersionMismatchException(int clientApiVersion, qint64 serverApiVersion, std::optional<QString> serverVersion)
        : StreamingError(QStringLiteral("API 版本不兼容：当前客户端 API v%1，服务器 API v%2。请升级客户端。")
                             .arg(clientApiVersion)
                             .arg(serverApiVersion))
        , _client(clientApiVersion)
        , _server(serverApiVersion)
        , _serverVersion(std::move(serverVersion))
    {
    }
    int clientApiVersion() const noexcept { return _client; }
    qint64 serverApiVersion() const noexcept { return _server; }
    const std::optional<QString> &serverVersion() const noexcept { return _serverVersion; }

private:
    int _client;
    qint64 _server;
    std::optional<QString> _serverVersion;
};
