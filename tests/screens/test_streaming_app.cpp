// The theme mode: how it is restored at start and stored on every change.
#include "app/streaming_app.h"
#include "test_env.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>

// The desktop portal's settings as a desktop answers them: the colour
// scheme is read once and announced when it changes.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Colour scheme as the portal numbers it: 0 is no preference, 1 prefers dark, 2 prefers light.
    uint scheme = 0;
    // The new value is stored before the signal goes out, so a Read prompted by the signal answers
    // the same. The signal carries the number in one variant, where Read uses two.
    void change(uint next)
    {
        scheme = next;
        emit SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                            QDBusVariant(QVariant::fromValue(next)));
    }
public slots:
    // An unknown group or key gets an empty string in the same double wrapping, not a D-Bus error.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        // Read wraps the value in one more variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
    }
signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

namespace {
// Changes Window in every colour group and keeps the application's other colours, so only the
// background can tip a test between light and dark.
QPalette paletteWithWindow(const char *colour)
{
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, QColor(colour));
    return palette;
}
} // namespace

// The palette belongs to the whole application and outlives a test, so the two tests that set it
// do so before they build their StreamingApp, and both end on white.
class StreamingAppTest : public QObject
{
    Q_OBJECT

private slots:
    // An invalid QVariant stands for a key that is not stored, which a plain string or bool column
    // could not tell apart from an empty text or false.
    void restoresTheStartMode_data()
    {
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QVariant>("dark");
        QTest::addColumn<int>("mode");
        QTest::newRow("system text wins over the boolean") << QVariant("system") << QVariant(true) << int(StreamingApp::System);
        QTest::newRow("no text, boolean true") << QVariant() << QVariant(true) << int(StreamingApp::Dark);
        QTest::newRow("no text, boolean false") << QVariant() << QVariant(false) << int(StreamingApp::Light);
        QTest::newRow("neither") << QVariant() << QVariant() << int(StreamingApp::System);
        // Expecting Light here shows that "blue" counts as no text at all; read as System, it
        // would fail the row.
        QTest::newRow("unknown text: the boolean decides") << QVariant("blue") << QVariant(false) << int(StreamingApp::Light);
        QTest::newRow("dark text") << QVariant("dark") << QVariant(false) << int(StreamingApp::Dark);
    }
    void restoresTheStartMode()
    {
        QFETCH(QVariant, text);
        QFETCH(QVariant, dark);
        QFETCH(int, mode);
        TempPrefs prefs;
        if (text.isValid())
            prefs->setString("streaming.theme.mode", text.toString());
        // Left out when invalid, so the row tests a missing key and not a stored false.
        if (dark.isValid())
            prefs->setBool("streaming.theme.dark", dark.toBool());
        QCOMPARE(int(StreamingApp::restoreThemeMode(prefs.reopen())), mode);
    }

    // The system mode follows the desktop while the program runs: the
    // palette Qt gets from the desktop's theme where nothing else says.
    void theSystemModeFollowsThePalette()
    {
        TempPrefs prefs;
        QGuiApplication::setPalette(paletteWithWindow("#FAFAFA"));
        StreamingApp app({prefs.store.get()}, StreamingApp::System);
        // Attached after construction, so the counts below are one signal per flip: 1 after dark,
        // 2 after light again.
        QSignalSpy changed(&app, &StreamingApp::systemDarkChanged);
        QVERIFY(!app.systemDark());
        QGuiApplication::setPalette(paletteWithWindow("#202124"));
        QTRY_VERIFY(app.systemDark());
        QCOMPARE(changed.size(), 1);
        QGuiApplication::setPalette(paletteWithWindow("#FFFFFF"));
        QTRY_VERIFY(!app.systemDark());
        QCOMPARE(changed.size(), 2);
    }

    // The desktop portal's colour scheme decides where the desktop gives
    // one, read at start and followed as it changes; "no preference" leaves
    // it to the palette.
    void thePortalsColourSchemeDecides()
    {
        // The fake claims the portal's well-known bus name, which a real desktop session may
        // already own. Only the variable's presence is checked, not its value.
        if (!qEnvironmentVariableIsSet("PRIVATE_SESSION_BUS"))
            QSKIP("needs a private session bus (dbus-run-session)");
        // A named connection apart from the shared session one, so it can be closed at the end
        // without touching that.
        QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
        QVERIFY(desktop.isConnected());
        FakePortal portal;
        // Set before the app exists: no signal announces this value, so the app has to read it.
        portal.scheme = 1;
        // The object is exported before the name is claimed, so whoever sees the name appear finds
        // the object in place.
        QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        // White contradicts scheme 1, so dark below can come only from the portal.
        QGuiApplication::setPalette(paletteWithWindow("#FFFFFF"));

        TempPrefs prefs;
        StreamingApp app({prefs.store.get()}, StreamingApp::System);
        QTRY_VERIFY(app.systemDark());
        portal.change(2);
        QTRY_VERIFY(!app.systemDark());
        // Prefer light wins over a dark palette.
        QGuiApplication::setPalette(paletteWithWindow("#202124"));
        // Nothing should change here, and a QTRY check would pass at once on the old value; the
        // wait gives the palette change time to do harm first.
        QTest::qWait(50);
        QVERIFY(!app.systemDark());
        // The palette is still #202124, so without a preference the app has to stay or turn dark.
        portal.change(0);
        QTRY_VERIFY(app.systemDark());
        // The app is already dark through the palette; once that goes white, only scheme 1 can
        // keep it dark.
        portal.change(1);
        QGuiApplication::setPalette(paletteWithWindow("#FFFFFF"));
        QTest::qWait(50);
        QVERIFY(app.systemDark());
        desktop.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    }

    void changesAreStoredAtOnce()
    {
        TempPrefs prefs;
        StreamingApp app({prefs.store.get()}, StreamingApp::System);
        app.toggleTheme(); // from system: dark
        QCOMPARE(app.themeMode(), int(StreamingApp::Dark));
        QCOMPARE(*prefs.reopen().getString("streaming.theme.mode"), QStringLiteral("dark"));
        // Works on the same store but starts from the mode passed in, so the toggle goes from dark
        // to light.
        StreamingApp again({prefs.store.get()}, StreamingApp::Dark);
        again.toggleTheme();
        QCOMPARE(*prefs->getString("streaming.theme.mode"), QStringLiteral("light"));
        // Going back to System is stored as a text of its own, not by removing the key.
        again.setThemeMode(StreamingApp::System);
        QCOMPARE(*prefs->getString("streaming.theme.mode"), QStringLiteral("system"));
        QVERIFY(!prefs->contains("streaming.theme.dark")); // the older key is never written
    }
};

// The palette calls need the GUI application that QTEST_MAIN creates. The .moc include after it is
// required because the Q_OBJECT classes are defined in this .cpp.
QTEST_MAIN(StreamingAppTest)
#include "test_streaming_app.moc"
