// The theme mode: how it is restored at start and stored on every change.
#include "app/streaming_app.h"
#include "test_env.h"

// Each test writes through its own TempPrefs store, so no stored mode carries over from one test
// to the other.
class StreamingAppTest : public QObject
{
    Q_OBJECT

private slots:
    // An invalid QVariant stands for a key that is not stored at all. Where a row has both values
    // they disagree, or the text is unknown, so the expected mode shows which one decided: "dark"
    // with false must give Dark, while "blue" with false must fall through to Light.
    void restoresTheStartMode_data()
    {
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QVariant>("dark");
        QTest::addColumn<int>("mode");
        QTest::newRow("system text wins over the boolean") << QVariant("system") << QVariant(true) << int(StreamingApp::System);
        QTest::newRow("no text, boolean true") << QVariant() << QVariant(true) << int(StreamingApp::Dark);
        QTest::newRow("no text, boolean false") << QVariant() << QVariant(false) << int(StreamingApp::Light);
        QTest::newRow("neither") << QVariant() << QVariant() << int(StreamingApp::System);
        QTest::newRow("unknown text: the boolean decides") << QVariant("blue") << QVariant(false) << int(StreamingApp::Light);
        QTest::newRow("dark text") << QVariant("dark") << QVariant(false) << int(StreamingApp::Dark);
    }
    void restoresTheStartMode()
    {
        QFETCH(QVariant, text);
        QFETCH(QVariant, dark);
        QFETCH(int, mode);
        TempPrefs prefs;
        // Writing nothing for an invalid variant keeps "absent" apart from a stored empty string
        // or a stored false.
        if (text.isValid())
            prefs->setString("streaming.theme.mode", text.toString());
        if (dark.isValid())
            prefs->setBool("streaming.theme.dark", dark.toBool());
        QCOMPARE(int(StreamingApp::restoreThemeMode(prefs.reopen())), mode);
    }

    void changesAreStoredAtOnce()
    {
        TempPrefs prefs;
        StreamingApp app({prefs.store.get()}, StreamingApp::System);
        app.toggleTheme(); // from system: dark
        QCOMPARE(app.themeMode(), int(StreamingApp::Dark));
        QCOMPARE(*prefs.reopen().getString("streaming.theme.mode"), QStringLiteral("dark"));
        // The start mode is handed to the constructor, so this second app toggles from Dark to
        // Light whatever the first one left in the shared store.
        StreamingApp again({prefs.store.get()}, StreamingApp::Dark);
        again.toggleTheme();
        QCOMPARE(*prefs->getString("streaming.theme.mode"), QStringLiteral("light"));
        again.setThemeMode(StreamingApp::System);
        QCOMPARE(*prefs->getString("streaming.theme.mode"), QStringLiteral("system"));
        QVERIFY(!prefs->contains("streaming.theme.dark")); // the older key is never written
    }
};

QTEST_GUILESS_MAIN(StreamingAppTest)
#include "test_streaming_app.moc"
