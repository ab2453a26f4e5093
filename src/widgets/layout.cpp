/*
 * Turns widths into column counts, cell sizes and layout choices, and works out which page numbers
 * and grid cells to show. A width equal to a limit already belongs to the larger class, so 900 is
 * wide. Nothing here keeps state, and Metrics::pages() only repacks the list for QML.
 */
#include "widgets/layout.h"

#include <algorithm>
#include <cmath>

namespace layout {

bool isPortraitSource(const QString &sourceId)
{
    return sourceId == QLatin1String("videov") || sourceId == QLatin1String("videow");
}

int adaptiveColumns(double w)
{
    if (w >= 1500)
        return 6;
    if (w >= 1180)
        return 5;
    if (w >= 900)
        return 4;
    if (w >= 620)
        return 3;
    return 2;
}

double cellWidth(double w, int n, double spacing)
{
    n = std::max(1, n);
    // Four columns in 1000 with spacing 12 leave (1000 - 36) / 4 = 241; a width smaller than the
    // gaps gives 0 instead of a negative size.
    return std::max(0.0, (w - (n - 1) * spacing) / n);
}

double adaptiveCellHeight(double cw, double textBand)
{
    return cw * 9.0 / 16.0 + textBand;
}

int portraitColumns(double w, double maxCell, double spacing)
{
    return std::max(1, static_cast<int>(std::ceil(w / (maxCell + spacing))));
}

bool isWide(double w) { return w >= 900; }
bool searchExpandsAt(double w) { return w >= 760; }
bool panelAsDialog(double w) { return w >= 700; }
bool settingsWide(double w) { return w >= 760; }

int paginationWindow(double w)
{
    if (w < 420)
        return 3;
    if (w < 680)
        return 5;
    if (w < 980)
        return 7;
    return 10;
}

QList<int> pages(int page, int pageCount, int window)
{
    const int c = std::max(pageCount, 1);
    const int cur = std::clamp(page, 1, c);
    const int w = std::min(window, c);
    int start = std::max(1, cur - w / 2);
    int end = start + w - 1;
    // Near the end the window slides back to keep its length: page 9 of 10 with window 5 starts as
    // 7 to 11 and becomes 6 to 10.
    if (end > c) {
        end = c;
        start = std::max(1, c - w + 1);
    }
    QList<int> out;
    for (int i = start; i <= end; ++i)
        out << i;
    return out;
}

QList<int> mixPosterAds(int n, int columns, int adCount)
{
    QList<int> cells;
    if (adCount <= 0 || n <= 0) {
        for (int i = 0; i < n; ++i)
            cells << i;
        return cells;
    }
    const int k = n >= 15 ? std::min(5, adCount) : std::min(3, adCount);
    // The first advertisement follows the first row and the second goes before the last row's
    // worth of items; the rest trail. With 20 items, 5 columns and 5 advertisements the cells are
    // 0 to 4, -1, 5 to 14, -2, 15 to 19, -3, -4, -5.
    const int p1 = std::min(columns, n);
    const int p2 = std::max(p1 + 1, n - columns);
    bool secondPlaced = false;
    for (int i = 0; i < n; ++i) {
        if (i == p1)
            cells << -1;
        if (i == p2 && k >= 2) {
            cells << -2;
            secondPlaced = true;
        }
        cells << i;
    }
    // When the items fill at most one row, the loop ends before reaching p1, so the first
    // advertisement is added here.
    if (p1 >= n)
        cells << -1;
    if (k >= 2 && !secondPlaced)
        cells << -2;
    for (int a = 2; a < k; ++a)
        cells << -1 - a;
    return cells;
}

} // namespace layout

QVariantList Metrics::pages(int page, int pageCount, int window) const
{
    QVariantList out;
    for (int p : layout::pages(page, pageCount, window))
        out << p;
    return out;
}
