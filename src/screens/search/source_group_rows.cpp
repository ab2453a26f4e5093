/*
 * Turns the groups of a search into the flat rows a list view shows, and tells the view about
 * changes as narrowly as it can. Signals of the search and changes of the column counts end in
 * _relayout, which keeps the leading rows that did not change, or in _reset, which replaces them
 * all. Both lay out through layOut and store the result in _rows. A row holds only positions, so
 * data reads the videos from the search and needs _rows to match its current groups.
 */
#include "screens/search/source_group_rows.h"

#include "screens/search/all_sources_search.h"
#include "widgets/layout.h"

#include <algorithm>

SourceGroupRows::SourceGroupRows(QObject *parent)
    : QAbstractListModel(parent)
{
}

void SourceGroupRows::setSearch(AllSourcesSearch *search)
{
    if (_search == search)
        return;
    // The null signal and slot are wildcards: every connection from the old search to this model
    // goes, so it can no longer change the rows.
    if (_search)
        disconnect(_search, nullptr, this, nullptr);
    _search = search;
    if (_search) {
        // Groups arrive one at a time at the end: the rows before stay.
        connect(_search, &QAbstractItemModel::rowsInserted, this, &SourceGroupRows::_relayout);
        // A new keyword, or anything else: every row is new.
        connect(_search, &QAbstractItemModel::modelReset, this, &SourceGroupRows::_reset);
        connect(_search, &QAbstractItemModel::layoutChanged, this, &SourceGroupRows::_reset);
        connect(_search, &QAbstractItemModel::rowsRemoved, this, &SourceGroupRows::_reset);
        // New data can leave the Row values equal, for they hold positions and no text. _relayout
        // would then keep those rows and the view would show the old content, hence the reset.
        connect(_search, &QAbstractItemModel::dataChanged, this, &SourceGroupRows::_reset);
    }
    _reset();
    emit searchChanged();
}

void SourceGroupRows::setColumns(int columns)
{
    // Clamped before the comparison, so that a width giving 0 columns on a fresh model counts as 1
    // and changes nothing.
    columns = std::max(1, columns);
    if (columns == _columns)
        return;
    _columns = columns;
    _relayout();
    emit columnsChanged();
}

void SourceGroupRows::setPortraitColumns(int columns)
{
    columns = std::max(1, columns);
    if (columns == _portraitColumns)
        return;
    _portraitColumns = columns;
    _relayout();
    emit columnsChanged();
}

namespace {

QList<source_groups::Row> layOut(const AllSourcesSearch *search, int columns, int portraitColumns)
{
    if (!search)
        return {};
    return source_groups::rows(search->groups(), [&](const source_groups::Group &g) {
        return layout::isPortraitSource(g.sourceId) ? portraitColumns : columns;
    });
}

} // namespace

void SourceGroupRows::_reset()
{
    beginResetModel();
    _rows = layOut(_search, _columns, _portraitColumns);
    endResetModel();
}

// Keeps the common start of the old and new rows and replaces the rest. Five cards going from 2 to
// 3 columns keep the heading alone: rows 1 to 3 are removed, then rows 1 to 2 inserted. A group
// added at the end removes nothing.
void SourceGroupRows::_relayout()
{
    const QList<source_groups::Row> next = layOut(_search, _columns, _portraitColumns);
    const auto same = std::mismatch(_rows.cbegin(), _rows.cend(), next.cbegin(), next.cend()).first;
    const int kept = int(same - _rows.cbegin());
    if (kept < _rows.size()) {
        beginRemoveRows({}, kept, int(_rows.size()) - 1);
        _rows.resize(kept);
        endRemoveRows();
    }
    if (kept < next.size()) {
        beginInsertRows({}, kept, int(next.size()) - 1);
        // The first kept rows are equal in both lists, so assigning the whole list matches the
        // insertion announced.
        _rows = next;
        endInsertRows();
    }
}

int SourceGroupRows::rowOf(int group, int index) const
{
    return source_groups::rowOf(_rows, {group, index});
}

QVariantMap SourceGroupRows::step(int group, int index, int move) const
{
    // The number comes from QML and is checked before the cast. The cast needs Move here and
    // source_groups::Move to list their values in the same order.
    if (move < Next || move > Last)
        return {};
    const source_groups::Card to = source_groups::step(_rows, {group, index}, source_groups::Move(move));
    if (!to.valid())
        return {};
    return {{QStringLiteral("group"), to.group}, {QStringLiteral("index"), to.index}};
}

int SourceGroupRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant SourceGroupRows::data(const QModelIndex &index, int role) const
{
    if (!_search || !index.isValid() || index.row() < 0 || index.row() >= _rows.size())
        return {};
    const source_groups::Row &row = _rows[index.row()];
    switch (role) {
    case HeadingRole: return row.isHeading();
    case GroupRole: return row.group;
    case FirstRole: return row.first;
    case LastOfGroupRole: return row.lastOfGroup;
    case CardsRole: {
        QVariantList cards;
        if (row.isHeading())
            return cards;
        const QList<VideoSummary> &videos = _search->groups().at(row.group).videos;
        // A row with first 4 and count 2 gives videos 4 and 5 of its group.
        for (int i = row.first; i < row.first + row.count; ++i)
            cards.append(videos.at(i).toVariantMap());
        return cards;
    }
    // The search has one row per group, so the group number is its row there.
    default: return _search->data(_search->index(row.group), role);
    }
}

QHash<int, QByteArray> SourceGroupRows::roleNames() const
{
    // The group's names whether or not a search is set yet: a view asks once.
    static const QHash<int, QByteArray> groupNames = AllSourcesSearch().roleNames();
    QHash<int, QByteArray> names = groupNames;
    names.insert({{HeadingRole, "heading"},
                  {GroupRole, "group"},
                  {FirstRole, "first"},
                  {LastOfGroupRole, "lastOfGroup"},
                  {CardsRole, "cards"}});
    return names;
}
