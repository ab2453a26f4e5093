/*
 * Turns the answers of sources into groups, groups into list rows, and keyboard moves into the
 * card they reach. Groups come from found or missing, and rows flattens them in order. rowOf and
 * step then work on those rows alone, where a card is a group number and an index in that group.
 * Nothing is kept between calls.
 */
#include "screens/search/source_groups.h"

#include <algorithm>

namespace source_groups {

Group found(const QString &sourceId, const QString &name, const VideoPage &page)
{
    Group group;
    group.sourceId = sourceId;
    group.name = name;
    group.videos = page.list.mid(0, kMaxPerSource);
    // Counted before the cut to kMaxPerSource: a page of 80 videos with a total of 10 gives 80.
    // The size is limited to INT_MAX before it is narrowed to int.
    group.total = std::max(page.total, int(std::min<qsizetype>(page.list.size(), INT_MAX)));
    return group;
}

Group missing(const QString &sourceId, const QString &name, State state)
{
    Group group;
    group.sourceId = sourceId;
    group.name = name;
    group.state = state;
    return group;
}

QList<Row> rows(const QList<Group> &groups, const std::function<int(const Group &)> &columnsOf)
{
    QList<Row> out;
    for (int g = 0; g < groups.size(); ++g) {
        const Group &group = groups[g];
        const int cards = group.state == State::Found ? int(group.videos.size()) : 0;
        // A heading without cards below it is itself the last row of its group.
        out.append(Row{g, -1, 0, cards == 0});
        // A column count of 0 would keep the loop below from advancing.
        const int columns = std::max(1, columnsOf(group));
        // Seven cards in 3 columns give rows of first and count 0 and 3, 3 and 3, 6 and 1; the
        // last one ends the group.
        for (int first = 0; first < cards; first += columns) {
            const int count = std::min(columns, cards - first);
            out.append(Row{g, first, count, first + count >= cards});
        }
    }
    return out;
}

int rowOf(const QList<Row> &rows, Card card)
{
    for (int r = 0; r < rows.size(); ++r) {
        const Row &row = rows[r];
        if (row.group == card.group && !row.isHeading() && card.index >= row.first && card.index < row.first + row.count)
            return r;
    }
    return -1;
}

namespace {

Card at(const Row &row, int column)
{
    // The row needs at least one card, or the clamp has no valid range. cardRow and rowOf return
    // only such rows.
    return {row.group, row.first + std::clamp(column, 0, row.count - 1)};
}

// The nearest card row from r on in one direction, r excluded.
int cardRow(const QList<Row> &rows, int r, int direction)
{
    // As the start is excluded, callers may pass -1 or the size of the list to search from either
    // end.
    for (r += direction; r >= 0 && r < rows.size(); r += direction) {
        if (!rows[r].isHeading() && rows[r].count > 0)
            return r;
    }
    return -1;
}

} // namespace

Card step(const QList<Row> &rows, Card from, Move move)
{
    // These two ignore the starting card, so they work when no card is current.
    if (move == Move::First || move == Move::Last) {
        const int r = move == Move::First ? cardRow(rows, -1, 1) : cardRow(rows, int(rows.size()), -1);
        return r < 0 ? Card{} : at(rows[r], move == Move::First ? 0 : rows[r].count - 1);
    }
    const int r = rowOf(rows, from);
    if (r < 0)
        return {};
    const Row &row = rows[r];
    const int column = from.index - row.first;
    switch (move) {
    case Move::Next:
        if (column + 1 < row.count)
            return at(row, column + 1);
        if (const int next = cardRow(rows, r, 1); next >= 0)
            return at(rows[next], 0);
        return {};
    case Move::Previous:
        if (column > 0)
            return at(row, column - 1);
        if (const int previous = cardRow(rows, r, -1); previous >= 0)
            return at(rows[previous], rows[previous].count - 1);
        return {};
    case Move::Up:
    case Move::Down:
        // The column comes from the current card and is not remembered. With seven cards in 3
        // columns, Down from card 5 reaches card 6, and Up from there reaches card 3.
        if (const int other = cardRow(rows, r, move == Move::Down ? 1 : -1); other >= 0)
            return at(rows[other], column);
        return {};
    default:
        return {};
    }
}

} // namespace source_groups
