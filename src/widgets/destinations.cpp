/*
 * Builds the navigation entries of a wide rail and a narrow bar from one table of icons and
 * labels. The bar lists only destination values and looks their entries up in the rail's table, so
 * a destination looks alike in both. The remaining functions convert between a destination and its
 * place on the bar.
 */
#include "widgets/destinations.h"

#include <QVariantMap>
#include <algorithm>
#include <array>

namespace {

struct Place
{
    Destinations::Destination destination;
    const char *icon;
    const char16_t *label;
};

// The order must follow the Destination enum, because bar() uses a destination's value as an index
// here: Favorites is 3 and has to find the fourth row.
constexpr std::array<Place, 6> kRail{{
    {Destinations::Home, "home", u"首页"},
    {Destinations::Categories, "category", u"分类"},
    {Destinations::Search, "search", u"搜索"},
    {Destinations::Favorites, "favorite", u"收藏"},
    {Destinations::History, "history", u"历史"},
    {Destinations::Settings, "settings", u"设置"},
}};
constexpr std::array<Destinations::Destination, 4> kBar{Destinations::Home, Destinations::Categories,
                                                        Destinations::Favorites, Destinations::Settings};

QVariantMap item(const Place &place)
{
    return {{QStringLiteral("destination"), int(place.destination)},
            {QStringLiteral("icon"), QString::fromLatin1(place.icon)},
            {QStringLiteral("label"), QString::fromUtf16(place.label)}};
}

} // namespace

QVariantList Destinations::rail()
{
    QVariantList out;
    for (const Place &place : kRail)
        out << item(place);
    return out;
}

QVariantList Destinations::bar()
{
    QVariantList out;
    for (Destination d : kBar)
        out << item(kRail[d]);
    return out;
}

int Destinations::barPosition(Destination destination)
{
    // The bar has no room for the history: it is the second tab of the
    // library page that "收藏" opens.
    if (destination == History)
        destination = Favorites;
    // Favorites, and so History, gives 2; Search is not in kBar and gives 0.
    const auto at = std::find(kBar.cbegin(), kBar.cend(), destination);
    return at == kBar.cend() ? 0 : int(at - kBar.cbegin());
}

Destinations::Destination Destinations::barDestination(int position)
{
    // Position -1 gives Home and 9 gives Settings.
    return kBar[std::clamp(position, 0, int(kBar.size()) - 1)];
}
