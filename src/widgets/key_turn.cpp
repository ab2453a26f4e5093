#include "widgets/key_turn.h"

#include <QCoreApplication>
#include <QEvent>

KeyTurn::KeyTurn(QObject *parent)
    : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

KeyTurn::~KeyTurn()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool KeyTurn::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::KeyPress:
        if (!_active) {
            _active = true;
            // Posted before the key is handled: it runs once the key and
            // everything it did at once are done.
            QMetaObject::invokeMethod(this, [this] { _active = false; }, Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
