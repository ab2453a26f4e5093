/*
 * Turns clicks on the rail and bar, and returns from other screens, into a stored destination or a
 * request signal. Positions become destinations first, then show() stores the result and announces
 * real changes. Search on the wide rail is passed on as a signal and leaves the stored destination
 * alone.
 */
#include "screens/home/navigation_state.h"

#include "widgets/destinations.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

// The home screen counts its destinations as the rail and bar draw them.
static_assert(int(NavigationState::Home) == int(Destinations::Home)
              && int(NavigationState::Categories) == int(Destinations::Categories)
              && int(NavigationState::Search) == int(Destinations::Search)
              && int(NavigationState::Favorites) == int(Destinations::Favorites)
              && int(NavigationState::History) == int(Destinations::History)
              && int(NavigationState::Settings) == int(Destinations::Settings));

int NavigationState::narrowBarIndexOf(Destination destination)
{
    return Destinations::barPosition(Destinations::Destination(destination));
}

NavigationState::Destination NavigationState::narrowDestination(int position)
{
    return Destination(Destinations::barDestination(position));
}

NavigationState::Destination NavigationState::clamped(int index)
{
    // Out-of-range numbers land on the nearest end: -1 becomes Home and 9 becomes Settings.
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
        // Signalled even when Settings is already shown, where show() does nothing, so a repeated
        // click is still heard.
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
        // A zero timer fires on a later turn of the event loop, after the handlers called directly
        // by the pop request have returned.
        QTimer::singleShot(0, this, [self] {
            if (self)
                emit self->searchWanted();
        });
        return;
    }
    show(destination);
}
