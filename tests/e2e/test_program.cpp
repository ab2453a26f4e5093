// The program as a person starts it: its command line, and one running
// program per user, a second start handing over to the first and a socket
// left by a crash taken over by the next start.
#include "app/single_instance.h"
#include "core/preferences_store.h"
#include "services/library/local_library_service.h"
#include "services/sync/sync_service.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QSignalSpy>
#include <QUuid>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The program with a home, temporary folder and screen of its own.
struct Program
{
    QTemporaryDir home;
    QDir tmp{home.filePath("tmp")};

    Program() { QDir().mkpath(tmp.path()); }
    void start(QProcess &process, const QStringList &arguments = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("TMPDIR", tmp.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CHENGZHOU_BINARY), arguments);
    }
    QStringList sockets() const { return tmp.entryList({"chengzhou-*"}, QDir::System | QDir::Files); }
    // The program's own folder, where its preferences and logs are.
    QString data() const { return home.filePath("data/Chengzhou/chengzhou"); }
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void theCommandLine()
    {
        Program program;
        QProcess version;
        program.start(version, {"--version"});
        QVERIFY(version.waitForFinished(20'000));
        QCOMPARE(version.exitCode(), 0);
        QVERIFY2(QString::fromUtf8(version.readAllStandardOutput()).startsWith("chengzhou 1."), "no version");

        QProcess help;
        program.start(help, {"--help"});
        QVERIFY(help.waitForFinished(20'000));
        QCOMPARE(help.exitCode(), 0);
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        QVERIFY2(text.contains("--version") && text.contains("澄舟"), qPrintable(text));

        QProcess unknown;
        program.start(unknown, {"--no-such-option"});
        QVERIFY(unknown.waitForFinished(20'000));
        QVERIFY(unknown.exitCode() != 0);
        QVERIFY(program.sockets().isEmpty()); // none of them started the program
    }

    // The running one is asked to come forward, once per later start.
    void aLaterStartRaisesTheRunningOne()
    {
        const QString name = "chengzhou-test-" + QUuid::createUuid().toString(QUuid::Id128);
        SingleInstance running(name);
        QSignalSpy raised(&running, &SingleInstance::activationRequested);
        QVERIFY(running.claim());
        for (int i = 1; i <= 2; ++i) {
            SingleInstance later(name);
            QVERIFY(!later.claim());
            QTRY_COMPARE(raised.size(), i);
        }
        QVERIFY(SingleInstance::defaultName().startsWith("chengzhou-"));
        QCOMPARE(SingleInstance::defaultName(), SingleInstance::defaultName());
    }

    // The client's own warnings (here a sync server that is not there) go to
    // the log file a person can send, not to the terminal.
    void theClientsOwnWarningsGoToTheLogOnly()
    {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(gone.serverPort());
        gone.close();
        Program program;
        QVERIFY(QDir().mkpath(program.data()));
        PreferencesStore(program.data() + "/preferences.json")
            .setMany(QJsonObject{{prefkeys::syncEnabled, true},
                                 {prefkeys::syncAddress, address},
                                 {prefkeys::syncUser, "alice"},
                                 // A source to sync, whether or not a catalogue answers.
                                 {prefkeys::favoritesPrefix + "demo", QJsonArray()}});
        QProcess client;
        program.start(client);
        const QString log = program.data() + "/logs/chengzhou.log";
        QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("sync with"), 30'000);
        client.terminate();
        QVERIFY(client.waitForFinished(20'000));
        const QByteArray printed = client.readAllStandardError();
        QVERIFY2(!printed.contains("sync with") && !printed.contains("chengzhou.sync"), printed.constData());
    }

    void oneProgramPerUser()
    {
        Program program;
        QProcess first;
        program.start(first);
        QTRY_VERIFY_WITH_TIMEOUT(program.sockets().size() == 1, 20'000);

        // A second start hands over and ends; the first runs on.
        QProcess second;
        program.start(second);
        QVERIFY(second.waitForFinished(20'000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        // A crash leaves its socket behind; the next start takes it over.
        first.kill();
        QVERIFY(first.waitForFinished(10'000));
        QCOMPARE(program.sockets().size(), 1);
        QProcess third;
        program.start(third);
        QVERIFY(!third.waitForFinished(3'000));
        QProcess fourth;
        program.start(fourth);
        QVERIFY(fourth.waitForFinished(20'000));
        QCOMPARE(fourth.exitCode(), 0);
        QCOMPARE(third.state(), QProcess::Running);
        third.terminate();
        QVERIFY(third.waitForFinished(20'000));
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "test_program.moc"
