#pragma once

#include "screens/home/library_follower.h"

#include <QVariantList>
#include <qqmlintegration.h>

// One library pane (favourites or history) of the selected source.
class LibraryPaneState : public LibraryFollower
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool history READ history WRITE setHistory NOTIFY kindChanged)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY entriesChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
public:
    using LibraryFollower::LibraryFollower;

    bool history() const { return _history; }
    void setHistory(bool history);
    QVariantList entries() const { return _entries; }
    bool loading() const { return _loading; }
    // The last failed change, in words for the user; empty when none.
    QString message() const { return _message; }

    void reload() override;
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void clear();

signals:
    void kindChanged();
    void entriesChanged();
    void messageChanged();

private:
    void setMessage(const QString &message);

    bool _history = false;
    QVariantList _entries;
    bool _loading = true;
    QString _message;
};
