/*
 * Gives QML one object through which it reaches the client's services and the theme. The services
 * arrive as a bundle of pointers at construction and are handed out unchanged. The theme has two
 * independent parts: the chosen mode, which QML can set, and the desktop's own preference, which
 * it can only read. Each has its own change signal.
 */
#pragma once

#include <QObject>
#include <qqmlintegration.h>

#include "core/preferences_store.h"
#include "core/url_opener.h"
#include "player/player_pool.h"
#include "services/ads/ad_service.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/library/local_library.h"
#include "services/catalogue/streaming_api.h"
#include "services/sync/sync_service.h"

// The application root: the theme mode, kept in the preferences store, and
// the services the client owns, handed to the screens one by one.
class SystemTheme;

class StreamingApp : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by main")
    Q_PROPERTY(int themeMode READ themeMode NOTIFY themeModeChanged)
    Q_PROPERTY(StreamingApi *api READ api CONSTANT)
    Q_PROPERTY(EndpointManager *endpoints READ endpoints CONSTANT)
    Q_PROPERTY(AdService *ads READ ads CONSTANT)
    Q_PROPERTY(LocalLibrary *library READ library CONSTANT)
    Q_PROPERTY(PreferencesStore *preferences READ preferences CONSTANT)
    Q_PROPERTY(UrlOpener *opener READ opener CONSTANT)
    Q_PROPERTY(PlayerPool *players READ players CONSTANT)
    Q_PROPERTY(SyncService *sync READ sync CONSTANT)
    // Where the log a person can send is written.
    Q_PROPERTY(QString logFolder READ logFolder CONSTANT)
    Q_PROPERTY(bool systemDark READ systemDark NOTIFY systemDarkChanged)
public:
    // QML passes these as plain numbers, while the store keeps the text from modeText, so saved
    // settings do not depend on the numbering.
    enum ThemeMode { System = 0, Light = 1, Dark = 2 };
    Q_ENUM(ThemeMode)

    struct Services
    {
        // These pointers are borrowed: the bundle is copied, the services are not, and they must
        // outlive this object. This one must be set, since setThemeMode uses it without a check.
        PreferencesStore *preferences = nullptr;
        EndpointManager *endpoints = nullptr;
        StreamingApi *api = nullptr;
        AdService *ads = nullptr;
        LocalLibrary *library = nullptr;
        UrlOpener *opener = nullptr;
        PlayerPool *players = nullptr;
        QString logFolder;
        SyncService *sync = nullptr;
    };

    // The initial mode is taken as given, neither saved nor signalled.
    StreamingApp(Services services, ThemeMode initial, QObject *parent = nullptr);

    // The start mode from "streaming.theme.mode", else the older boolean.
    static ThemeMode restoreThemeMode(const PreferencesStore &prefs);
    // Gives the words restoreThemeMode understands, so the two must change together.
    static QString modeText(ThemeMode mode);

    int themeMode() const { return _mode; }
    // The service properties are CONSTANT: QML gets no notice of a change, so the pointers must
    // stay as constructed.
    StreamingApi *api() const { return _services.api; }
    EndpointManager *endpoints() const { return _services.endpoints; }
    AdService *ads() const { return _services.ads; }
    LocalLibrary *library() const { return _services.library; }
    PreferencesStore *preferences() const { return _services.preferences; }
    UrlOpener *opener() const { return _services.opener; }
    PlayerPool *players() const { return _services.players; }
    QString logFolder() const { return _services.logFolder; }
    SyncService *sync() const { return _services.sync; }
    // Whether the desktop prefers dark colours, as it says now.
    bool systemDark() const;

    Q_INVOKABLE void setThemeMode(int mode);
    Q_INVOKABLE void toggleTheme();

signals:
    void themeModeChanged();
    // Passed on from SystemTheme whatever the mode is; the mode itself does not change.
    void systemDarkChanged();

private:
    Services _services;
    ThemeMode _mode;
    // A child of this object, deleted with it.
    SystemTheme *_system;
};
