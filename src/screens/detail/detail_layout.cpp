/*
 * Works out sizes, column counts, cell order and filter values for the detail screen from plain
 * numbers and text. The functions keep no state between calls, so the same input gives the same
 * layout.
 */
#include "screens/detail/detail_layout.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace detail_layout {

namespace {
constexpr double kLikesSpacing = 10;
constexpr double kPortraitCellWidth = 190;
constexpr double kPortraitCellHeight = 315;
} // namespace

WindowClass windowClass(double width, double height)
{
    // A square window does not count as landscape. The phone test comes first, so 1000 by 500 is a
    // phone held sideways although it is over 900 wide.
    const bool landscape = width > height;
    if (landscape && std::min(width, height) < 600)
        return WindowClass::PhoneLandscape;
    return width >= 900 ? WindowClass::Wide : WindowClass::Narrow;
}

double landscapePlayerWidth(double width)
{
    return width * 0.68;
}

double narrowPlayerHeight(double width, double height)
{
    // At 400 by 800 the width decides (225 against 384); at 800 by 800 the height does (384
    // against 450).
    return std::min(width * 9 / 16, height * 0.48);
}

double blockWidth(double available)
{
    return std::min(available, 1600.0);
}

double sideColumnWidth(double block)
{
    return block >= 1250 ? 300 : 260;
}

int likesColumns(double width)
{
    if (width >= 1500)
        return 6;
    if (width >= 1180)
        return 5;
    if (width >= 900)
        return 4;
    if (width >= 620)
        return 3;
    return 2;
}

// On a portrait source the count is rounded up, which keeps a cell within 190: a width of 990
// gives exactly 5 columns of 190, and 1000 gives 6 of about 158.
int likesColumnsFor(double width, bool portraitSource)
{
    if (!portraitSource)
        return likesColumns(width);
    // As many cells as fit without one growing past its largest width.
    return std::max(1, int(std::ceil((width + kLikesSpacing) / (kPortraitCellWidth + kLikesSpacing))));
}

QSizeF likesCell(double width, bool portraitSource)
{
    const int columns = likesColumnsFor(width, portraitSource);
    // The gaps between columns come off first: 990 wide has 4 columns, so (990 - 30) / 4 = 240,
    // and the height is 135 + 60 = 195. A width smaller than its gaps gives 0, not a negative
    // size.
    const double cell = std::max(0.0, (width - (columns - 1) * kLikesSpacing) / columns);
    if (portraitSource)
        return {cell, kPortraitCellHeight};
    return {cell, cell * 9 / 16 + 60};
}

QList<int> likesCells(int videoCount, bool portraitSource, bool hasAd)
{
    QList<int> cells;
    // A page's worth at most: a catalogue that relates thousands of videos
    // does not get to fill the page (and the window's thread) with them.
    videoCount = std::min(videoCount, kMaxRelated);
    // An advertisement never stands in for related videos: without any, the
    // section is not shown at all.
    const bool withAd = hasAd && !portraitSource && videoCount > 0;
    // Six videos give 0, 1, 2, 3, -1, 4, 5, and two give 0, 1, -1. The video number does not
    // advance on the advertisement's cell, so the numbers stay valid indexes into the list.
    const int adAt = std::min(videoCount, 4);
    for (int cell = 0, video = 0; cell < videoCount + (withAd ? 1 : 0); ++cell) {
        if (withAd && cell == adAt)
            cells << -1;
        else
            cells << video++;
    }
    return cells;
}

QStringList splitFilterValues(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,，/|]+"));
    QStringList out;
    QSet<QString> seen;
    for (const QString &piece : text.split(separators)) {
        const QString value = piece.trimmed();
        if (value.isEmpty() || seen.contains(value))
            continue;
        if (out.size() == kMaxFilterValues)
            break;
        seen.insert(value);
        out << value;
    }
    return out;
}

bool validFilterYear(const QString &text)
{
    const QString year = text.trimmed();
    // Four characters are not enough: "0199" parses as 199 and fails the lower bound below.
    if (year.size() != 4)
        return false;
    bool ok = false;
    const int value = year.toInt(&ok);
    return ok && value >= 1000 && value <= 2199;
}

QStringList episodeRanges(int episodeCount)
{
    QStringList ranges;
    if (episodeCount <= kEpisodeRange)
        return ranges;
    for (int first = 0; first < episodeCount; first += kEpisodeRange) {
        const int last = std::min(first + kEpisodeRange, episodeCount);
        // A last range of one episode is written as a single number: 201 episodes give "1-100",
        // "101-200" and "201".
        ranges << (last == first + 1 ? QString::number(last) : QStringLiteral("%1-%2").arg(first + 1).arg(last));
    }
    return ranges;
}

} // namespace detail_layout
