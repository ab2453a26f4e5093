#pragma once

#include "app/incubation_pacer.h"
#include "app/streaming_app.h"
#include "core/build_config.h"
#include "core/preferences_store.h"
#include "core/url_opener.h"
#include "services/ads/ad_service.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/library/local_library.h"
#include "services/catalogue/streaming_api.h"

#include <QQmlApplicationEngine>
#include <QString>
#include <memory>

class QQuickWindow;

// Everything the running client is made of, in start-up order: preferences,
// theme, endpoint manager, service client, library, opener, application root,
// then the window. main runs it; end-to-end tests run the same thing with their
// own folders.
class CredentialStore;
class LogFile;
class WindowPlace;

class Client
{
public:
    // Process-wide settings that must precede the first window.
    static void prepareProcess();

    // Tests give their own folders and API lists; the application takes the
    // platform's folders and the lists it was built with.
    explicit Client(const QString &preferencesFile = PreferencesStore::defaultFilePath(),
                    const QString &applicationData = {},
                    const QStringList &apiLists = BuildConfig::builtinApiLists());
    ~Client();

    // Loads the main window; false when QML failed to load.
    bool show();
    QQuickWindow *window() const;
    // The window shown, out of the taskbar if it was minimised, in front and
    // with the keyboard: a second start asked for it.
    void bringToFront();
    // The log a person can send.
    LogFile &log() { return *_log; }
    QQmlApplicationEngine &engine() { return _engine; }
    StreamingApp &app() { return *_app; }
    StreamingApi &api() { return *_api; }
    UrlOpener &opener() { return *_opener; }

private:
    std::unique_ptr<PreferencesStore> _prefs;
    std::unique_ptr<EndpointManager> _endpoints;
    std::unique_ptr<StreamingApi> _api;
    std::unique_ptr<AdService> _ads;
    std::unique_ptr<LocalLibrary> _library;
    std::unique_ptr<UrlOpener> _opener;
    std::unique_ptr<PlayerPool> _players;
    std::unique_ptr<StreamingApp> _app;
    std::unique_ptr<WindowPlace> _place;
    std::unique_ptr<LogFile> _log;
    std::unique_ptr<CredentialStore> _credentials;
    std::unique_ptr<SyncService> _sync;
    // Declared before the engine, which it must outlive.
    IncubationPacer _incubation;
    QQmlApplicationEngine _engine;
};
