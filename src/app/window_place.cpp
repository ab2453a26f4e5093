/*
 * Restores a window's place from the preferences and writes it back later. The stored text becomes
 * a rectangle that is fitted to a screen, or replaced by a centred first place when it cannot be
 * used. From then on the window's signals feed _remember, whose last normal geometry is what save
 * writes. initialProperties has to run before follow: it sets _first, which decides whether the
 * window is fitted again once its real frame is known.
 */
#include "app/window_place.h"

#include "core/errors.h"
#include "core/preferences_store.h"

#include <QQuickWindow>
#include <QScreen>

#include <memory>
#include <QStringList>

namespace {

// As much of the top of the window as must show for a person to grab it.
constexpr int kGrabWidth = 120;
constexpr int kGrabHeight = 40;

// Reads "x,y,width,height" as save writes it. Anything else, such as a missing part or a number
// too big for an int, counts as nothing kept. x and y may be negative, as on a screen left of the
// main one.
std::optional<QRect> parseRect(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (v[2] <= 0 || v[3] <= 0)
        return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

} // namespace

WindowPlace::WindowPlace(PreferencesStore &prefs, QObject *parent)
    : QObject(parent)
    , _prefs(prefs)
{
}

std::optional<QRect> WindowPlace::placed(const QRect &kept, const QList<QRect> &screens)
{
    for (const QRect &screen : screens) {
        const QRect top(kept.x(), kept.y(), kept.width(), std::min(kept.height(), kGrabHeight));
        const QRect seen = top.intersected(screen);
        // A window smaller than the grab area must show its whole width or height instead. At x
        // 1800 on a 1920-wide screen a 1280-wide window shows 120 and passes; at 1801 it does not.
        if (seen.width() < std::min(kGrabWidth, kept.width()) || seen.height() < std::min(kGrabHeight, kept.height()))
            continue;
        // Never larger than the screen it is on, nor past its edges.
        QRect fitted(kept.topLeft(), kept.size().boundedTo(screen.size()));
        // QRect's right() is left + width - 1, hence the + 1: the window at 1800 above moves to
        // 1919 - 1280 + 1 = 640. The size was bounded first, so the upper limit cannot fall below
        // the lower one, which std::clamp requires.
        fitted.moveLeft(std::clamp(fitted.left(), screen.left(), screen.right() - fitted.width() + 1));
        fitted.moveTop(std::clamp(fitted.top(), screen.top(), screen.bottom() - fitted.height() + 1));
        return fitted;
    }
    return std::nullopt;
}

// The result excludes the frame. A 1366 by 728 area at 0,0 with kAssumedFrame gives 1280 by 688 at
// 43,32: the outer width is 1296, so 35 is left on each side, plus the 8 of the border.
QRect WindowPlace::firstPlace(const QRect &available, const QMargins &frame)
{
    const int width = std::max(1, std::min(1280, available.width() - frame.left() - frame.right()));
    const int height = std::max(1, std::min(800, available.height() - frame.top() - frame.bottom()));
    const int outerWidth = width + frame.left() + frame.right();
    const int outerHeight = height + frame.top() + frame.bottom();
    return QRect(available.x() + std::max(0, (available.width() - outerWidth) / 2) + frame.left(),
                 available.y() + std::max(0, (available.height() - outerHeight) / 2) + frame.top(), width, height);
}

QVariantMap WindowPlace::initialProperties(const QList<QRect> &screens) const
{
    QVariantMap properties;
    const std::optional<QRect> kept = parseRect(_prefs.getString(prefkeys::windowGeometry).value_or(QString()));
    std::optional<QRect> place = kept ? placed(*kept, screens) : std::nullopt;
    // A kept place that shows on none of the screens counts as a first window too.
    _first = !place && !screens.isEmpty();
    if (_first)
        place = firstPlace(screens.first(), kAssumedFrame);
    if (place) {
        properties.insert(QStringLiteral("x"), place->x());
        properties.insert(QStringLiteral("y"), place->y());
        properties.insert(QStringLiteral("width"), place->width());
        properties.insert(QStringLiteral("height"), place->height());
    }
    if (_prefs.getBool(prefkeys::windowMaximized).value_or(false))
        properties.insert(QStringLiteral("visibility"), int(QWindow::Maximized));
    return properties;
}

void WindowPlace::follow(QQuickWindow *window)
{
    _window = window;
    if (!window)
        return;
    const auto track = [this] { _remember(); };
    for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, signal, this, track);
    connect(window, &QWindow::windowStateChanged, this, track);
    // Takes the present state at once, so save has a geometry even if the window never moves.
    track();
    if (_first) {
        // The desktop's frame is known once the window is on screen.
        auto shown = std::make_shared<QMetaObject::Connection>();
        *shown = connect(window, &QQuickWindow::frameSwapped, this, [this, shown] {
            // The handle is shared because it exists only after connect returns, while the lambda
            // needs it to end the connection. The queued call leaves the render thread, where
            // frameSwapped may be emitted.
            disconnect(*shown);
            _fitFirstWindow();
        }, Qt::QueuedConnection);
    }
}

void WindowPlace::_fitFirstWindow()
{
    if (!_window || !_window->screen() || _window->windowStates() != Qt::WindowNoState)
        return;
    const QRect available = _window->screen()->availableGeometry();
    if (available.contains(_window->frameGeometry()))
        return;
    // Smaller where it must be, and moved inside; a size the person chose
    // meanwhile stays where it fits.
    const QMargins frame = _window->frameMargins();
    const QSize room(available.width() - frame.left() - frame.right(), available.height() - frame.top() - frame.bottom());
    // With 728 of height, a 40-high title bar and 8 below, a 688-high window shrinks to 680 and
    // its top moves to 40.
    QRect fitted(_window->position(), _window->size().boundedTo(room));
    fitted.moveLeft(std::clamp(fitted.left(), available.left() + frame.left(),
                               std::max(available.left() + frame.left(), available.right() - frame.right() - fitted.width() + 1)));
    fitted.moveTop(std::clamp(fitted.top(), available.top() + frame.top(),
                              std::max(available.top() + frame.top(), available.bottom() - frame.bottom() - fitted.height() + 1)));
    _window->setGeometry(fitted);
}

void WindowPlace::_remember()
{
    if (!_window)
        return;
    const Qt::WindowStates states = _window->windowStates();
    // Full screen is a video's, not the window's: it keeps what it was.
    if (states & Qt::WindowFullScreen)
        return;
    _maximized = states.testFlag(Qt::WindowMaximized);
    // A maximised or minimised geometry would overwrite the size to return to.
    if (!_maximized && !states.testFlag(Qt::WindowMinimized))
        _normal = _window->geometry();
}

void WindowPlace::save()
{
    // What the window is now, when its last move has not been announced yet.
    _remember();
    // Still invalid when no normal state was ever seen; both stored values then stay as they were.
    if (!_normal.isValid())
        return;
    try {
        _prefs.setString(prefkeys::windowGeometry, QStringLiteral("%1,%2,%3,%4")
                                                       .arg(_normal.x())
                                                       .arg(_normal.y())
                                                       .arg(_normal.width())
                                                       .arg(_normal.height()));
        _prefs.setBool(prefkeys::windowMaximized, _maximized);
    } catch (const StateError &) {
    }
}
