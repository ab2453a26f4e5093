// "换源" pressed on a detail screen, until the first copy is on screen (the
// window's first swap after the list has it, still measuring) and until every
// copy is measured, against the demo service, whose title here is on a fast
// and on a slow mirror. The reference, in the same run: the same name
// searched across all sources on the search screen, Enter to its first
// group on screen. Run under an X server.
#include "app/client.h"
#include "bench_support.h"
#include "bench_table.h"
#include "demo_service_process.h"
#include "screens/detail/detail_screen_state.h"
#include "screens/home/home_screen_state.h"
#include "screens/search/search_screen_state.h"
#include "services/playback/playback_log.h"
#include "window_checks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using bench::median;
using bench::waitFor;

namespace {

// Both loops count from 0 up to and including this number, so each makes six passes; round 0 is
// left out of the lists, which leaves five samples for each median.
constexpr int kRounds = 5;
// On the demo service, on the fast mirror as it is and on the slow one with
// its season written out.
const QString kVideo = QStringLiteral("1027");
// Serves both parts: it is typed as the keyword of the reference search and given as the name of
// the video opened on the detail screen, so the two timings concern the same title.
const QString kName = QStringLiteral("江湖计划");

} // namespace

// Both parts run one after the other in the same window. A step that fails or times out returns 1
// before the results are printed, so a printed table means that every round finished.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Client::prepareProcess();
    PlaybackLog::setSink([](const QString &) {});
    DemoServiceProcess service;
    if (!bench::started(service)) {
        std::fprintf(stderr, "the demo service did not start\n");
        return 1;
    }
    // Declared before the client, so it is destroyed after it: the directory with the preferences
    // and data outlives the client that was given its path.
    QTemporaryDir data;
    Client client(QDir(data.path()).filePath("preferences.json"), data.path(), service.apiLists());
    if (!client.show()) {
        std::fprintf(stderr, "the window did not show\n");
        return 1;
    }
    QQuickWindow *window = client.window();
    window->resize(1280, 800);
    auto *home = window->findChild<HomeScreenState *>();
    if (!waitFor([&] { return !home->loading() && home->list()->videoCount() > 0; }, 20'000)) {
        std::fprintf(stderr, "no posters on the home screen\n");
        return 1;
    }
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window)) {
        std::fprintf(stderr, "the window never became active\n");
        return 1;
    }

    // The reference: the name searched across all sources.
    home->setSearchText(QString());
    home->openSearch();
    SearchScreenState *search = nullptr;
    // The predicate also does the lookup: each try assigns search, which stays null until the
    // screen exists.
    if (!waitFor([&] { return (search = window->findChild<SearchScreenState *>()) != nullptr; }, 10'000)) {
        std::fprintf(stderr, "the search screen did not open\n");
        return 1;
    }
    // A predicate that is never true makes waitFor a plain pause, here of one second before
    // anything is timed.
    waitFor([] { return false; }, 1000);
    search->setAllSources(true);
    AllSourcesSearch *all = search->allSourcesSearch();
    QQuickItem *field = window->findChild<QQuickItem *>("searchField");
    QList<double> searchMs;
    for (int round = 0; round <= kRounds; ++round) {
        field->forceActiveFocus();
        // Clears what the previous round typed; otherwise the committed text would be added to it
        // and round 1 would search for the name twice over.
        QTest::keySequence(window, QKeySequence::SelectAll);
        QTest::keyClick(window, Qt::Key_Backspace);
        QInputMethodEvent typed;
        typed.setCommitString(kName);
        QCoreApplication::sendEvent(window->focusObject(), &typed);
        // Turns true once keyClick has returned, so a swap handled during the key press, when the
        // list may still hold the previous round's groups, is not taken as the answer.
        bool started = false;
        double first = -1;
        QElapsedTimer clock;
        QMetaObject::Connection swap = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (started && first < 0 && all->count() > 0)
                first = clock.nsecsElapsed() / 1e6;
        });
        // Started ahead of the key press, so the time spent handling Enter counts too.
        clock.start();
        QTest::keyClick(window, Qt::Key_Return);
        started = true;
        // Waits beyond the first group until the whole search has ended, so that late answers do
        // not run into the next round's timing.
        waitFor([&] { return first >= 0 && !all->running(); }, 20'000);
        // The lambda refers to this round's local variables, so the connection must not outlast
        // the round.
        QObject::disconnect(swap);
        if (first < 0) {
            std::fprintf(stderr, "the all-sources search never answered\n");
            return 1;
        }
        if (round > 0) // every source's node found once
            searchMs << first;
        waitFor([] { return false; }, 300);
    }
    QTest::keyClick(window, Qt::Key_Escape);
    waitFor([] { return false; }, 1000);

    // 换源 on the detail screen of the same title.
    VideoSummary video;
    video.id = kVideo;
    video.source = home->selectedSourceId();
    video.name = kName;
    home->openLibraryVideo(video, 0);
    DetailScreenState *detail = nullptr;
    // The lookup comes first and && stops at null, so loaded() is asked only of a screen that
    // exists.
    if (!waitFor([&] { return (detail = window->findChild<DetailScreenState *>()) && detail->loaded(); }, 10'000)) {
        std::fprintf(stderr, "the detail did not load\n");
        return 1;
    }
    waitFor([] { return false; }, 2000);
    SourceSwitch *sw = detail->sourceSwitch();
    QList<double> firstMs, measuredMs, allMs;
    int copies = 0;
    for (int round = 0; round <= kRounds; ++round) {
        QQuickItem *button = nullptr;
        // Looked up anew each round. Several items can carry the name, and the last visible one
        // wins: with a visible A followed by a hidden B, button stays A.
        for (QQuickItem *item : window_checks::itemsNamed(window->contentItem(), QStringLiteral("switchSourceButton")))
            button = item->isVisible() ? item : button;
        if (!button) {
            std::fprintf(stderr, "no 换源 button on screen\n");
            return 1;
        }
        bool pressed = false;
        // -1 means not seen yet; each time is set once, at the first swap that meets its
        // condition.
        double first = -1, measured = -1, last = -1;
        QElapsedTimer clock;
        QMetaObject::Connection swap = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (!pressed)
                return;
            // Looks at the top entry alone, and only after count() shows there is one. If that
            // entry is playable at the very swap that first shows the list, measured and first are
            // taken moments apart.
            if (measured < 0 && sw->count() > 0 && sw->candidate(0)->state == SourceSwitch::State::Playable)
                measured = clock.nsecsElapsed() / 1e6;
            if (first < 0 && sw->count() > 0)
                first = clock.nsecsElapsed() / 1e6;
            // This also holds when the switch ends without finding a copy; first then stays -1 and
            // the round is reported as failed with the status text.
            if (last < 0 && !sw->running())
                last = clock.nsecsElapsed() / 1e6;
        });
        clock.start();
        // The button's centre is mapped to scene coordinates because mouseClick expects a position
        // within the window.
        QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
        pressed = true;
        waitFor([&] { return last >= 0; }, 20'000);
        QObject::disconnect(swap);
        if (first < 0 || last < 0) {
            std::fprintf(stderr, "round %d: %s\n", round, qPrintable(sw->statusText()));
            return 1;
        }
        // Overwritten each round, so the printed count is that of the last one.
        copies = sw->count();
        QTest::keyClick(window, Qt::Key_Escape);
        waitFor([] { return false; }, 500);
        if (round == 0)
            continue; // the mirrors' nodes found once
        firstMs << first;
        measuredMs << measured;
        allMs << last;
    }

    std::printf("换源: first copy on screen %.0f ms, all %d measured %.0f ms; the name searched across all sources, "
                "first group on screen %.0f ms (%d rounds)\n",
                median(firstMs), copies, median(allMs), median(searchMs), kRounds);
    // The ratio sets this median against the reference's: 120 ms against 100 ms gives 1.2. The
    // target beside it is passed as text, and main does not compare the two.
    bench::tableRow(QStringLiteral("换源 pressed → first copy on screen"), bench::ms(median(firstMs)),
                    QStringLiteral("all-sources search, first group %1").arg(bench::ms(median(searchMs))),
                    bench::times(median(firstMs) / median(searchMs)), QStringLiteral("≤ 1.2 ×"));
    bench::tableRow(QStringLiteral("… → the best copy measured on screen"), bench::ms(median(measuredMs)),
                    QStringLiteral("all-sources search, first group %1").arg(bench::ms(median(searchMs))),
                    bench::times(median(measuredMs) / median(searchMs)), QStringLiteral("—"));
    bench::tableRow(QStringLiteral("… → all %1 copies measured (one on media at 100 KB/s)").arg(copies),
                    bench::ms(median(allMs)),
                    QStringLiteral("all-sources search, first group %1").arg(bench::ms(median(searchMs))),
                    bench::times(median(allMs) / median(searchMs)), QStringLiteral("—"));
    return 0;
}
