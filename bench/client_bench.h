#pragma once

// What the benchmarks of the real client window share: the client started
// against a demo service with its own data folder, until the home grid
// shows videos.
#include "app/client.h"
#include "bench_support.h"
#include "screens/home/home_screen_state.h"

#include <QDir>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <memory>

namespace bench {

// The shown client, or nullptr when it did not show or its grid never filled.
inline std::unique_ptr<Client> homeWithVideos(const QTemporaryDir &data, const QStringList &apiLists)
{
    auto client = std::make_unique<Client>(QDir(data.path()).filePath("preferences.json"), data.path(), apiLists);
    if (!client->show())
        return {};
    client->window()->resize(1280, 800);
    auto *home = client->window()->findChild<HomeScreenState *>();
    if (!waitFor([&] { return home && !home->loading() && home->list()->videoCount() > 0; }, 20'000))
        return {};
    return client;
}

} // namespace bench
