/*
 * Gives the upgrade screen its values through properties that share one change signal, as setApi()
 * fills them together.
 */
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <qqmlintegration.h>

#include "services/catalogue/streaming_api.h"

// What the upgrade screen offers: the release page and the support contact
// from the stored runtime configuration.
class ApiUpgradeState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(StreamingApi *api READ api WRITE setApi NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString releasePage READ releasePage NOTIFY changed)
    Q_PROPERTY(QString support READ support NOTIFY changed)
public:
    using QObject::QObject;

    StreamingApi *api() const { return _api; }
    void setApi(StreamingApi *api);
    bool loaded() const { return _loaded; }
    // Only the first stored page is offered; with an empty list value(0) gives an empty string.
    QString releasePage() const { return _pages.value(0); }
    QString support() const { return _support; }

    Q_INVOKABLE static QString versionLine(int client, int server);
    Q_INVOKABLE void open(const QString &address);

    // When set, it receives the parsed address instead of QDesktopServices, so the caller decides
    // how a page opens.
    std::function<void(const QUrl &)> urlOpener;

signals:
    void changed();

private:
    StreamingApi *_api = nullptr;
    bool _loaded = false;
    QStringList _pages;
    QString _support;
};
