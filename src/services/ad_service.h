#pragma once

#include <QJsonObject>
#include <QObject>
#include <functional>
#include <qcorotask.h>

class EndpointManager;

// The advertisement pack service. It receives the catalogue's configuration
// operation (where the pack's token and addresses come from) and the endpoint
// manager (whose selected source keys the token cache).
class AdService : public QObject
{
    Q_OBJECT
public:
    using ConfigFetcher = std::function<QCoro::Task<QJsonObject>()>;

    AdService(ConfigFetcher config, EndpointManager &endpointManager, QObject *parent = nullptr);

private:
    ConfigFetcher _config;
    EndpointManager &_endpointManager;
};
