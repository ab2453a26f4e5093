// The sync server's password in the system's credential store: QtKeychain
// against a real gnome-keyring-daemon on a private session bus, its keyring in
// a folder of the test's own (tests/unit/with_keyring.sh starts it).
#include "services/sync/credential_store.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

using Status = CredentialResult::Status;

// The tests' entries, apart from the program's.
const QString kService = QStringLiteral("chengzhou-tests");
// Set in the process that is started without any credential store.
const char kWithoutStore[] = "CHENGZHOU_TEST_WITHOUT_CREDENTIAL_STORE";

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
        environment.insert(QString::fromLatin1(kWithoutStore), QStringLiteral("1"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("bus")));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(QTest::currentTestFunction())});
        QVERIFY(child.waitForFinished(60'000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("PASS   : CredentialStoreTest::withoutAnyStoreThePersonIsTold()")),
                 qPrintable(output));
    }

    // Last: the keyring stays locked. A locked keyring is a store that
    // refuses, and the person is told why.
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
        const QString refused = QStringLiteral("系统密码库拒绝了请求：");
        QVERIFY2(written.message.startsWith(refused) && written.message.size() > refused.size(),
                 qPrintable(written.message));
    }
};

QTEST_GUILESS_MAIN(CredentialStoreTest)
#include "test_credential_store.moc"
