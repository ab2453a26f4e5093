#pragma once

#include "screens/home/library_follower.h"

#include <QVariantList>
#include <qqmlintegration.h>

class PreferencesStore;

// "继续观看": the episodes of the selected source's history that still have a
// place kept, newest first, at most ten, each with its episode's name and how
// far into it the place is.
class ContinueWatching : public LibraryFollower
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PreferencesStore *preferences READ preferences WRITE setPreferences NOTIFY preferencesChanged REQUIRED)
    // {video, episode, name, image, episodeName, progress (0 .. 1, or -1 when
    // the length is unknown)}
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)

public:
    static constexpr int kMaxEntries = 10;

    using LibraryFollower::LibraryFollower;

    PreferencesStore *preferences() const { return _prefs; }
    void setPreferences(PreferencesStore *prefs);
    QVariantList entries() const { return _entries; }

    void reload() override;

signals:
    void preferencesChanged();
    void entriesChanged();

private:
    PreferencesStore *_prefs = nullptr;
    QVariantList _entries;
};
