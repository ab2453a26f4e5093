#pragma once

#include <QObject>
#include <QPointer>

class Player;
class QDBusPendingCallWatcher;

// Keeps the display from blanking while the player plays: the desktop's
// screen saver is inhibited over D-Bus on Linux, the thread's execution state
// is raised on Windows. Where neither exists it quietly does nothing.
class ScreenAwake : public QObject
{
    Q_OBJECT

public:
    explicit ScreenAwake(Player &player, QObject *parent = nullptr);
    ~ScreenAwake() override;

    // Whether the screen is currently asked to stay on.
    bool held() const { return _wanted; }

private:
    void follow(bool playing);
    void hold();
    void release();

    bool _wanted = false;
#ifndef Q_OS_WIN
    // The screen saver answers Inhibit with a cookie; until it does, a
    // release has to wait for it.
    uint _cookie = 0;
    QPointer<QDBusPendingCallWatcher> _pending;
#endif
};
