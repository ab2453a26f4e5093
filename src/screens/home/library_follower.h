#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <qqmlintegration.h>

class LocalLibrary;

// What a home-screen view shows of one source's library (a pane, the row of
// unfinished episodes), kept up to date with the library's changes for that
// source, whoever makes them. Built from QML, it reads once all its
// properties are set, not once per property.
class LibraryFollower : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_PROPERTY(LocalLibrary *library READ library WRITE setLibrary NOTIFY libraryChanged REQUIRED)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY sourceIdChanged)

public:
    using QObject::QObject;

    LocalLibrary *library() const { return _library; }
    void setLibrary(LocalLibrary *library);
    QString sourceId() const { return _sourceId; }
    void setSourceId(const QString &id);

    // Reads what the view shows again.
    Q_INVOKABLE virtual void reload() = 0;

    void classBegin() override { _building = true; }
    void componentComplete() override;

signals:
    void libraryChanged();
    void sourceIdChanged();

protected:
    // A setting changed: read again, unless QML is still setting the others.
    void settingsChanged();

private:
    LocalLibrary *_library = nullptr;
    QString _sourceId;
    bool _building = false;
};
