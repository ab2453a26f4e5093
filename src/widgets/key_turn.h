#pragma once

#include <QObject>
#include <qqmlintegration.h>

// Whether the keyboard is at work in this turn of the event loop: a focus
// change seen while a key is handled is the person's own move, one that
// follows a timer, a player's event or a click is not. A scrolling page
// brings the keyboard's place into view only for the first kind, and stays
// where the person put it for the others.
class KeyTurn : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Read where the focus changes, not later: a call put off to the next
    // turn finds the turn over.
    Q_PROPERTY(bool active READ active)
public:
    explicit KeyTurn(QObject *parent = nullptr);
    ~KeyTurn() override;

    bool active() const { return _active; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool _active = false;
};
