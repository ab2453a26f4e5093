#include "screens/home/navigation_state.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

int NavigationState::narrowBarIndexOf(Destination destination)
{
    switch (destination) {
    case Categories: return 1;
    case Favorites: return 2;
    case Settings: return 3;
    case Home:
    case Search:
    case History: break;
    }
    return 0;
}

NavigationState::Destination NavigationState::narrowDestination(int position)
{
    static constexpr Destination map[] = {Home, Categories, Favorites, Settings};
    return map[std::clamp(position, 0, 3)];
}

NavigationState::Destination NavigationState::clamped(int index)
{
    return Destination(std::clamp(index, int(Home), int(Settings)));
}

void NavigationState::show(Destination destination)
{
    if (destination == _destination)
        return;
    _destination = destination;
    emit destinationChanged();
}

void NavigationState::selectWide(int position)
{
    const Destination destination = clamped(position);
    if (destination == Search) {
        emit searchWanted();
    } else if (destination == Settings) {
        show(Settings);
        emit settingsOpened();
    } else {
        show(destination);
    }
}

void NavigationState::selectNarrow(int position)
{
    const Destination destination = narrowDestination(position);
    show(destination);
    if (destination == Settings)
        emit settingsOpened();
}

void NavigationState::globalNavigate(int index)
{
    emit popToRootRequested();
    const Destination destination = clamped(index);
    if (destination == Search) {
        // The search screen goes on top only after the pops are done.
        QPointer<NavigationState> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                emit self->searchWanted();
        });
        return;
    }
    show(destination);
}
