/*
 * Holds what a library pane shows together with the api, mode and source it is read from, for QML
 * to bind to. The properties share one change signal, since a single reload can replace the
 * entries and end loading at once.
 */
#pragma once

#include <QObject>
#include <QVariantList>
#include <qqmlintegration.h>

#include "services/catalogue/streaming_api.h"

// One library pane (favourites or history) of the selected source.
class LibraryPaneState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(StreamingApi *api READ api WRITE setApi NOTIFY changed)
    Q_PROPERTY(bool history READ history WRITE setHistory NOTIFY changed)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
public:
    using QObject::QObject;

    StreamingApi *api() const { return _api; }
    void setApi(StreamingApi *api);
    bool history() const { return _history; }
    void setHistory(bool history);
    QString sourceId() const { return _sourceId; }
    void setSourceId(const QString &id);
    QVariantList entries() const { return _entries; }
    bool loading() const { return _loading; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void clear();

signals:
    void changed();

private:
    // Not owned: the pane never deletes it, so it has to outlive its use here.
    StreamingApi *_api = nullptr;
    bool _history = false;
    QString _sourceId;
    QVariantList _entries;
    // True until the first reload() that has an api; later reloads do not raise it again.
    bool _loading = true;
};
