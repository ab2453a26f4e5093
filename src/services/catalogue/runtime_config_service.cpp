/*
 * Moves the support address and release pages between the service's JSON and the preferences
 * store. save() writes each of the two only when something is left after trimming, and load()
 * reads them back, using the default page only when no page list is stored.
 */
#include "services/catalogue/runtime_config_service.h"

#include "core/build_config.h"
#include "core/json_value.h"
#include "core/preferences_store.h"

RuntimeClientConfig RuntimeConfigService::load(const PreferencesStore &prefs, const QString &defaultReleasePage)
{
    RuntimeClientConfig config;
    config.support = prefs.getString(prefkeys::runtimeSupport).value_or(QString()).trimmed();
    if (const auto pages = prefs.getStringList(prefkeys::runtimePages))
        config.pages = *pages;
    else if (!defaultReleasePage.trimmed().isEmpty())
        config.pages = {defaultReleasePage.trimmed()};
    return config;
}

RuntimeClientConfig RuntimeConfigService::load(const PreferencesStore &prefs)
{
    return load(prefs, BuildConfig::defaultReleasePage());
}

void RuntimeConfigService::save(PreferencesStore &prefs, const QJsonObject &data)
{
    const QString support = json::text(data, QStringLiteral("support")).trimmed();
    QStringList pages;
    for (const QJsonValue &item : json::arrayOrEmpty(data, QStringLiteral("pages"))) {
        const QString page = json::textOf(item).trimmed();
        // Keeps the order of the answer and drops blanks and repeats after trimming: "a", " a "
        // and "" leave just "a".
        if (!page.isEmpty() && !pages.contains(page))
            pages << page;
    }
    if (!support.isEmpty())
        prefs.setString(prefkeys::runtimeSupport, support);
    if (!pages.isEmpty())
        prefs.setStringList(prefkeys::runtimePages, pages);
}
