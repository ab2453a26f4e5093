#pragma once

#include <QObject>
#include <QPointer>
#include <QMargins>
#include <QRect>
#include <QVariantMap>
#include <optional>

class PreferencesStore;
class QQuickWindow;

namespace prefkeys {
inline const QString windowGeometry = QStringLiteral("streaming.window.geometry.v1");
inline const QString windowMaximized = QStringLiteral("streaming.window.maximized.v1");
} // namespace prefkeys

// Where the window was: its size and place while neither maximised nor full
// screen, and whether it was maximised. It comes back there, on a screen
// that is still there.
class WindowPlace : public QObject
{
    Q_OBJECT
public:
    explicit WindowPlace(PreferencesStore &prefs, QObject *parent = nullptr);

    // The window's first x, y, width and height (and visibility when it was
    // maximised), for a place that shows on one of these screens' available
    // areas; empty for the window's own defaults.
    QVariantMap initialProperties(const QList<QRect> &screens) const;
    // Follows the window's size, place and state until it goes.
    void follow(QQuickWindow *window);
    // Keeps what was followed; a disk that refuses it costs only that.
    void save();

    // The kept place if enough of it shows on a screen (its top, where the
    // title bar is, at least), made to fit that screen; nothing otherwise.
    static std::optional<QRect> placed(const QRect &kept, const QList<QRect> &screens);
    // A first window's place: 1280 by 800 at most, so that with its frame
    // (the title bar and borders the desktop adds) it fits the available
    // area, centred in it.
    static QRect firstPlace(const QRect &available, const QMargins &frame);
    // The frame assumed before the desktop has drawn one: a Windows title bar
    // and its borders, a little more than most Linux desktops'.
    static constexpr QMargins kAssumedFrame{8, 32, 8, 8};

private:
    void _remember();
    void _fitFirstWindow();

    PreferencesStore &_prefs;
    QPointer<QQuickWindow> _window;
    QRect _normal;
    bool _maximized = false;
    // Nothing was kept: the first window is made to fit once its frame is known.
    mutable bool _first = false;
};
