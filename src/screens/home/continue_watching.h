#pragma once

#include <QObject>
#include <QVariantList>
#include <qqmlintegration.h>

class LocalLibrary;
class PreferencesStore;

// "继续观看": the episodes of the selected source's history that still have a
// place kept, newest first, at most ten, each with its episode's name and how
// far into it the place is. It follows the library's changes for its source.
class ContinueWatching : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LocalLibrary *library READ library WRITE setLibrary NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(PreferencesStore *preferences READ preferences WRITE setPreferences NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY sourceIdChanged)
    // {video, episode, name, image, episodeName, progress (0 .. 1, or -1 when
    // the length is unknown)}
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)

public:
    static constexpr int kMaxEntries = 10;

    using QObject::QObject;

    LocalLibrary *library() const { return _library; }
    void setLibrary(LocalLibrary *library);
    PreferencesStore *preferences() const { return _prefs; }
    void setPreferences(PreferencesStore *prefs);
    QString sourceId() const { return _sourceId; }
    void setSourceId(const QString &id);
    QVariantList entries() const { return _entries; }

    Q_INVOKABLE void reload();

signals:
    void servicesChanged();
    void sourceIdChanged();
    void entriesChanged();

private:
    LocalLibrary *_library = nullptr;
    PreferencesStore *_prefs = nullptr;
    QString _sourceId;
    QVariantList _entries;
};
