#pragma once

#include "models/video.h"

#include <QList>
#include <QString>
#include <functional>

// The search across all sources without the network or Qt Quick: what one
// source's answer becomes, and how the groups are laid out as the rows of a
// list whose cards are made only for the rows on screen.
namespace source_groups {

enum class State { Found, Failed, Late };

// The most results one source shows: one page of the size asked for.
inline constexpr int kMaxPerSource = 55;

struct Group
{
    QString sourceId;
    QString name;
    State state = State::Found;
    int total = 0; // the source's count for the keyword, never fewer than it showed
    QList<VideoSummary> videos;
};

// A source's first page as its group. A page is what was asked for: a source
// that answers more does not get to fill the screen (and the window's
// thread) with it.
Group found(const QString &sourceId, const QString &name, const VideoPage &page);
Group missing(const QString &sourceId, const QString &name, State state);

// One row of the list: a group's heading (its name and count, or the line
// of a source that failed or was late), or up to a row's worth of its cards.
struct Row
{
    int group = 0;
    int first = -1; // the first card's index in its group; -1 for the heading
    int count = 0;  // cards in the row
    bool lastOfGroup = false;
    bool isHeading() const { return first < 0; }
    friend bool operator==(const Row &, const Row &) = default;
};

// Every group's heading, then its found cards in rows of columnsOf(group)
// (at least one a row).
QList<Row> rows(const QList<Group> &groups, const std::function<int(const Group &)> &columnsOf);

// Where the keyboard goes from a card. Every move stays on cards: the
// next and previous card in reading order across groups, the card of the
// same column a row up or down (the row's last one where it is shorter),
// the first and the last card. Nothing is a card of {-1, -1}.
enum class Move { Next, Previous, Up, Down, First, Last };
struct Card
{
    int group = -1;
    int index = -1;
    bool valid() const { return group >= 0; }
    friend bool operator==(const Card &, const Card &) = default;
};
Card step(const QList<Row> &rows, Card from, Move move);
// The row that holds a card; -1 when none does.
int rowOf(const QList<Row> &rows, Card card);

} // namespace source_groups
