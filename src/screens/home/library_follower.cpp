/*
 * Rereads the view's data when the library, the source or the library's content for that source
 * changes, holding back while QML is still setting properties.
 */
#include "screens/home/library_follower.h"

#include "services/library/local_library.h"

void LibraryFollower::setLibrary(LocalLibrary *library)
{
    if (_library == library)
        return;
    // Without this, changes in the old library would still trigger reloads.
    if (_library)
        disconnect(_library, nullptr, this, nullptr);
    _library = library;
    if (_library) {
        connect(_library, &LocalLibrary::changed, this, [this](const QString &sourceId) {
            if (sourceId == _sourceId)
                reload();
        });
    }
    emit libraryChanged();
    settingsChanged();
}

void LibraryFollower::setSourceId(const QString &id)
{
    if (_sourceId == id)
        return;
    _sourceId = id;
    emit sourceIdChanged();
    settingsChanged();
}

void LibraryFollower::componentComplete()
{
    _building = false;
    reload();
}

void LibraryFollower::settingsChanged()
{
    if (!_building)
        reload();
}
