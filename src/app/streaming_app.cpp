/*
 * Keeps the theme choice in step with the preferences store and relays the desktop's dark setting
 * beside it. Reading is static and needs no object; changes go through setThemeMode, which signals
 * before it saves.
 */
#include "app/streaming_app.h"

#include "app/system_theme.h"
#include "core/preferences_store.h"

namespace {
const QString kModeKey = QStringLiteral("streaming.theme.mode");
const QString kLegacyDarkKey = QStringLiteral("streaming.theme.dark");
} // namespace

StreamingApp::StreamingApp(Services services, ThemeMode initial, QObject *parent)
    : QObject(parent)
    , _services(services)
    , _mode(initial)
    , _system(new SystemTheme(this))
{
    connect(_system, &SystemTheme::darkChanged, this, &StreamingApp::systemDarkChanged);
}

StreamingApp::ThemeMode StreamingApp::restoreThemeMode(const PreferencesStore &prefs)
{
    const QString text = prefs.getString(kModeKey).value_or(QString());
    if (text == QLatin1String("dark"))
        return Dark;
    if (text == QLatin1String("light"))
        return Light;
    if (text == QLatin1String("system"))
        return System;
    // A missing or unknown text ends here: true gives Dark, false gives Light, and no boolean
    // gives System.
    const auto dark = prefs.getBool(kLegacyDarkKey);
    if (!dark)
        return System;
    return *dark ? Dark : Light;
}

QString StreamingApp::modeText(ThemeMode mode)
{
    switch (mode) {
    case Dark: return QStringLiteral("dark");
    case Light: return QStringLiteral("light");
    case System: break;
    }
    return QStringLiteral("system");
}

void StreamingApp::setThemeMode(int mode)
{
    // Any number but 1 and 2 becomes System, so 7 is stored as "system".
    const ThemeMode next = mode == Dark ? Dark : mode == Light ? Light : System;
    // The interface switches at once; the store follows.
    if (next != _mode) {
        _mode = next;
        emit themeModeChanged();
    }
    // Written even when the mode is unchanged, which puts a mode taken from the older boolean
    // under the newer key.
    try {
        _services.preferences->setString(kModeKey, modeText(next));
    } catch (...) {
        // The mode still applies for this run.
    }
}

void StreamingApp::toggleTheme()
{
    // From System this goes to Dark, even on a dark desktop.
    setThemeMode(_mode == Dark ? Light : Dark);
}

bool StreamingApp::systemDark() const
{
    return _system->dark();
}
