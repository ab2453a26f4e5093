#pragma once

#include <QList>
#include <QObject>
#include <QVariantList>
#include <qqmlintegration.h>

// The arithmetic that screens depend on: column counts, cell sizes, window
// classes, page windows and where advertisements go in a grid. Pure functions,
// so that they are tested at their boundaries; a QML singleton exposes them.
namespace layout {

constexpr double kGridSpacing = 12;

int adaptiveColumns(double width);
double cellWidth(double width, int columns, double spacing = kGridSpacing);
// 16:9 poster plus the text band.
double adaptiveCellHeight(double cellWidth, double textBand = 68);
int portraitColumns(double width, double maxCell = 210, double spacing = kGridSpacing);
// The sources whose posters stand upright: their grids are portrait and take
// no poster advertisements.
bool isPortraitSource(const QString &sourceId);

bool isWide(double width);            // rail instead of bottom bar
bool searchExpandsAt(double width);   // the search box widens on focus
bool panelAsDialog(double width);     // dialog instead of bottom sheet
bool settingsWide(double width);      // three tile columns

int paginationWindow(double width);
QList<int> pages(int page, int pageCount, int window);

// Grid cells for n items with the given poster advertisements mixed in: each
// cell is an item index (>= 0) or an advertisement index encoded as -1 - i.
QList<int> mixPosterAds(int itemCount, int columns, int adCount);

} // namespace layout

class Metrics : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE int adaptiveColumns(double width) const { return layout::adaptiveColumns(width); }
    Q_INVOKABLE double cellWidth(double width, int columns, double spacing = layout::kGridSpacing) const
    {
        return layout::cellWidth(width, columns, spacing);
    }
    Q_INVOKABLE double adaptiveCellHeight(double cellWidth, double textBand = 68) const
    {
        return layout::adaptiveCellHeight(cellWidth, textBand);
    }
    Q_INVOKABLE int portraitColumns(double width) const { return layout::portraitColumns(width); }
    Q_INVOKABLE bool isWide(double width) const { return layout::isWide(width); }
    Q_INVOKABLE bool panelAsDialog(double width) const { return layout::panelAsDialog(width); }
    Q_INVOKABLE bool settingsWide(double width) const { return layout::settingsWide(width); }
    Q_INVOKABLE int paginationWindow(double width) const { return layout::paginationWindow(width); }
    Q_INVOKABLE QVariantList pages(int page, int pageCount, int window) const;
};
