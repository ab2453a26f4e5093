#pragma once

#include "models/video.h"

#include <QObject>
#include <QVariantMap>
#include <qqmlintegration.h>

// Where the home screen is: its destination, how the wide rail and the narrow
// bar show it, and the requests to push or pop screens above it.
class NavigationState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the home screen")
    Q_PROPERTY(Destination destination READ destination NOTIFY destinationChanged)
    Q_PROPERTY(int narrowBarIndex READ narrowBarIndex NOTIFY destinationChanged)
public:
    // In the order of the wide rail.
    enum Destination { Home = 0, Categories, Search, Favorites, History, Settings };
    Q_ENUM(Destination)

    using QObject::QObject;

    Destination destination() const { return _destination; }
    int narrowBarIndex() const { return narrowBarIndexOf(_destination); }

    // The narrow bar has four places: home, categories, favourites, settings.
    // History has none there and highlights home.
    static int narrowBarIndexOf(Destination destination);
    static Destination narrowDestination(int position);
    static Destination clamped(int index);

    // Shows a destination body. Search has no body of its own: it opens the
    // search screen instead, so it is never stored by a click.
    void show(Destination destination);

    Q_INVOKABLE void selectWide(int position);
    Q_INVOKABLE void selectNarrow(int position);
    // From a screen above the home screen: back to a destination.
    Q_INVOKABLE void globalNavigate(int index);

    // Requests to the window's screen stack.
    void pushDetail(const VideoSummary &video, int initialEpisode) { emit detailRequested(video, initialEpisode); }
    void pushSearch(const QString &keyword) { emit searchRequested(keyword); }

signals:
    void destinationChanged();
    // The search destination was chosen: the home screen decides whether the
    // search screen may open now.
    void searchWanted();
    // The settings destination was chosen by a click (not by a return).
    void settingsOpened();
    void detailRequested(const VideoSummary &video, int initialEpisode);
    void searchRequested(const QString &keyword);
    void popToRootRequested();

private:
    Destination _destination = Home;
};
