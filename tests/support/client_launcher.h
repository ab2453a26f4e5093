#pragma once

// What the end-to-end tests of the real client share: starting it on the
// demo service in a window that has the keyboard, finding its screens, and
// saving what it shows as a test artefact.
#include "app/client.h"
#include "screens/detail/detail_screen_state.h"
#include "screens/home/home_screen_state.h"
#include "window_checks.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

namespace client_launch {

inline HomeScreenState *home(Client &client)
{
    return client.window()->findChild<HomeScreenState *>();
}

inline QQuickItem *stack(Client &client)
{
    return client.window()->findChild<QQuickItem *>("stack");
}

// The detail screen on top of the stack, when one is: not a page still being
// built out of sight.
inline DetailScreenState *detail(Client &client)
{
    QQuickItem *top = stack(client) ? stack(client)->property("currentItem").value<QQuickItem *>() : nullptr;
    return top ? top->findChild<DetailScreenState *>() : nullptr;
}

// No detail screen at all: one that left the stack is gone as well, with
// whatever it wrote on its way out.
inline bool noDetail(Client &client)
{
    return client.window()->findChildren<DetailScreenState *>().isEmpty();
}

// No screen is sliding in or out.
inline bool settled(Client &client, int timeoutMs = 5000)
{
    return QTest::qWaitFor([&] { return !stack(client)->property("busy").toBool(); }, timeoutMs);
}

// The client on these API lists, in a window of this theme and size, once
// the catalogue and the advertisement pack with its pictures are there (so
// that a first open shows the pre-roll), with the keyboard.
inline std::unique_ptr<Client> start(const QTemporaryDir &data, const QStringList &apiLists,
                                     const QString &theme = QStringLiteral("light"), QSize size = {1280, 800})
{
    auto client = std::make_unique<Client>(window_checks::preparePreferences(data, theme), data.path(), apiLists);
    if (!client->show())
        return {};
    client->window()->resize(size);
    if (!QTest::qWaitFor(
            [&] {
                return home(*client) && !home(*client)->loading() && home(*client)->list()->videoCount() > 0
                    && !client->app().ads()->items().isEmpty();
            },
            20'000))
        return {};
    client->window()->requestActivate();
    if (!QTest::qWaitForWindowActive(client->window()))
        return {};
    return client;
}

// Every poster on screen is drawn, its picture or the fallback.
inline bool postersSettled(QQuickWindow *window, int timeoutMs = 10'000)
{
    const auto settledNow = [window] {
        std::function<bool(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible())
                return true;
            const QVariant settled = item->property("posterSettled");
            if (settled.isValid() && item->width() > 0 && !settled.toBool())
                return false;
            for (QQuickItem *child : item->childItems()) {
                if (!walk(child))
                    return false;
            }
            return true;
        };
        return walk(window->contentItem());
    };
    return QTest::qWaitFor(settledNow, timeoutMs);
}

// What the window shows once animations and late pictures have settled,
// saved as <name>.png in the artefacts folder.
inline QImage save(QQuickWindow *window, const QString &name, int settleMs = 400)
{
    QTest::qWait(settleMs);
    const QImage shot = window->grabWindow();
    const QString folder = QStringLiteral(ARTEFACTS_DIR);
    QDir().mkpath(folder);
    shot.save(QDir(folder).filePath(name + ".png"));
    return shot;
}

} // namespace client_launch
