// A keyword typed in the search screen's box and Enter, until the first
// results are on screen (the window's first swap after the list has them),
// against the demo service; beside it, in the same run, the same search
// request made by curl (process start to exit). Then the same across all
// sources, with one source answering late and one never reached: Enter to
// the first group on screen and to the last, against the search of the
// selected (fastest) source alone from the first part. Run under an X server.
#include "app/client.h"
#include "bench_support.h"
#include "bench_table.h"
#include "demo_service_process.h"
#include "screens/home/home_screen_state.h"
#include "screens/search/search_screen_state.h"
#include "services/playback/playback_log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>

using bench::median;
using bench::waitFor;

namespace {

constexpr int kRounds = 9;
// How late the slow source's node answers each request.
constexpr int kSlowSourceMs = 1500;

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    Client::prepareProcess();
    PlaybackLog::setSink([](const QString &) {});
    const QString curl = bench::requiredProgram("curl");
    DemoServiceProcess service({QStringLiteral("--far-sources"), QString::number(kSlowSourceMs)});
    if (curl.isEmpty() || !bench::started(service))
        return 1;
    QTemporaryDir data;
    Client client(QDir(data.path()).filePath("preferences.json"), data.path(), service.apiLists());
    if (!client.show())
        return 1;
    QQuickWindow *window = client.window();
    window->resize(1280, 800);
    auto *home = window->findChild<HomeScreenState *>();
    if (!waitFor([&] { return !home->loading() && home->list()->videoCount() > 0; }, 20'000))
        return 1;
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window))
        return 1;
    const QStringList keywords{QStringLiteral("微光"), QStringLiteral("江湖"), QStringLiteral("深海"),
                               QStringLiteral("孤城"), QStringLiteral("晨曦")};

    // The search screen with an empty box, as the search destination opens it.
    home->setSearchText(QString());
    home->openSearch();
    SearchScreenState *search = nullptr;
    if (!waitFor([&] { return (search = window->findChild<SearchScreenState *>()) != nullptr; }, 10'000))
        return 1;
    waitFor([] { return false; }, 1000);
    QQuickItem *field = window->findChild<QQuickItem *>("searchField");
    // The box emptied and the keyword typed, ready for Enter.
    const auto type = [&](const QString &keyword) {
        field->forceActiveFocus();
        QTest::keySequence(window, QKeySequence::SelectAll);
        QTest::keyClick(window, Qt::Key_Backspace);
        // Chinese arrives from the input method as one committed string.
        QInputMethodEvent typed;
        typed.setCommitString(keyword);
        QCoreApplication::sendEvent(window->focusObject(), &typed);
    };

    QList<double> clientMs, curlMs;
    for (int round = 0; round <= kRounds; ++round) {
        const QString keyword = keywords[round % keywords.size()];
        type(keyword);
        bool answered = false;
        double shown = -1;
        QElapsedTimer clock;
        QMetaObject::Connection swap = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (answered && shown < 0)
                shown = clock.nsecsElapsed() / 1e6;
        });
        clock.start();
        QTest::keyClick(window, Qt::Key_Return);
        waitFor([&] {
            answered = !search->loading() && search->keyword() == keyword && search->list()->videoCount() > 0;
            return shown >= 0;
        }, 10'000);
        QObject::disconnect(swap);
        if (shown < 0) {
            std::fprintf(stderr, "round %d: no results for %s\n", round, qPrintable(keyword));
            return 1;
        }

        // The same request, to the node that answered the client, by curl.
        QString origin;
        const QStringList seen = service.accessLog();
        for (auto it = seen.crbegin(); it != seen.crend() && origin.isEmpty(); ++it) {
            if (it->contains(QLatin1String(" /api/provide/")))
                origin = it->section(QLatin1Char(' '), 0, 0);
        }
        QUrl address(origin + QStringLiteral("/api/provide/"));
        address.setQuery(QUrlQuery{{"ac", "search"}, {"q", keyword}, {"page", "1"}, {"limit", "55"}});
        QProcess process;
        QElapsedTimer curlClock;
        curlClock.start();
        process.start(curl, {"-s", "-o", "/dev/null", address.toString(QUrl::FullyEncoded)});
        process.waitForFinished(10'000);
        const double curlTime = curlClock.nsecsElapsed() / 1e6;
        if (round == 0)
            continue; // caches warm on both sides
        clientMs << shown;
        curlMs << curlTime;
        waitFor([] { return false; }, 300);
    }
    // Across all sources.
    search->setAllSources(true);
    AllSourcesSearch *all = search->allSourcesSearch();
    QList<double> firstMs, lastMs;
    for (int round = 0; round <= kRounds; ++round) {
        const QString keyword = keywords[round % keywords.size()];
        type(keyword);
        bool started = false;
        double first = -1, last = -1;
        QElapsedTimer clock;
        QMetaObject::Connection swap = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            if (!started || all->keyword() != keyword)
                return;
            if (first < 0 && all->count() > 0)
                first = clock.nsecsElapsed() / 1e6;
            if (last < 0 && !all->running())
                last = clock.nsecsElapsed() / 1e6;
        });
        clock.start();
        QTest::keyClick(window, Qt::Key_Return);
        started = true;
        waitFor([&] { return last >= 0; }, 20'000);
        QObject::disconnect(swap);
        if (first < 0 || last < 0) {
            std::fprintf(stderr, "all sources, round %d: the groups never all came for %s\n", round, qPrintable(keyword));
            return 1;
        }
        if (round == 0)
            continue; // every source's node found once
        firstMs << first;
        lastMs << last;
        waitFor([] { return false; }, 300);
    }
    const int sources = all->sourceCount();

    std::printf("search, Enter to first results on screen: client median %.0f ms, curl of the same request %.0f ms, "
                "ratio %.2f (%d rounds)\n",
                median(clientMs), median(curlMs), median(clientMs) / median(curlMs), kRounds);
    bench::tableRow(QStringLiteral("Search Enter → first results on screen"), bench::ms(median(clientMs)),
                    QStringLiteral("curl %1").arg(bench::ms(median(curlMs))),
                    bench::times(median(clientMs) / median(curlMs)), QStringLiteral("—"));
    std::printf("all %d sources: first group %.0f ms, last group %.0f ms (one source answering after %d ms, one "
                "unreachable), against one source alone %.0f ms\n",
                sources, median(firstMs), median(lastMs), kSlowSourceMs, median(clientMs));
    bench::tableRow(QStringLiteral("Search all %1 sources, Enter → first group on screen").arg(sources),
                    bench::ms(median(firstMs)), QStringLiteral("one source alone %1").arg(bench::ms(median(clientMs))),
                    bench::times(median(firstMs) / median(clientMs)), QStringLiteral("—"));
    bench::tableRow(QStringLiteral("… → last group on screen (one source %1 ms late, one unreachable)").arg(kSlowSourceMs),
                    bench::ms(median(lastMs)), QStringLiteral("one source alone %1").arg(bench::ms(median(clientMs))),
                    bench::times(median(lastMs) / median(clientMs)), QStringLiteral("—"));
    return 0;
}
