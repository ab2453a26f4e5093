#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class PreferencesStore;

struct RuntimeClientConfig
{
    QString support;  // trimmed, may be empty
    QStringList pages; // release pages, most important first
};

namespace prefkeys {
inline const QString runtimeSupport = QStringLiteral("streaming.runtime.support.v1");
inline const QString runtimePages = QStringLiteral("streaming.runtime.pages.v1");
} // namespace prefkeys

// Keeps the support address and release pages that the service announces, so
// they are there after a restart even when the service is not.
class RuntimeConfigService
{
public:
    static RuntimeClientConfig load(const PreferencesStore &prefs, const QString &defaultReleasePage);
    static RuntimeClientConfig load(const PreferencesStore &prefs);
    // Empty values never erase what is stored. "pages" that is present but not
    // an array throws JsonTypeError.
    static void save(PreferencesStore &prefs, const QJsonObject &data);
};
