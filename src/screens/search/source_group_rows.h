#pragma once

#include "screens/search/source_groups.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantMap>
#include <qqmlintegration.h>

class AllSourcesSearch;

// The search across all sources as the rows of one list view: a heading per
// group, then its cards a row at a time, so that the view makes cards only
// for the rows on screen however many sources answer. Rows that stay the
// same as groups stream in or the width changes keep their delegates.
class SourceGroupRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AllSourcesSearch *search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(int portraitColumns READ portraitColumns WRITE setPortraitColumns NOTIFY columnsChanged)

public:
    enum Role {
        HeadingRole = Qt::UserRole + 100,
        GroupRole,
        FirstRole,       // the first card's index in its group
        LastOfGroupRole,
        CardsRole,       // this row's videos, as maps
    };
    enum Move { Next, Previous, Up, Down, First, Last };
    Q_ENUM(Move)

    explicit SourceGroupRows(QObject *parent = nullptr);

    AllSourcesSearch *search() const { return _search; }
    void setSearch(AllSourcesSearch *search);
    int columns() const { return _columns; }
    void setColumns(int columns);
    int portraitColumns() const { return _portraitColumns; }
    void setPortraitColumns(int columns);

    const QList<source_groups::Row> &rowList() const { return _rows; }
    // The row of a card, for the view to bring it on screen; -1 when none.
    Q_INVOKABLE int rowOf(int group, int index) const;
    // Where a move of the keyboard goes from a card: {group, index}, or an
    // empty map at the ends.
    Q_INVOKABLE QVariantMap step(int group, int index, int move) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    // A row has its group's roles too (name, state, count, message, portrait).
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void searchChanged();
    void columnsChanged();

private:
    void _relayout();
    void _reset();

    QPointer<AllSourcesSearch> _search;
    int _columns = 1;
    int _portraitColumns = 1;
    QList<source_groups::Row> _rows;
};
