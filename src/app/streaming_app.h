#pragma once

#include <QObject>
#include <qqmlintegration.h>

class PreferencesStore;
#include "services/catalogue/streaming_api.h"

// The application root: the theme mode, kept in the preferences store, and
// the one service client every screen reaches.
class StreamingApp : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by main")
    Q_PROPERTY(int themeMode READ themeMode NOTIFY themeModeChanged)
    Q_PROPERTY(StreamingApi *api READ api CONSTANT)
    Q_PROPERTY(bool systemDark READ systemDark CONSTANT)
public:
    enum ThemeMode { System = 0, Light = 1, Dark = 2 };
    Q_ENUM(ThemeMode)

    StreamingApp(PreferencesStore &prefs, StreamingApi *api, ThemeMode initial, QObject *parent = nullptr);

    // The start mode from "streaming.theme.mode", else the older boolean.
    static ThemeMode restoreThemeMode(const PreferencesStore &prefs);
    static QString modeText(ThemeMode mode);

    int themeMode() const { return _mode; }
    StreamingApi *api() const { return _api; }
    // Whether the desktop prefers dark colours (its window colour is dark).
    bool systemDark() const;

    Q_INVOKABLE void setThemeMode(int mode);
    Q_INVOKABLE void toggleTheme();

signals:
    void themeModeChanged();

private:
    PreferencesStore &_prefs;
    StreamingApi *_api;
    ThemeMode _mode;
};
