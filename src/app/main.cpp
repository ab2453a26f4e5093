// 澄舟: start-up. Nothing touches the network before the home screen starts
// its bootstrap.
#include "app/streaming_app.h"
#include "core/preferences_store.h"
#include "services/ad_service.h"
#include "services/endpoint_manager.h"
#include "services/streaming_api.h"
#include "widgets/poster_image_provider.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <clocale>

void qml_register_types_Chengzhou();

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Chengzhou"));
    QCoreApplication::setApplicationName(QStringLiteral("chengzhou"));
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("澄舟"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/logo.png")));
    // libmpv refuses to start under a locale whose decimal point is not ".".
    std::setlocale(LC_NUMERIC, "C");
    // The video item draws with OpenGL.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);

    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    QGuiApplication::setFont(font);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    PreferencesStore prefs(PreferencesStore::defaultFilePath());
    const StreamingApp::ThemeMode mode = StreamingApp::restoreThemeMode(prefs);
    EndpointManager endpoints(prefs);
    StreamingApi api(endpoints);
    StreamingApp root(prefs, &api, mode);

    qml_register_types_Chengzhou();
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("poster"), new PosterImageProvider(PosterImageProvider::diskCacheDirectory()));
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&root)}});
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Chengzhou/qml/Main.qml")));
    return app.exec();
}
