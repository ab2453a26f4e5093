// The sync server's password in the system's credential store: QtKeychain
// against a real gnome-keyring-daemon on a private session bus, its keyring in
// a folder of the test's own (tests/unit/with_keyring.sh starts it).
#include "core/preferences_store.h"
#include "services/sync/credential_store.h"
#include "services/sync/sync_service.h"
#include "test_env.h"
#include "webdav_server.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

using Status = CredentialResult::Status;

// The tests' entries, apart from the program's.
const QString kService = QStringLiteral("chengzhou-tests");
// Set in the process that is started without any credential store.
const char kWithoutStore[] = "CHENGZHOU_TEST_WITHOUT_CREDENTIAL_STORE";
// Set in the process whose bus has a Secret Service that never answers.
const char kSilentStore[] = "CHENGZHOU_TEST_SILENT_CREDENTIAL_STORE";

// A Secret Service that takes every call and never answers, as a hung
// keyring daemon does.
class SilentSecrets : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        message.setDelayedReply(true);
        return true;
    }
};

// Set in the process whose keyring daemon has no keyring at all.
const char kWithoutLogin[] = "CHENGZHOU_TEST_KEYRING_WITHOUT_LOGIN";

// Runs this test function again in a process of its own, with the variable
// set, the environment given and, before it, the command given (if any);
// true when it passed there.
bool passesInAChild(const char *variable, QStringList command,
                    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    environment.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    command << QCoreApplication::applicationFilePath() << QString::fromLatin1(QTest::currentTestFunction());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(command.takeFirst(), command);
    if (!child.waitForFinished(100'000))
        return false;
    const QString output = QString::fromUtf8(child.readAll());
    const bool passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                        && output.contains(QStringLiteral("PASS   : CredentialStoreTest::%1()")
                                               .arg(QString::fromLatin1(QTest::currentTestFunction())));
    if (!passed)
        qWarning().noquote() << output;
    return passed;
}

// The sync's own warnings, collected for a look.
QStringList &syncWarnings()
{
    static QStringList lines;
    return lines;
}
QtMessageHandler previousHandler = nullptr;
void collectSyncWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && context.category && QByteArray(context.category) == "chengzhou.sync") {
        syncWarnings() << message;
        return;
    }
    previousHandler(type, context, message);
}

// Every test its own entry: none reads what another left.
QString freshKey()
{
    static int next = 0;
    return QStringLiteral("webdav-%1").arg(++next);
}

const char *statusName(Status status)
{
    switch (status) {
    case Status::Ok:
        return "Ok";
    case Status::Missing:
        return "Missing";
    case Status::NoStore:
        return "NoStore";
    case Status::Failed:
        return "Failed";
    }
    return "?";
}

} // namespace

#define QCOMPARE_STATUS(result, expected)                                                                              \
    QVERIFY2((result).status == (expected),                                                                          \
             qPrintable(QStringLiteral("%1 (%2), expected %3")                                                         \
                            .arg(statusName((result).status), (result).message, statusName(expected))))

class CredentialStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void aWrittenSecretReadsBack_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::newRow("latin") << QStringLiteral("s3cret-Pass");
        QTest::newRow("chinese and punctuation")
            << QStringLiteral("澄舟：同步「密码」，含 空格！@#$%^&*()_+-=[]{};':\"\\|,.<>/?～…");
    }
    void aWrittenSecretReadsBack()
    {
        QFETCH(QString, secret);
        CredentialStore store(kService);
        const QString key = freshKey();
        const CredentialResult written = sync(store.write(key, secret));
        QCOMPARE_STATUS(written, Status::Ok);
        const CredentialResult read = sync(store.read(key));
        QCOMPARE_STATUS(read, Status::Ok);
        QCOMPARE(read.secret, secret);
    }

    void aNewPasswordReplacesTheOld()
    {
        CredentialStore store(kService);
        const QString key = freshKey();
        QCOMPARE_STATUS(sync(store.write(key, QStringLiteral("旧密码"))), Status::Ok);
        QCOMPARE_STATUS(sync(store.write(key, QStringLiteral("新密码"))), Status::Ok);
        const CredentialResult read = sync(store.read(key));
        QCOMPARE_STATUS(read, Status::Ok);
        QCOMPARE(read.secret, QStringLiteral("新密码"));
    }

    void aRemovedEntryIsMissing()
    {
        CredentialStore store(kService);
        const QString key = freshKey();
        QCOMPARE_STATUS(sync(store.read(key)), Status::Missing);
        QCOMPARE_STATUS(sync(store.write(key, QStringLiteral("pw"))), Status::Ok);
        QCOMPARE_STATUS(sync(store.remove(key)), Status::Ok);
        const CredentialResult read = sync(store.read(key));
        QCOMPARE_STATUS(read, Status::Missing);
        QVERIFY(read.secret.isEmpty());
        // Nothing left to remove is what a removal wants.
        QCOMPARE_STATUS(sync(store.remove(key)), Status::Ok);
    }

    // As after a restart: what one store wrote is in the system's store, and
    // only under its service name.
    void anotherStoreReadsWhatOneWrote()
    {
        const QString key = freshKey();
        {
            CredentialStore first(kService);
            QCOMPARE_STATUS(sync(first.write(key, QStringLiteral("重启以后"))), Status::Ok);
        }
        CredentialStore second(kService);
        const CredentialResult read = sync(second.read(key));
        QCOMPARE_STATUS(read, Status::Ok);
        QCOMPARE(read.secret, QStringLiteral("重启以后"));
        CredentialStore otherService(kService + QStringLiteral("-other"));
        QCOMPARE_STATUS(sync(otherService.read(key)), Status::Missing);
    }

    // The store goes while the system's store is still writing: the write
    // ends all the same, and nothing touches the store that is gone.
    void theStoreMayGoWhileItWrites()
    {
        const QString key = freshKey();
        auto store = std::make_unique<CredentialStore>(kService);
        QCoro::Task<CredentialResult> writing = store->write(key, QStringLiteral("pw"));
        store.reset();
        QCOMPARE_STATUS(sync(std::move(writing)), Status::Ok);
        CredentialStore again(kService);
        QCOMPARE(sync(again.read(key)).secret, QStringLiteral("pw"));
    }

    // A session bus address that leads nowhere, in a process of its own: the
    // bus connection of this one is made already.
    void withoutAnyStoreThePersonIsTold()
    {
        if (qEnvironmentVariableIsSet(kWithoutStore)) {
            CredentialStore store(kService);
            const CredentialResult written = sync(store.write(freshKey(), QStringLiteral("pw")));
            QCOMPARE_STATUS(written, Status::NoStore);
            QCOMPARE(written.message, QStringLiteral("这台电脑没有可用的系统密码库，密码只在本次运行中使用"));
            const CredentialResult read = sync(store.read(freshKey()));
            QCOMPARE_STATUS(read, Status::NoStore);
            QCOMPARE(read.message, written.message);
            return;
        }
        QTemporaryDir nowhere;
        QVERIFY(nowhere.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("bus")));
        QVERIFY(passesInAChild(kWithoutStore, {}, environment));
    }

    // A Secret Service that never answers holds neither the window nor the
    // sync for its own 25-second D-Bus waits: the store gives up after a few
    // seconds and says so in Chinese. In a process of its own, on a bus of
    // its own where the silent service has the name.
    void aStoreThatNeverAnswersIsGivenUpOn()
    {
        if (qEnvironmentVariableIsSet(kSilentStore)) {
            QDBusConnection secrets = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("secrets"));
            SilentSecrets silent;
            QVERIFY(secrets.registerVirtualObject(QStringLiteral("/"), &silent, QDBusConnection::SubPath));
            QVERIFY(secrets.registerService(QStringLiteral("org.freedesktop.secrets")));
            timing::setTimeScale(0.25);
            CredentialStore store(kService);
            QElapsedTimer waited;
            waited.start();
            const CredentialResult written = sync(store.write(freshKey(), QStringLiteral("pw")));
            QCOMPARE_STATUS(written, Status::Failed);
            QCOMPARE(written.message, QStringLiteral("系统密码库没有响应，密码只在本次运行中使用"));
            const CredentialResult read = sync(store.read(freshKey()));
            QCOMPARE_STATUS(read, Status::Failed);
            QVERIFY2(read.message.startsWith(QStringLiteral("系统密码库没有响应")), qPrintable(read.message));
            QVERIFY2(waited.elapsed() < 10'000, qPrintable(QString::number(waited.elapsed())));
            return;
        }
        QVERIFY(passesInAChild(kSilentStore, {QStringLiteral("dbus-run-session"), QStringLiteral("--")}));
    }

    // A keyring daemon without any keyring ("login" was never set up), in a
    // process of its own on its own bus: the password is refused. The person
    // is told so in Chinese, the store's English words go to the log only,
    // the password is used for this run and never called saved; after a
    // restart, the server's refusal of no password is not called a wrong one.
    void aKeyringWithoutALoginCollectionKeepsNothing()
    {
        if (!qEnvironmentVariableIsSet(kWithoutLogin)) {
            QVERIFY(passesInAChild(kWithoutLogin, {"dbus-run-session", "--", WITH_KEYRING, "--without-login"}));
            return;
        }
        const QString write = QStringLiteral("系统密码库没能保存密码，密码只在本次运行中使用");
        CredentialStore store(kService);
        const CredentialResult written = sync(store.write(freshKey(), QStringLiteral("pw")));
        QCOMPARE_STATUS(written, Status::Failed);
        QCOMPARE(written.message, write);
        QVERIFY2(written.detail.contains(QStringLiteral("login")), qPrintable(written.detail));

        timing::setTimeScale(0.01);
        previousHandler = qInstallMessageHandler(collectSyncWarnings);
        QTemporaryDir served;
        WebDavServer server(served.path(), QStringLiteral("alice"), QStringLiteral("secret"));
        QVERIFY(server.start());
        QTemporaryDir home;
        const QString prefsFile = home.filePath(QStringLiteral("preferences.json"));
        const auto sources = [] { return QStringList{QStringLiteral("demo")}; };
        {
            PreferencesStore prefs(prefsFile);
            SyncService syncing(prefs, nullptr, &store, sources);
            syncing.start();
            QCOMPARE(syncing.passwordHint(), QStringLiteral("密码"));
            QSignalSpy finished(&syncing, &SyncService::finished);
            QCOMPARE(syncing.save(server.url().toString(), QStringLiteral("alice"), QStringLiteral("secret")), QString());
            QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && !syncing.busy(), 20'000);
            QVERIFY2(finished.last().first().toBool(), qPrintable(syncing.status()));
            QTRY_COMPARE(syncing.notice(), write);
            QCOMPARE(syncing.passwordHint(), QStringLiteral("密码只在本次运行中使用，不改请留空"));
            // What the store said, in the log alone.
            QCOMPARE(syncWarnings().size(), 1);
            QVERIFY2(syncWarnings().first().contains(written.detail), qPrintable(syncWarnings().first()));
        }
        // The next start: no password was kept, and the server wants one.
        PreferencesStore prefs(prefsFile);
        SyncService restarted(prefs, nullptr, &store, sources);
        QSignalSpy finished(&restarted, &SyncService::finished);
        restarted.start();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && !restarted.busy(), 20'000);
        QVERIFY(!finished.last().first().toBool());
        // After the run before, which synced with the password it was given.
        QVERIFY2(restarted.status().startsWith(QStringLiteral("这台电脑上没有保存同步密码，请填写密码后保存（上次同步：")),
                 qPrintable(restarted.status()));
        QCOMPARE(restarted.passwordHint(), QStringLiteral("密码"));
        QCOMPARE(restarted.notice(), QString());
        qInstallMessageHandler(previousHandler);
    }

    // Last: the keyring stays locked. A locked keyring is a store that
    // refuses; the person is told what that means for the password, the
    // store's own words are kept for the log.
    void aLockedKeyringRefusesAndSaysWhy()
    {
        const int locked = QProcess::execute(
            QStringLiteral("gdbus"),
            {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
             "--method", "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/collection/login']"});
        QCOMPARE(locked, 0);
        CredentialStore store(kService);
        const CredentialResult written = sync(store.write(freshKey(), QStringLiteral("pw")));
        QCOMPARE_STATUS(written, Status::Failed);
        QCOMPARE(written.message, QStringLiteral("系统密码库没能保存密码，密码只在本次运行中使用"));
        QVERIFY(!written.detail.isEmpty());
    }
};

QTEST_GUILESS_MAIN(CredentialStoreTest)
#include "test_credential_store.moc"
