#include "core/preferences_store.h"
#include "core/url_opener.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <memory>

void qml_register_types_Chengzhou();

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        qml_register_types_Chengzhou();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // An empty store and an opener that opens nothing, for the screens
        // that require them.
        _prefs = std::make_unique<PreferencesStore>(_dir.filePath(QStringLiteral("preferences.json")));
        _opener.setHandler([](const QUrl &) { return true; });
        engine->rootContext()->setContextProperty(QStringLiteral("testPreferences"), _prefs.get());
        engine->rootContext()->setContextProperty(QStringLiteral("testOpener"), &_opener);
    }

private:
    QTemporaryDir _dir;
    std::unique_ptr<PreferencesStore> _prefs;
    UrlOpener _opener;
};

QUICK_TEST_MAIN_WITH_SETUP(widgets, Setup)
#include "tst_widgets.moc"
