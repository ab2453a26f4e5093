#include "core/preferences_store.h"
#include "core/url_opener.h"
#include "fake_server.h"
#include "services/catalogue/runtime_config_service.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <memory>

void qml_register_types_Chengzhou();

// An image address on loopback that counts who asks for it: catalogue text
// carrying it must never make a view fetch it.
class MarkupProbe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString image READ image CONSTANT)
public:
    MarkupProbe() { _server.on("/x.png", FakeReply::raw("not a picture", "image/png")); }
    QString image() const { return _server.url("/x.png"); }
    Q_INVOKABLE int hits() const { return _server.count("/x.png"); }

private:
    FakeServer _server;
};

// Deletes at once, where destroy() would wait for the next turn.
class Reaper : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void deleteNow(QObject *object) { delete object; }
};

// A store holding a support address and a release page, and an opener
// that writes down what it was asked to open.
class Configured : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PreferencesStore *preferences READ preferences CONSTANT)
    Q_PROPERTY(UrlOpener *opener READ opener CONSTANT)
public:
    Configured()
        : _prefs(_dir.filePath(QStringLiteral("preferences.json")))
    {
        RuntimeConfigService::save(_prefs, QJsonObject{{"support", "https://help.example/"},
                                                       {"pages", QJsonArray{"https://release.example/"}}});
        _opener.setHandler([this](const QUrl &url) {
            _opened << url.toString();
            return true;
        });
    }
    PreferencesStore *preferences() { return &_prefs; }
    UrlOpener *opener() { return &_opener; }
    Q_INVOKABLE QStringList opened() const { return _opened; }

private:
    QTemporaryDir _dir;
    PreferencesStore _prefs;
    UrlOpener _opener;
    QStringList _opened;
};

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
        engine->rootContext()->setContextProperty(QStringLiteral("markupProbe"), &_probe);
        engine->rootContext()->setContextProperty(QStringLiteral("testReaper"), &_reaper);
        engine->rootContext()->setContextProperty(QStringLiteral("testConfigured"), &_configured);
    }

private:
    MarkupProbe _probe;
    Reaper _reaper;
    Configured _configured;
    QTemporaryDir _dir;
    std::unique_ptr<PreferencesStore> _prefs;
    UrlOpener _opener;
};

QUICK_TEST_MAIN_WITH_SETUP(widgets, Setup)
#include "tst_widgets.moc"
