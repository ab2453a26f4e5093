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

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program with a home, temporary folder and screen of its own.
struct Program
{
    QTemporaryDir home;
    QDir tmp{home.filePath("tmp")};

    Program() { QDir().mkpath(tmp.path()); }
    void start(QProcess &process, const QStringList &arguments = {}, const QProcessEnvironment &extra = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("TMPDIR", tmp.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert(extra);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(CHENGZHOU_BINARY), arguments);
    }
    QString log() const
    {
        QFile file(home.filePath("data/Chengzhou/chengzhou/logs/chengzhou.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The running program's socket, in the runtime folder the program is given.
    QStringList sockets() const
    {
        return QDir(home.filePath("chengzhou")).entryList({"instance"}, QDir::System | QDir::Files);
    }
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
        // In the interface's language throughout, none of Qt's English.
        const QString text = QString::fromUtf8(help.readAllStandardOutput());
        QVERIFY2(text.contains("--version") && text.contains("澄舟") && text.contains("用法") && text.contains("显示版本号"),
                 qPrintable(text));
        QVERIFY2(!text.contains("Displays") && !text.contains("Usage") && !text.contains("help-all"), qPrintable(text));

        QProcess unknown;
        program.start(unknown, {"--no-such-option"});
        QVERIFY(unknown.waitForFinished(20'000));
        QVERIFY(unknown.exitCode() != 0);
        const QString refused = QString::fromUtf8(unknown.readAllStandardError());
        QVERIFY2(refused.contains("未知选项：--no-such-option") && !refused.contains("Unknown"), qPrintable(refused));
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
        // A full path in a folder of this user's alone.
        const QString socket = SingleInstance::defaultName();
        QCOMPARE(socket, SingleInstance::defaultName());
        QVERIFY2(QDir::isAbsolutePath(socket) && socket.endsWith("/instance"), qPrintable(socket));
        struct stat folder = {};
        QCOMPARE(::lstat(QFile::encodeName(QFileInfo(socket).path()).constData(), &folder), 0);
        QCOMPARE(int(folder.st_mode & 0777), 0700);
        QCOMPARE(folder.st_uid, ::geteuid());
    }

    // What a library prints on standard error while the program runs
    // (fontconfig without its configuration here; the audio stack and the GPU
    // driver on a person's computer) goes to the log, not the terminal.
    void whatLibrariesPrintGoesToTheLog()
    {
        Program program;
        QProcessEnvironment extra;
        extra.insert("FONTCONFIG_FILE", program.home.filePath("no-such-fonts.conf"));
        QProcess client;
        program.start(client, {}, extra);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains("stderr warning: Fontconfig error"), 20'000);
        QCOMPARE(client.state(), QProcess::Running);
        client.terminate();
        QVERIFY(client.waitForFinished(20'000));
        const QByteArray printed = client.readAllStandardError();
        QVERIFY2(printed.isEmpty(), printed.constData());
    }

    // Logout's SIGTERM, a closed terminal's SIGHUP and Ctrl+C end the
    // program as closing its window does: what closing keeps is kept (the
    // window's place here, the episode's place on the detail screen), and
    // the exit status is 0.
    void theSessionEndingIsAQuit_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void theSessionEndingIsAQuit()
    {
        QFETCH(int, signal);
        Program program;
        QProcess client;
        program.start(client);
        QTRY_VERIFY_WITH_TIMEOUT(program.sockets().size() == 1, 20'000);
        QFile prefs(program.home.filePath("data/Chengzhou/chengzhou/preferences.json"));
        QVERIFY(!prefs.exists() || !prefs.open(QIODevice::ReadOnly) || !prefs.readAll().contains("window.geometry"));
        prefs.close();
        QCOMPARE(::kill(pid_t(client.processId()), signal), 0);
        QVERIFY(client.waitForFinished(20'000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        QVERIFY(prefs.open(QIODevice::ReadOnly));
        QVERIFY(prefs.readAll().contains("streaming.window.geometry.v1"));
        QVERIFY(program.sockets().isEmpty());
    }

    // Two starts at the same moment leave one program: the second waits for
    // the first to listen, then hands over.
    void twoStartsAtOnceLeaveOneProgram()
    {
        Program program;
        for (int round = 0; round < 10; ++round) {
            QProcess a, b;
            program.start(a);
            program.start(b);
            QTRY_VERIFY_WITH_TIMEOUT(a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning, 20'000);
            QProcess &ended = a.state() == QProcess::NotRunning ? a : b;
            QProcess &running = &ended == &a ? b : a;
            QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
            QCOMPARE(ended.exitCode(), 0);
            QVERIFY2(!running.waitForFinished(1'500), qPrintable(QStringLiteral("round %1: both ended").arg(round)));
            running.terminate();
            QVERIFY(running.waitForFinished(20'000));
        }
    }

    // Another user who makes the program's folder first cannot be handed
    // over to: the folder is refused, the program starts on its own and
    // says so in its log. The other user is a real one where the tests run
    // as root.
    void anotherUsersFolderIsNeverHandedOverTo()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user (setpriv)");
        Program program;
        QTemporaryDir shared;
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 01777) == 0);
        const QString theirs = QDir(shared.path()).filePath(QStringLiteral("chengzhou-%1").arg(::geteuid()));
        QCOMPARE(QProcess::execute("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "mkdir", "-m", "0777", theirs}), 0);
        QProcessEnvironment extra;
        extra.insert("TMPDIR", shared.path());
        extra.insert("XDG_RUNTIME_DIR", "/"); // a runtime folder not this user's alone
        QProcess client;
        program.start(client, {}, extra);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains("no folder for the running program's socket"), 20'000);
        QVERIFY(program.log().contains("belongs to another user"));
        QCOMPARE(client.state(), QProcess::Running);
        QVERIFY(QDir(theirs).isEmpty());
        client.terminate();
        QVERIFY(client.waitForFinished(20'000));
        QCOMPARE(client.exitCode(), 0);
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

    // Where the program cannot start at all (no display it can reach), the
    // terminal still says why.
    void aProgramThatCannotStartSaysWhy()
    {
        Program program;
        QProcessEnvironment extra;
        extra.insert("QT_QPA_PLATFORM", "no-such-platform");
        QProcess client;
        program.start(client, {}, extra);
        QVERIFY(client.waitForFinished(20'000));
        QVERIFY(client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0);
        const QString printed = QString::fromUtf8(client.readAllStandardError());
        QVERIFY2(printed.contains("no-such-platform") && printed.contains("platform plugin"), qPrintable(printed));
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
