#pragma once

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QStringList>
#include <QVariantList>
#include <qqmlintegration.h>

// The detail screen's arithmetic: window classes, the player's size in each
// arrangement, the related-videos grid and where its advertisement goes, and
// the filter values of the information panel.
namespace detail_layout {

enum class WindowClass { PhoneLandscape, Wide, Narrow };

// Phone landscape: landscape and the shortest side below 600. Wide: at least
// 900 wide otherwise. Narrow: the rest.
WindowClass windowClass(double width, double height);
// The portrait player: the full width at 16:9, but at most 48 % of the height.
double narrowPlayerHeight(double width, double height);
// The player of a phone held sideways, beside the list.
double landscapePlayerWidth(double width);
// The centred two-column block and its side column.
double blockWidth(double available);
double sideColumnWidth(double blockWidth);

int likesColumns(double width);
// A cell of the related videos: 16:9 poster plus two text lines, or on a
// portrait source a cell at most 190 wide and 315 high.
QSizeF likesCell(double width, bool portraitSource);
int likesColumnsFor(double width, bool portraitSource);
// The related-videos cells: a video index, or -1 for the poster
// advertisement, which takes the cell min(n, 4) when there is one.
QList<int> likesCells(int videoCount, bool portraitSource, bool hasAd);
inline constexpr int kMaxRelated = 55;

// "中国大陆，香港/台湾" into its distinct values, in order.
QStringList splitFilterValues(const QString &text); // at most kMaxFilterValues
inline constexpr int kMaxFilterValues = 10;
bool validFilterYear(const QString &text);

// A long series shows its episodes a range at a time ("1-100", "101-200",
// ...), so that a page never makes thousands of chips; up to one range
// shows no ranges at all.
inline constexpr int kEpisodeRange = 100;
QStringList episodeRanges(int episodeCount);

} // namespace detail_layout

class DetailMetrics : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum WindowClass { PhoneLandscape, Wide, Narrow };
    Q_ENUM(WindowClass)

    using QObject::QObject;

    Q_INVOKABLE int windowClass(double width, double height) const
    {
        return int(detail_layout::windowClass(width, height));
    }
    Q_INVOKABLE double narrowPlayerHeight(double width, double height) const
    {
        return detail_layout::narrowPlayerHeight(width, height);
    }
    Q_INVOKABLE double landscapePlayerWidth(double width) const { return detail_layout::landscapePlayerWidth(width); }
    Q_INVOKABLE double blockWidth(double available) const { return detail_layout::blockWidth(available); }
    Q_INVOKABLE double sideColumnWidth(double block) const { return detail_layout::sideColumnWidth(block); }
    Q_INVOKABLE int likesColumns(double width, bool portraitSource) const
    {
        return detail_layout::likesColumnsFor(width, portraitSource);
    }
    Q_INVOKABLE QSizeF likesCell(double width, bool portraitSource) const
    {
        return detail_layout::likesCell(width, portraitSource);
    }
};
