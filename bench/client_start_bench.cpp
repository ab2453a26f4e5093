// Process start until the home grid shows posters, against a running demo
// service. Usage: bench_client_start PORT cold|warm [DIR]
// "cold" starts from empty preferences (the API lists are scanned); "warm"
// reuses DIR from an earlier run (the source table is stored).
#include "app/client.h"
#include "screens/home/home_screen_state.h"
#include "widgets/poster_image_provider.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_client_start PORT cold|warm [DIR]\n");
        return 2;
    }
    QStringList lists;
    for (int k = 1; k <= 10; ++k)
        lists << QStringLiteral("http://127.0.0.%1:%2/api_list/").arg(k).arg(args[1]);
    QTemporaryDir temp;
    const QString dir = args[2] == QLatin1String("warm") && args.size() > 3 ? args[3] : temp.path();
    QDir().mkpath(dir);

    Client::prepareProcess();
    Client client(QDir(dir).filePath("preferences.json"), dir, lists);
    if (!client.show())
        return 1;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *home = client.window()->findChild<HomeScreenState *>();
        // The first screenful of posters decoded and handed to the scene.
        if (home && home->list()->videoCount() > 0 && PosterImageProvider::memoryCacheCount() >= 8) {
            std::printf("first grid with posters after %lld ms\n", static_cast<long long>(clock.elapsed()));
            QCoreApplication::quit();
        }
    });
    poll.start();
    QTimer::singleShot(30'000, [] { QCoreApplication::exit(3); });
    return app.exec();
}
