#include "app/client.h"

#include "app/long_frame_guard.h"
#include "app/window_place.h"

#include "core/memory_use.h"
#include "core/timing.h"
#include "services/ads/ad_service.h"
#include "services/hls/hls_prepare_service.h"
#include "services/playback/log_file.h"
#include "services/playback/playback_log.h"
#include "services/sync/credential_store.h"
#include "widgets/poster_image_provider.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QLocale>
#include <clocale>

void qml_register_types_Chengzhou();

void Client::prepareProcess()
{
    memory_use::limitHeaps();
    // libmpv refuses to start under a locale whose decimal point is not ".".
    std::setlocale(LC_NUMERIC, "C");
    // One declared locale for whatever Qt formats; the interface's texts are
    // Chinese as written.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The video item draws with OpenGL.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // The platform's own glyphs, hinted as every other desktop program's: a
    // Chinese interface at 12-16 pixels reads better that way, and the first
    // frame need not compute distance fields for hundreds of CJK glyphs.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    // Explicitly Simplified Chinese: otherwise shared characters may take
    // Japanese glyph forms.
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    static bool registered = false;
    if (!registered) {
        qml_register_types_Chengzhou();
        registered = true;
    }
}

Client::Client(const QString &preferencesFile, const QString &applicationData, const QStringList &apiLists)
    : _prefs(std::make_unique<PreferencesStore>(preferencesFile))
    , _log(std::make_unique<LogFile>(LogFile::defaultDirectory(applicationData)))
{
    // Every playback log line goes to the log file as well.
    LogFile *log = _log.get();
    PlaybackLog::setCopy([log](const QString &line) { log->write(line); });
    const StreamingApp::ThemeMode mode = StreamingApp::restoreThemeMode(*_prefs);
    _endpoints = std::make_unique<EndpointManager>(*_prefs, timing::systemClock(), apiLists);
    _api = std::make_unique<StreamingApi>(*_endpoints);
    StreamingApi *api = _api.get();
    _ads = std::make_unique<AdService>([api]() { return api->config(); }, *_endpoints);
    if (!applicationData.isEmpty())
        _ads->setDataDirectory(applicationData);
    _library = std::make_unique<LocalLibrary>(*_prefs);
    _opener = std::make_unique<UrlOpener>();
    _ads->setOpener(_opener.get());
    _credentials = std::make_unique<CredentialStore>(QStringLiteral("chengzhou"));
    EndpointManager *endpoints = _endpoints.get();
    const auto sourceIds = [endpoints] {
        QStringList ids;
        for (const StreamingSource &source : endpoints->sources())
            ids << source.id;
        return ids;
    };
    _sync = std::make_unique<SyncService>(*_prefs, _library.get(), _credentials.get(), sourceIds);
    _players = std::make_unique<PlayerPool>();
    // After the first playback a started libmpv core waits for the next
    // detail screen, so that a click opens the episode without creating one.
    _players->keepSpare(timing::scaled(timing::playerSpareDelay));
    _app = std::make_unique<StreamingApp>(StreamingApp::Services{_prefs.get(), _endpoints.get(), _api.get(), _ads.get(),
                                                                 _library.get(), _opener.get(),
                                                                 _players.get(), _log->directory(), _sync.get()},
                                          mode);
    _place = std::make_unique<WindowPlace>(*_prefs);
}

Client::~Client()
{
    _place->save();
    PlaybackLog::setCopy({});
    // A page still being built is finished and dropped, not left half-made
    // when the window goes.
    if (QQuickWindow *w = window()) {
        QMetaObject::invokeMethod(w, "cancelPendingDetail");
        _incubation.finishAll();
    }
    // Windows and their state objects go before the services they use.
    const auto roots = _engine.rootObjects();
    for (QObject *root : roots)
        delete root;
}

bool Client::show()
{
    _engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    _engine.setIncubationController(&_incubation);
    _engine.addImageProvider(QStringLiteral("poster"), new PosterImageProvider(PosterImageProvider::diskCacheDirectory()));
    // The window comes back where it was, on a screen that is still there.
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    QVariantMap initial = _place->initialProperties(screens);
    initial.insert(QStringLiteral("app"), QVariant::fromValue(_app.get()));
    _engine.setInitialProperties(initial);
    // The sources and a working node are found while the window is built;
    // the home screen's start-up then takes over what they found.
    _endpoints->beginStartUp();
    _engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Chengzhou/app/Main.qml")));
    // What an earlier run left behind when it did not end well, once the
    // start-up is over.
    QTimer::singleShot(timing::scaled(timing::stalePlaylistCheckDelay), &_engine, [] {
        HlsPrepareService::removeStalePlaylists({}, timing::stalePlaylistAge.count(), timing::systemNowMs());
    });
    _place->follow(window());
    // The window answers while its render thread draws a long frame.
    if (QQuickWindow *w = window())
        new LongFrameGuard(w);
    // The library is synced once the window is up, never before it.
    _sync->start();
    return window() != nullptr;
}

void Client::bringToFront()
{
    QQuickWindow *w = window();
    if (!w)
        return;
    w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
    w->requestActivate();
}

QQuickWindow *Client::window() const
{
    const auto roots = _engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}
