#include "services/ad_service.h"

AdService::AdService(ConfigFetcher config, EndpointManager &endpointManager, QObject *parent)
    : QObject(parent)
    , _config(std::move(config))
    , _endpointManager(endpointManager)
{
}
