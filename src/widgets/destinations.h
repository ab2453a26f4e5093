#pragma once

#include <QObject>
#include <QVariantList>
#include <qqmlintegration.h>

// The client's destinations, in the order of the wide rail, and the four the
// narrow bar shows (history has no place there). Every screen's rail and bar
// are drawn from these lists, and the home screen's navigation counts in
// the same order.
class Destinations : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Each {destination, icon, label}.
    Q_PROPERTY(QVariantList rail READ rail CONSTANT)
    Q_PROPERTY(QVariantList bar READ bar CONSTANT)

public:
    enum Destination { Home = 0, Categories, Search, Favorites, History, Settings };
    Q_ENUM(Destination)

    using QObject::QObject;

    static QVariantList rail();
    static QVariantList bar();
    // The bar's place of a destination; one without a place (search,
    // history) highlights home.
    static int barPosition(Destination destination);
    // The destination at a place of the bar, clamped to its ends.
    static Destination barDestination(int position);
};
