#pragma once

// What the window tests share: finding items, counting colours in a shot,
// and failing on any warning the client prints.
#include "core/preferences_store.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

namespace window_checks {

// Repeater delegates are found through the item tree, not the object tree.
inline QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> out;
    if (root->objectName() == name)
        out << root;
    for (QQuickItem *child : root->childItems())
        out << itemsNamed(child, name);
    return out;
}

// The first item of that name, while it is visible; nullptr otherwise.
inline QQuickItem *shownItem(QQuickWindow *window, const QString &name)
{
    QQuickItem *item = itemsNamed(window->contentItem(), name).value(0);
    return item && item->isVisible() ? item : nullptr;
}

inline int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Preferences for a client that starts in the given theme.
inline QString preparePreferences(const QTemporaryDir &dir, const QString &theme)
{
    const QString path = dir.filePath("preferences.json");
    PreferencesStore prefs(path);
    prefs.setString("streaming.theme.mode", theme);
    return path;
}

// A normal session prints no warning: tests collect every Qt or QML warning
// and fail the test function that caused it.
inline QStringList &warnings()
{
    static QStringList list;
    return list;
}

inline QtMessageHandler &previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

inline void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The X server in memory runs without a session: not the client's doing.
    if (type != QtDebugMsg && type != QtInfoMsg && !message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        warnings() << message;
    if (previousHandler())
        previousHandler()(type, context, message);
}

inline void captureWarnings()
{
    previousHandler() = qInstallMessageHandler(recordWarnings);
}

} // namespace window_checks
