/*
 * Takes the release pages and support contact from the stored configuration when the API object is
 * set, and opens an address the screen passes in once it has parsed.
 */
#include "screens/api_upgrade_screen.h"

#include "core/web_address.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/runtime_config_service.h"
#include "services/catalogue/streaming_api.h"

#include <QDesktopServices>

void ApiUpgradeState::setApi(StreamingApi *api)
{
    // A null or repeated object changes nothing, so what was loaded stays.
    if (_api == api || !api)
        return;
    _api = api;
    const RuntimeClientConfig config = RuntimeConfigService::load(api->endpointManager().preferences());
    _pages = config.pages;
    _support = config.support;
    _loaded = true;
    emit changed();
}

QString ApiUpgradeState::versionLine(int client, int server)
{
    return QStringLiteral("当前客户端使用 API v%1，服务器使用 API v%2。").arg(client).arg(server);
}

void ApiUpgradeState::open(const QString &address)
{
    // An address that does not parse is dropped silently.
    const auto url = web::parse(address);
    if (!url)
        return;
    if (urlOpener)
        urlOpener(*url);
    else
        QDesktopServices::openUrl(*url);
}
