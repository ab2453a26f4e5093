/*
 * Offers stored configuration values to QML as read-only properties beside two required inputs,
 * the preferences store and the opener. Setting the store fills in the values; one shared signal,
 * changed(), serves both inputs and all the values.
 */
#pragma once

#include <QObject>
#include <QStringList>
#include <qqmlintegration.h>

class PreferencesStore;
class UrlOpener;

// What the upgrade screen offers: the release page and the support contact
// from the stored runtime configuration.
class ApiUpgradeState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PreferencesStore *preferences READ preferences WRITE setPreferences NOTIFY changed REQUIRED)
    Q_PROPERTY(UrlOpener *opener READ opener WRITE setOpener NOTIFY changed REQUIRED)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString releasePage READ releasePage NOTIFY changed)
    Q_PROPERTY(QString support READ support NOTIFY changed)
public:
    using QObject::QObject;

    PreferencesStore *preferences() const { return _prefs; }
    void setPreferences(PreferencesStore *prefs);
    UrlOpener *opener() const { return _opener; }
    void setOpener(UrlOpener *opener);
    bool loaded() const { return _loaded; }
    // value(0) gives an empty string when the list is empty, so this can be read before anything
    // is loaded.
    QString releasePage() const { return _pages.value(0); }
    QString support() const { return _support; }

    Q_INVOKABLE static QString versionLine(int client, int server);
    Q_INVOKABLE void open(const QString &address);

signals:
    void changed();

private:
    // Neither object is deleted here; both must outlive their use through this class.
    PreferencesStore *_prefs = nullptr;
    UrlOpener *_opener = nullptr;
    bool _loaded = false;
    QStringList _pages;
    QString _support;
};
