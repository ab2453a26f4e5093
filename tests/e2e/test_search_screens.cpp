// The search and filtered screens of the real client against the demo
// service under an X server in memory: results on the current source and on
// all sources, by mouse and by keyboard alone, and a filtered list, in both
// themes and widths. Every state is saved as a picture in the artefacts folder.
#include "client_launcher.h"
#include "demo_service_process.h"
#include "screens/filtered/filtered_list_state.h"
#include "screens/search/search_screen_state.h"
#include "test_env.h"
#include "window_checks.h"

#include <QInputMethodEvent>
#include <QFont>
#include <QMap>
#include <memory>

using namespace window_checks;

// Drives the real client window with synthetic key, input method and mouse events, then checks
// both the state objects behind the screens and the QML items found by object name. One demo
// service started in initTestCase() is shared, except where a test starts its own with other
// sources. Each test launches its own client on a fresh temporary folder and goes from home to
// search and on to a detail page. Screen changes take time, so the tests wait for the stack's busy
// flag to fall before the next step. Captured warnings are shared state, cleared before a test and
// required to be empty after it.
class SearchScreensTest : public QObject
{
    Q_OBJECT

    DemoServiceProcess _service;

    static QImage save(QQuickWindow *window, const QString &name) { return client_launch::save(window, name); }
    static HomeScreenState *home(Client &client) { return client_launch::home(client); }
    static DetailScreenState *detail(Client &client) { return client_launch::detail(client); }
    static QQuickItem *stack(Client &client) { return client_launch::stack(client); }

    // An empty apiLists means the shared service. The tests declare the folder before the client,
    // so the client is destroyed first and still has its folder while it closes.
    std::unique_ptr<Client> start(const QTemporaryDir &data, const QString &theme = "light", QSize size = {1280, 800},
                                  const QStringList &apiLists = {})
    {
        return client_launch::start(data, apiLists.isEmpty() ? _service.apiLists() : apiLists, theme, size);
    }

private slots:
    void initTestCase()
    {
        QString error;
        // QVERIFY2 returns on failure, so a service that does not start leaves the setup here, and
        // QtTest then runs none of the test functions.
        QVERIFY2(_service.start(&error), qPrintable(error));
        Client::prepareProcess();
        captureWarnings();
        shrinkTime(0.25);
    }
    // Runs before each data row too, so a row starts with an empty list and is not blamed for the
    // warnings of an earlier one.
    void init() { warnings().clear(); }
    void cleanup()
    {
        // The exchange takes the list and empties it in one step. This runs after the test
        // function has returned and its client is destroyed, so a warning given while the client
        // closes fails the test as well.
        const QStringList seen = std::exchange(warnings(), {});
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    }
    // Stopping the service is a check of its own: a result other than 0 fails the run even when
    // the tests passed.
    void cleanupTestCase() { QCOMPARE(_service.terminate(), 0); }

    // Against a demo service with a slow source and one never reached: the
    // groups come in as the sources answer, the unreachable source is one
    // line, and a result of another source opens on that source.
    void searchAcrossAllSources_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QSize>("size");
        // Theme and width change together, one row per theme. Some pictures below are named by
        // theme alone, so a second row with the same theme would give the same names again.
        QTest::newRow("light wide") << "light" << QSize(1280, 800);
        QTest::newRow("dark narrow") << "dark" << QSize(600, 900);
    }
    void searchAcrossAllSources()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        // Separate from the shared service, with its lists handed to start() below. Being declared
        // before the client, it outlives the client when the test ends.
        DemoServiceProcess far({QStringLiteral("--far-sources"), QStringLiteral("300")});
        QString error;
        QVERIFY2(far.start(&error), qPrintable(error));
        QTemporaryDir data;
        auto client = start(data, theme, size, far.apiLists());
        QVERIFY(client);
        QQuickWindow *window = client->window();
        // Kept to show at the end that opening a result of another source leaves the selected
        // source as it was.
        const std::optional<QString> selected = client->app().endpoints()->selectedSourceId();
        home(*client)->navigation()->selectWide(NavigationState::Search);
        SearchScreenState *search = nullptr;
        // The macro evaluates its expression again on each poll, so the assignment inside it
        // stores the screen's state as soon as the screen exists.
        QTRY_VERIFY_WITH_TIMEOUT((search = window->findChild<SearchScreenState *>()) != nullptr, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
        // Focus can be nowhere while the screen is coming in, so a missing item is read as an
        // empty name instead of being dereferenced during the polling.
        QTRY_COMPARE_WITH_TIMEOUT(window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString(),
                                  QStringLiteral("searchField"), 5000);
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("微"));
        // The event goes to whatever object has the focus, which is why the wait for the search
        // field comes first. sendEvent() delivers at once, so the text is in the field before
        // Enter is pressed.
        QCoreApplication::sendEvent(window->focusObject(), &typed);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading(), 10'000);

        // Tab to "全部来源", Enter: the same keyword on every source.
        for (int i = 0; i < 10 && window->activeFocusItem()->objectName() != QLatin1String("scopeAll"); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        // The loop gives up after 10 tabs, so a broken tab order fails here instead of running
        // forever.
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("scopeAll"));
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(search->allSources());
        AllSourcesSearch *all = search->allSourcesSearch();
        // This is the number of sources the far service offers; a change to its list has to be
        // followed here.
        QCOMPARE(all->sourceCount(), 7);
        QTRY_VERIFY_WITH_TIMEOUT(all->count() >= 3, 10'000);
        // The picture of a half-finished search is taken only if some source is still outstanding.
        // On a fast run they may all have answered by now, which is no failure.
        if (all->running())
            save(window, QStringLiteral("search-all-streaming-%1").arg(theme));
        QTRY_VERIFY_WITH_TIMEOUT(!all->running(), 10'000);
        save(window, QStringLiteral("search-all-%1-%2").arg(theme).arg(size.width()));
        // Tab reaches the groups' posters; Enter opens one, Escape comes back.
        for (int i = 0; i < 20 && window->activeFocusItem()->objectName() != QLatin1String("groupCard"); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(window->activeFocusItem()->objectName(), QStringLiteral("groupCard"));
        // Only the rows on screen have cards.
        const qsizetype made = itemsNamed(window->contentItem(), "groupCard").size();
        // The strict comparison needs more results than fit on the screen, in the wide window as
        // well as the narrow one.
        QVERIFY2(made < all->resultCount(), qPrintable(QStringLiteral("%1 of %2").arg(made).arg(all->resultCount())));
        // End, Home and the arrows walk the cards, across groups too.
        int firstFound = -1, lastFound = -1;
        for (int g = 0; g < all->groups().size(); ++g) {
            if (!all->groups()[g].videos.isEmpty()) {
                // Groups without videos are passed over. With group sizes 0, 12, 0, 5 the first
                // found is 1 and stays so, while the last found moves from 1 to 3.
                firstFound = firstFound < 0 ? g : firstFound;
                lastFound = g;
            }
        }
        // The first group found needs a second video, or Right below would have no neighbour to
        // move to within the group.
        QVERIFY(firstFound >= 0 && all->groups()[firstFound].videos.size() > 1);
        // Gives group and position of the card with the focus. The pair -1, -1 matches no real
        // card, so focus that has strayed elsewhere fails the comparison.
        const auto focusedCard = [&] {
            QQuickItem *f = window->activeFocusItem();
            return f && f->objectName() == QLatin1String("groupCard")
                ? std::pair{f->property("group").toInt(), f->property("position").toInt()}
                : std::pair{-1, -1};
        };
        QTest::keyClick(window, Qt::Key_End);
        QCOMPARE(focusedCard(), std::pair(lastFound, int(all->groups()[lastFound].videos.size()) - 1));
        QQuickItem *lastCard = window->activeFocusItem();
        // The card's rectangle in scene coordinates can be held against the window's height
        // directly. There is no wait, so the view must have scrolled by the time the End key click
        // returns.
        const QRectF onScreen = lastCard->mapRectToScene(lastCard->boundingRect());
        QVERIFY2(onScreen.bottom() <= window->height() && onScreen.top() >= 0, "the last card is scrolled into view");
        QTest::keyClick(window, Qt::Key_Home);
        QCOMPARE(focusedCard(), std::pair(firstFound, 0));
        QTest::keyClick(window, Qt::Key_Right);
        QCOMPARE(focusedCard(), std::pair(firstFound, 1));
        QTest::keyClick(window, Qt::Key_Left);
        QCOMPARE(focusedCard(), std::pair(firstFound, 0));
        // The number of columns depends on the layout, so it is read from the view's model instead
        // of being fixed per window size.
        const int columns = window->findChild<QObject *>("sourceGroups")->property("model").value<QObject *>()
                                ->property("columns").toInt();
        // Down must land in the same group. With 5 columns it goes from position 0 to position 5,
        // which takes at least 6 videos.
        QVERIFY(all->groups()[firstFound].videos.size() > columns);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(focusedCard(), std::pair(firstFound, columns));
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(focusedCard(), std::pair(firstFound, 0));
        // Tab moves the focus on from the first card, and Enter must open a detail page from where
        // it lands.
        QTest::keyClick(window, Qt::Key_Tab);
        save(window, QStringLiteral("search-all-focus-%1").arg(theme));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && detail(*client)->loaded(), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
        QTest::keyClick(window, Qt::Key_Escape);
        // Home is depth 1, search 2 and the detail page 3, so 2 means that Escape closed the
        // detail page and nothing more.
        QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
        // The closed page's state must be gone too, or the next wait for a loaded detail page
        // could be met by this old one.
        QTRY_VERIFY_WITH_TIMEOUT(client_launch::noDetail(*client), 5000);

        // Keyed by source id, so the checks do not depend on the order of the groups.
        QMap<QString, AllSourcesSearch::State> states;
        for (const AllSourcesSearch::Group &g : all->groups())
            states.insert(g.sourceId, g.state);
        // A source that failed counts as finished: the search stopped running with this one among
        // its groups.
        QCOMPARE(states.value("gone"), AllSourcesSearch::State::Failed);
        QCOMPARE(states.value("slow"), AllSourcesSearch::State::Found);
        QCOMPARE(states.value("demo"), AllSourcesSearch::State::Found);

        // A result of another source than the selected one opens on its source.
        int other = -1;
        for (int g = 0; g < all->groups().size() && other < 0; ++g) {
            const AllSourcesSearch::Group &group = all->groups()[g];
            // With no source selected, the optional is empty and differs from every source id, so
            // any group with videos will do.
            if (group.sourceId != selected && group.state == AllSourcesSearch::State::Found && !group.videos.isEmpty())
                other = g;
        }
        QVERIFY(other >= 0);
        const VideoSummary wanted = all->groups()[other].videos.first();
        // Called on the state and not through a card, since a row outside the screen has no card
        // to press.
        search->openGroupVideo(other, 0);
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && detail(*client)->loaded(), 10'000);
        QCOMPARE(detail(*client)->detail()->video.name, wanted.name);
        // The same title may be found on several sources, so the name alone would not show which
        // one was opened.
        QCOMPARE(detail(*client)->detail()->video.source, all->groups()[other].sourceId);
        QCOMPARE(client->app().endpoints()->selectedSourceId(), selected);
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
        save(window, QStringLiteral("search-all-opened-%1").arg(theme));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), 2, 5000);
    }

    // Once the search screen is asked for, only key and input method events drive the window; the
    // state objects are just read.
    void searchByKeyboardAlone()
    {
        QTemporaryDir data;
        auto client = start(data);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        // The search destination opens the screen with the box focused.
        home(*client)->navigation()->selectWide(NavigationState::Search);
        SearchScreenState *search = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((search = window->findChild<SearchScreenState *>()) != nullptr, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString(),
                                  QStringLiteral("searchField"), 5000);
        // Nothing typed yet: Enter asks nothing.
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(search->keyword().isEmpty());
        // Chinese comes from the input method as one committed string.
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("微"));
        QCoreApplication::sendEvent(window->focusObject(), &typed);
        QTest::keyClick(window, Qt::Key_Return);
        // Not loading could also be true of a screen that has not asked yet, so results are
        // required along with it.
        QTRY_VERIFY_WITH_TIMEOUT(!search->loading() && search->list()->videoCount() > 0, 10'000);
        QCOMPARE(search->keyword(), QStringLiteral("微"));

        // Tab reaches the grid; Enter opens the card; Escape comes back.
        QQuickItem *grid = window->findChild<QQuickItem *>("searchGrid");
        // The focus may sit on a card or on something inside it, so the parents are walked up to
        // the grid. With no focus, or no grid found, the answer is false.
        const auto inGrid = [&] {
            for (QQuickItem *p = window->activeFocusItem(); p; p = p->parentItem())
                if (p == grid)
                    return true;
            return false;
        };
        for (int i = 0; i < 10 && !inGrid(); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(inGrid());
        QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) != nullptr, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), 2, 5000);
        // The second Escape has to wait for the first transition to end, so that each press closes
        // one screen: 3 to 2, then 2 to 1.
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), 1, 5000);
    }

    void searchAndFilteredScreens_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QSize>("size");
        // The row names become part of the picture names through currentDataTag(), so they have to
        // stay distinct.
        QTest::newRow("wide-light") << "light" << QSize(1280, 800);
        QTest::newRow("wide-dark") << "dark" << QSize(1280, 800);
        QTest::newRow("narrow-light") << "light" << QSize(500, 900);
        QTest::newRow("narrow-dark") << "dark" << QSize(500, 900);
    }
    void searchAndFilteredScreens()
    {
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        QTemporaryDir data;
        auto client = start(data, theme, size);
        QVERIFY(client);
        QQuickWindow *window = client->window();
        // A keyword taken from a title on the home screen should find something whatever the demo
        // data holds. first() needs a list that is not empty, so the home videos must be there
        // when start() returns.
        const QString title = home(*client)->list()->videos().first().name;
        home(*client)->setSearchText(title.left(1));
        QVERIFY(home(*client)->openSearch());
        SearchScreenState *search = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((search = window->findChild<SearchScreenState *>()) && !search->loading(), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
        QVERIFY(client_launch::postersSettled(window));
        save(window, QStringLiteral("search-%1").arg(QTest::currentDataTag()));
        // The header names the keyword and the count; the current source is
        // the chosen scope; the results are cards on screen.
        const auto shown = [&](const QString &name) {
            // value(0) gives null for an empty list, so a missing item and a hidden one both come
            // out as null. Only the first item of that name is looked at.
            QQuickItem *item = itemsNamed(window->contentItem(), name).value(0);
            return item && item->isVisible() ? item : nullptr;
        };
        QVERIFY(shown("searchHeader"));
        // For the keyword 微 and 12 results, “微” · 12 条结果 passes; the number itself is not
        // compared.
        QVERIFY(shown("searchHeader")->property("text").toString().startsWith("“" + title.left(1) + "” · "));
        QVERIFY(shown("searchHeader")->property("text").toString().endsWith(" 条结果"));
        QVERIFY(shown("scopeCurrent")->property("selected").toBool());
        QVERIFY(!shown("scopeAll")->property("selected").toBool());
        QVERIFY(search->list()->videoCount() > 0);
        QVERIFY(shown("searchGrid"));
        QVERIFY(window->findChild<QQuickItem *>("searchGrid")->property("count").toInt() > 0);
        search->openVideo(0);
        QTRY_VERIFY_WITH_TIMEOUT(detail(*client) && detail(*client)->loaded(), 10'000);
        // The value of the last chip is used as the year, so the detail page has to keep its year
        // chip last.
        detail(*client)->openFilter("year", detail(*client)->filterChips().last().toMap().value("value").toString());
        FilteredListState *filtered = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((filtered = window->findChild<FilteredListState *>()) && !filtered->list()->loading(), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
        QVERIFY(client_launch::postersSettled(window));
        save(window, QStringLiteral("filtered-%1").arg(QTest::currentDataTag()));
        QVERIFY(shown("filteredGrid"));
        QVERIFY(filtered->list()->videoCount() > 0);
        QVERIFY(window->findChild<QQuickItem *>("filteredGrid")->property("count").toInt() > 0);
        QVERIFY(shown("filteredHeading"));
        QVERIFY(shown("filteredHeading")->property("text").toString().contains(filtered->filterValue()));
        // The filtered list's plainer cards: a text band of 64, no shading.
        QQuickItem *grid = window->findChild<QQuickItem *>("filteredGrid");
        const qreal cell = grid->property("cell").toReal();
        // A cell of 200 gives 112.5 for the 16:9 part, and 188.5 with the two fixed amounts added.
        QCOMPARE(grid->property("cellHeight").toReal(), cell * 9 / 16 + 64 + 12);
        QQuickItem *card = nullptr;
        // itemAtIndex() gives null for an index whose delegate has not been created, hence the
        // check before the card is used.
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, card), Q_ARG(int, 0));
        QVERIFY(card);
        QVERIFY(!itemsNamed(card, "posterShade").value(0)->isVisible());
        // Its type line in the normal body size, whole within the band.
        QQuickItem *type = itemsNamed(card, "cardType").value(0);
        QVERIFY(type);
        QCOMPARE(type->property("font").value<QFont>().pixelSize(), 14);
        // The line's lower edge is mapped into the card's coordinates, so text running out below
        // the card fails.
        QVERIFY(type->mapToItem(card, QPointF(0, type->height())).y() <= card->height());

        // Each screen's back button, by mouse: the filtered list, then the
        // search screen, back to home.
        for (const int depth : {2, 1}) {
            // Screens lower in the stack may keep their own back buttons, so the last visible one
            // is taken. The first click must lead to depth 2: the way back from the filtered list
            // does not pass the detail page it was opened from.
            QQuickItem *back = nullptr;
            for (QQuickItem *b : itemsNamed(window->contentItem(), "backButton"))
                back = b->isVisible() ? b : back;
            QVERIFY(back);
            // The click goes to a point in the window and not to the button itself, so a button
            // covered by another item would not get it.
            QTest::mouseClick(window, Qt::LeftButton, {}, back->mapToScene(back->boundingRect().center()).toPoint());
            QTRY_COMPARE_WITH_TIMEOUT(stack(*client)->property("depth").toInt(), depth, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!stack(*client)->property("busy").toBool(), 5000);
        }
    }
};

QTEST_MAIN(SearchScreensTest)
#include "test_search_screens.moc"
