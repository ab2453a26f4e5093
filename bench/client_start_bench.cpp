// The client as main() runs it, for bench_start to time from outside: prints
// "first-frame" when the window swaps its first frame with at least eight
// posters on screen. With --idle-ms it then waits that long and prints
// "idle"; with --scroll it next scrolls the home grid to its end, a screenful
// at a time, waiting at each for the posters in view, and prints "scrolled".
// It runs until it is killed.
// Usage: bench_client_start LIST[,LIST...] DIR [--idle-ms N] [--scroll]
#include "app/client.h"
#include "frame_probe.h"
#include "screens/home/home_screen_state.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One screenful further each time the posters in view have loaded (or after
// a second at most), until the end of the grid.
void scrollToEnd(QQuickItem *grid, QQuickItem *root)
{
    auto *timer = new QTimer(grid);
    timer->setInterval(20);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, grid, [=] {
        const double y = grid->property("contentY").toDouble();
        const double end = grid->property("contentHeight").toDouble() - grid->height()
                           + grid->property("originY").toDouble();
        const bool settled = bench::imagesShown(root, QStringLiteral("image://poster")) >= 8 || ++*waited > 50;
        if (!settled)
            return;
        *waited = 0;
        if (y >= end - 1) {
            timer->stop();
            QTimer::singleShot(2000, [] { say("scrolled"); });
            return;
        }
        grid->setProperty("contentY", std::min(end, y + grid->height()));
    });
    timer->start();
}

} // namespace

int main(int argc, char **argv)
{
    bench::mark("main");
    QCoreApplication::setOrganizationName(QStringLiteral("Chengzhou"));
    QCoreApplication::setApplicationName(QStringLiteral("chengzhou"));
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("澄舟"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/logo.png")));
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_client_start LIST[,LIST...] DIR [--idle-ms N] [--scroll]\n");
        return 2;
    }
    const QStringList lists = args[1].split(QLatin1Char(','));
    const QString dir = args[2];
    const int idleAt = args.indexOf(QStringLiteral("--idle-ms"));
    const int idleMs = idleAt > 0 && idleAt + 1 < args.size() ? args[idleAt + 1].toInt() : -1;
    const bool scroll = args.contains(QStringLiteral("--scroll"));
    QDir().mkpath(dir);

    bench::mark("application made");
    Client::prepareProcess();
    bench::mark("process prepared");
    Client client(QDir(dir).filePath(QStringLiteral("preferences.json")), dir, lists);
    bench::mark("services made");
    QObject::connect(client.app().endpoints(), &EndpointManager::currentNodeChanged, &app,
                     [] { bench::mark("node chosen"); });
    if (!client.show())
        return 1;
    bench::mark("window loaded");
    QQuickWindow *window = client.window();
    QQuickItem *root = window->contentItem();
    if (auto *home = window->findChild<HomeScreenState *>()) {
        QObject::connect(home, &HomeScreenState::loadingChanged, &app, [home] {
            bench::mark(home->loading() ? "catalogue loading" : "catalogue shown");
        });
    }
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, &app, [] {
        static bool once = false;
        if (!std::exchange(once, true))
            bench::mark("first sync begins");
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::afterSynchronizing, &app, [] {
        static bool once = false;
        if (!std::exchange(once, true))
            bench::mark("first sync ends");
    }, Qt::DirectConnection);
    bench::FrameProbe probe(window, [root] { return bench::imagesShown(root, QStringLiteral("image://poster")) >= 8; },
                            "first-frame");
    if (idleMs >= 0) {
        probe.afterReport(idleMs, [&] {
            say("idle");
            if (scroll) {
                if (auto *grid = window->findChild<QQuickItem *>(QStringLiteral("homeGrid")))
                    scrollToEnd(grid, root);
            }
        });
    }
    return app.exec();
}
