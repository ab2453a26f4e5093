// The arithmetic behind grids, page windows, window classes and ad mixing.
#include "widgets/layout.h"

#include <QtTest>

// Calls the layout functions with plain numbers and compares what they return, with no widget
// created. A slot ending in _data fills a table, and Qt Test then runs the slot of the same name
// once per row, which fetches its columns by name. The cases sit at the edges, where one unit of
// width changes the answer or where pages, items or ads run out. No state passes from one slot to
// the next.
class LayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void columnsAtBoundaries_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        // The first element spells out std::pair so that the bare braces after it can take its
        // type. Each threshold comes as a pair of rows: 899 still gives 3 columns, 900 gives 4.
        for (auto [w, n] : {std::pair{619.0, 2}, {620.0, 3}, {899.0, 3}, {900.0, 4}, {1179.0, 4}, {1180.0, 5},
                            {1499.0, 5}, {1500.0, 6}})
            QTest::addRow("%g", w) << w << n;
    }
    void columnsAtBoundaries()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QCOMPARE(layout::adaptiveColumns(width), columns);
    }

    void cellSizes()
    {
        QCOMPARE(layout::cellWidth(1000, 4), (1000.0 - 36) / 4);
        // 320 wide at 16:9 is 180 high; the default extra of 68 makes 248, and passing 60 in its
        // place makes 240.
        QCOMPARE(layout::adaptiveCellHeight(320), 320 * 9.0 / 16 + 68);
        QCOMPARE(layout::adaptiveCellHeight(320, 60), 240.0);
        QCOMPARE(layout::portraitColumns(222), 1);
        QCOMPARE(layout::portraitColumns(223), 2);
        // Even a width of 10 yields one column, so dividing by the result cannot hit zero.
        QCOMPARE(layout::portraitColumns(10), 1);
        QCOMPARE(layout::portraitColumns(1000), 5);
    }

    void windowClasses()
    {
        QVERIFY(!layout::isWide(899));
        QVERIFY(layout::isWide(900));
        QVERIFY(!layout::searchExpandsAt(759));
        QVERIFY(layout::searchExpandsAt(760));
        QVERIFY(!layout::panelAsDialog(699));
        QVERIFY(layout::panelAsDialog(700));
        QCOMPARE(layout::paginationWindow(419), 3);
        QCOMPARE(layout::paginationWindow(420), 5);
        QCOMPARE(layout::paginationWindow(679), 5);
        QCOMPARE(layout::paginationWindow(680), 7);
        QCOMPARE(layout::paginationWindow(979), 7);
        QCOMPARE(layout::paginationWindow(980), 10);
    }

    void pageWindows_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        // An even window leans back: page 7 gets five pages before it and four after.
        QTest::newRow("middle") << 7 << 20 << 10 << 2 << 11;
        QTest::newRow("near the end") << 19 << 20 << 10 << 11 << 20;
        QTest::newRow("start, window 5") << 1 << 20 << 5 << 1 << 5;
        QTest::newRow("two pages") << 1 << 2 << 10 << 1 << 2;
        QTest::newRow("three pages") << 2 << 3 << 10 << 1 << 3;
        QTest::newRow("page beyond the count") << 99 << 20 << 5 << 16 << 20;
        // A count of 0 still gives the single page 1, so the list is not empty and first() and
        // last() below are valid.
        QTest::newRow("no pages") << 1 << 0 << 10 << 1 << 1;
    }
    void pageWindows()
    {
        QFETCH(int, page);
        QFETCH(int, count);
        QFETCH(int, window);
        QFETCH(int, first);
        QFETCH(int, last);
        const QList<int> pages = layout::pages(page, count, window);
        QCOMPARE(pages.first(), first);
        QCOMPARE(pages.last(), last);
        QCOMPARE(pages.size(), last - first + 1);
    }

    void posterAdMixing_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("ads");
        QTest::addColumn<QList<int>>("cells"); // ad k as -1-k
        QList<int> twenty;
        // Each ad is put in ahead of the item being tested, so -1 follows item 3 and -2 follows
        // item 15. The other three go after item 19, for 25 cells in all.
        for (int i = 0; i < 20; ++i) {
            if (i == 4)
                twenty << -1;
            if (i == 16)
                twenty << -2;
            twenty << i;
        }
        twenty << -3 << -4 << -5;
        QTest::newRow("20 results, 4 columns, 5 ads") << 20 << 4 << 5 << twenty;
        QTest::newRow("10 results: only 3 used") << 10 << 4 << 5 << QList<int>{0, 1, 2, 3, -1, 4, 5, -2, 6, 7, 8, 9, -3};
        QTest::newRow("3 results, 2 ads after them") << 3 << 4 << 2 << QList<int>{0, 1, 2, -1, -2};
        QTest::newRow("one ad after 2 results") << 2 << 2 << 1 << QList<int>{0, 1, -1};
        QTest::newRow("no ads") << 3 << 4 << 0 << QList<int>{0, 1, 2};
        // Ads are not shown on their own: three are offered here and none is placed.
        QTest::newRow("no items") << 0 << 4 << 3 << QList<int>{};
    }
    void posterAdMixing()
    {
        QFETCH(int, items);
        QFETCH(int, columns);
        QFETCH(int, ads);
        QFETCH(QList<int>, cells);
        QCOMPARE(layout::mixPosterAds(items, columns, ads), cells);
    }
};

QTEST_GUILESS_MAIN(LayoutTest)
#include "test_layout.moc"
