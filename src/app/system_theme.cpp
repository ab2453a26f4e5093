#include "app/system_theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#elif defined(Q_OS_WIN)
#include <QSettings>
#endif

namespace {

#if defined(Q_OS_LINUX)
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal wraps the value once more in Read's answer; take it out of
// however many variants it comes in.
unsigned schemeOf(QVariant value)
{
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const unsigned scheme = value.toUInt(&ok);
    return ok && scheme <= SystemTheme::kPreferLight ? scheme : 0;
}

#endif

bool paletteIsDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

#if defined(Q_OS_LINUX)
// The portal's change signal carries a D-Bus variant, which only a slot of
// Qt's string form can take.
class PortalListener : public QObject
{
    Q_OBJECT
public:
    explicit PortalListener(SystemTheme *theme)
        : QObject(theme)
        , _theme(theme)
    {
    }

public slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
    {
        if (group == kAppearance && key == kColorScheme)
            _theme->_setPreference(schemeOf(QVariant::fromValue(value)));
    }

private:
    SystemTheme *_theme;
};
#endif

SystemTheme::SystemTheme(QObject *parent)
    : QObject(parent)
{
    // Qt sends these when the desktop's theme or palette changes.
    qApp->installEventFilter(this);
    _askPlatform();
    _update();
}

bool SystemTheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
#if defined(Q_OS_WIN)
        _askPlatform();
#endif
        _update();
    }
    return QObject::eventFilter(watched, event);
}

void SystemTheme::_setPreference(unsigned preference)
{
    _preference = preference;
    _update();
}

void SystemTheme::_askPlatform()
{
#if defined(Q_OS_LINUX)
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The slot's argument type is found by its name, known only once registered.
    qRegisterMetaType<QDBusVariant>();
    bus.connect(kPortalService, kPortalPath, kSettings, QStringLiteral("SettingChanged"), new PortalListener(this),
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    // Asked without waiting: a desktop without the portal costs the start
    // nothing, and the palette decides meanwhile.
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings, QStringLiteral("Read"));
    read << kAppearance << kColorScheme;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError())
            return;
        _setPreference(schemeOf(QVariant::fromValue(reply.value())));
    });
#elif defined(Q_OS_WIN)
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    _preference = !light.isValid() ? 0 : light.toInt() == 0 ? kPreferDark : kPreferLight;
#endif
}

void SystemTheme::_update()
{
    const bool dark = _preference == kPreferDark || (_preference != kPreferLight && paletteIsDark());
    if (dark == _dark)
        return;
    _dark = dark;
    emit darkChanged();
}

#if defined(Q_OS_LINUX)
#include "system_theme.moc"
#endif
