/*
 * Turns the player's playing signal into a request that keeps the display on. follow() lets only
 * real changes through, so hold() and release() alternate. On Windows each is one system call;
 * elsewhere hold() sends Inhibit over the session bus, and release() returns the cookie from the
 * reply with UnInhibit. Playback can stop before that reply, so its handler checks _wanted again.
 */
#include "player/screen_awake.h"

#include "player/player.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace {
#ifndef Q_OS_WIN
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
#endif
} // namespace

ScreenAwake::ScreenAwake(Player &player, QObject *parent)
    : QObject(parent)
{
    connect(&player, &Player::playingChanged, this, &ScreenAwake::follow);
    // The signal tells only of changes, so a player that is already playing is picked up here.
    follow(player.state().playing);
}

ScreenAwake::~ScreenAwake()
{
    follow(false);
#ifndef Q_OS_WIN
    if (_pending) {
        // The cookie is still on its way: hand it back whenever it arrives.
        _pending->disconnect(this);
        // As a child, the watcher would be deleted with this object and the cookie lost; it now
        // frees itself in the handler.
        _pending->setParent(nullptr);
        connect(_pending, &QDBusPendingCallWatcher::finished, _pending, [](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<uint> reply = *w;
            if (reply.isError())
                return;
            QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
            call << reply.value();
            QDBusConnection::sessionBus().asyncCall(call);
        });
    }
#endif
}

void ScreenAwake::follow(bool playing)
{
    if (playing == _wanted)
        return;
    _wanted = playing;
    if (playing)
        hold();
    else
        release();
}

#ifdef Q_OS_WIN

void ScreenAwake::hold()
{
    // ES_CONTINUOUS keeps the flags in force until this same thread sets them again.
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
}

void ScreenAwake::release()
{
    SetThreadExecutionState(ES_CONTINUOUS);
}

#else

void ScreenAwake::hold()
{
    // A stop and restart before the reply sends no second Inhibit: the first one's cookie then
    // serves.
    if (_cookie != 0 || _pending)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("澄舟") << QStringLiteral("正在播放视频");
    // Asynchronous: a slow or absent service must not stall the UI.
    _pending = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(_pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        _pending = nullptr;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            return;
        _cookie = reply.value();
        // Playback stopped while the request was on its way.
        if (!_wanted)
            release();
    });
}

void ScreenAwake::release()
{
    // With a request still pending there is no cookie yet, and the reply handler releases instead.
    if (_cookie == 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << _cookie;
    _cookie = 0;
    QDBusConnection::sessionBus().asyncCall(call);
}

#endif
