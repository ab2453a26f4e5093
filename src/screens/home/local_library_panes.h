#pragma once

#include <QObject>
#include <QVariantList>
#include <qqmlintegration.h>

class LocalLibrary;

// One library pane (favourites or history) of the selected source. It follows
// the library's changes for its source, whoever makes them.
class LibraryPaneState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LocalLibrary *library READ library WRITE setLibrary NOTIFY libraryChanged REQUIRED)
    Q_PROPERTY(bool history READ history WRITE setHistory NOTIFY kindChanged)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY sourceIdChanged)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY entriesChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
public:
    using QObject::QObject;

    LocalLibrary *library() const { return _library; }
    void setLibrary(LocalLibrary *library);
    bool history() const { return _history; }
    void setHistory(bool history);
    QString sourceId() const { return _sourceId; }
    void setSourceId(const QString &id);
    QVariantList entries() const { return _entries; }
    bool loading() const { return _loading; }
    // The last failed change, in words for the user; empty when none.
    QString message() const { return _message; }

    Q_INVOKABLE void reload();
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void clear();

signals:
    void libraryChanged();
    void kindChanged();
    void sourceIdChanged();
    void entriesChanged();
    void messageChanged();

private:
    void setMessage(const QString &message);

    LocalLibrary *_library = nullptr;
    bool _history = false;
    QString _sourceId;
    QVariantList _entries;
    bool _loading = true;
    QString _message;
};
