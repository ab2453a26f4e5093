/*
 * Loads release pages and support contact whenever a different preferences store is set, and
 * passes addresses on to the opener.
 */
#include "screens/upgrade/api_upgrade_state.h"

#include "core/url_opener.h"
#include "services/catalogue/runtime_config_service.h"

void ApiUpgradeState::setPreferences(PreferencesStore *prefs)
{
    // Null is ignored, so loaded values are never cleared, and setting the same store again does
    // not reload them.
    if (_prefs == prefs || !prefs)
        return;
    _prefs = prefs;
    const RuntimeClientConfig config = RuntimeConfigService::load(*prefs);
    _pages = config.pages;
    _support = config.support;
    _loaded = true;
    emit changed();
}

void ApiUpgradeState::setOpener(UrlOpener *opener)
{
    if (_opener == opener)
        return;
    _opener = opener;
    emit changed();
}

QString ApiUpgradeState::versionLine(int client, int server)
{
    return QStringLiteral("当前客户端使用 API v%1，服务器使用 API v%2。").arg(client).arg(server);
}

void ApiUpgradeState::open(const QString &address)
{
    if (_opener)
        _opener->open(address);
}
