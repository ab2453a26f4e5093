#include "services/sync/credential_store.h"

#include "core/timing.h"

#include <algorithm>
#include <memory>
#include <qcorosignal.h>
#include <qt6keychain/keychain.h>

#ifndef Q_OS_WIN
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QStringList>
#endif

namespace {

using Status = CredentialResult::Status;

enum class Operation { Read, Write, Remove };

// The wait for a job ends inside the job's own finished signal, and QtKeychain
// still uses the job after emitting it: the job goes on the next turn of the
// event loop.
struct DeleteLater
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
using JobHandle = std::unique_ptr<QKeychain::Job, DeleteLater>;

// Jobs have no parent: the system's store calls back into a running job, so a
// job must outlive its answer even when the CredentialStore does not.
void prepare(QKeychain::Job &job, const QString &key)
{
    job.setAutoDelete(false);
    // A store that cannot keep the password must not have it written to a
    // plain file in its place.
    job.setInsecureFallback(false);
    job.setKey(key);
}

#ifndef Q_OS_WIN
// libsecret reports a computer without a session bus, or a bus without a
// Secret Service, as an ordinary error in glib's words, which the locale may
// translate; the bus itself says for certain. Asked only after a failure, of
// the bus daemon, which answers at once.
bool secretServiceReachable()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusConnectionInterface *daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon)
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (daemon->isServiceRegistered(name).value())
        return true;
    const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}
#endif

bool storeReachable(QKeychain::Error error)
{
    if (error == QKeychain::NoBackendAvailable)
        return false;
#ifndef Q_OS_WIN
    return secretServiceReachable();
#else
    return true;
#endif
}

// What a refusal means for the password, for the person: refused, or no
// answer at all.
QString refusal(Operation operation, bool silent)
{
    switch (operation) {
    case Operation::Write:
        return silent ? QStringLiteral("系统密码库没有响应，密码只在本次运行中使用")
                      : QStringLiteral("系统密码库没能保存密码，密码只在本次运行中使用");
    case Operation::Read:
        return silent ? QStringLiteral("系统密码库没有响应，请稍后再试或重新填写密码")
                      : QStringLiteral("没能从系统密码库读出保存的密码，请重新填写密码");
    case Operation::Remove:
        break;
    }
    return silent ? QStringLiteral("系统密码库没有响应，没能删除旧密码") : QStringLiteral("系统密码库没能删除旧密码");
}

CredentialResult resultOf(const QKeychain::Job &job, Operation operation)
{
    CredentialResult result;
    const QKeychain::Error error = job.error();
    if (error == QKeychain::NoError) {
        result.status = Status::Ok;
        if (operation == Operation::Read)
            result.secret = static_cast<const QKeychain::ReadPasswordJob &>(job).textData();
        return result;
    }
    if (error == QKeychain::EntryNotFound && operation != Operation::Write) {
        // What a removal wants is already so.
        result.status = operation == Operation::Remove ? Status::Ok : Status::Missing;
        return result;
    }
    if (!storeReachable(error)) {
        result.status = Status::NoStore;
        result.message = QStringLiteral("这台电脑没有可用的系统密码库，密码只在本次运行中使用");
        return result;
    }
    // The store's words are in English, or in whatever the store speaks: the
    // person is told what it means for the password, and the log keeps them.
    result.status = Status::Failed;
    result.detail = job.errorString().trimmed();
    if (result.detail.isEmpty())
        result.detail = QStringLiteral("no reason given (error %1)").arg(int(error));
    result.message = refusal(operation, false);
    return result;
}

CredentialResult silent(Operation operation)
{
    CredentialResult result;
    result.status = Status::Failed;
    result.detail = QStringLiteral("the credential store did not answer in time");
    result.message = refusal(operation, true);
    return result;
}

// Holds nothing of the CredentialStore, which may be gone when the answer
// comes. A store that does not answer in time is given up on: its job ends
// by itself whenever it does.
QCoro::Task<CredentialResult> finish(JobHandle job, Operation operation)
{
    QKeychain::Job *running = job.get();
    // start() is queued: the wait below is in place before the job runs.
    running->start();
    // Shrunk with every other wait in tests, never below what a real store
    // that answers takes (a keyring that first tries to prompt).
    const std::chrono::milliseconds limit(std::max(timing::scaled(timing::credentialStoreTimeout), 1'000));
    const auto answered = co_await qCoro(running, &QKeychain::Job::finished, limit);
    if (!answered) {
        running->setAutoDelete(true);
        (void)job.release();
        co_return silent(operation);
    }
    CredentialResult result = resultOf(*running, operation);
    co_return result;
}

} // namespace

CredentialStore::CredentialStore(QString service, QObject *parent)
    : QObject(parent)
    , _service(std::move(service))
{
}

QCoro::Task<CredentialResult> CredentialStore::read(QString key)
{
    JobHandle job(new QKeychain::ReadPasswordJob(_service));
    prepare(*job, key);
    return finish(std::move(job), Operation::Read);
}

QCoro::Task<CredentialResult> CredentialStore::write(QString key, QString secret)
{
    auto *writing = new QKeychain::WritePasswordJob(_service);
    JobHandle job(writing);
    prepare(*job, key);
    writing->setTextData(secret);
    return finish(std::move(job), Operation::Write);
}

QCoro::Task<CredentialResult> CredentialStore::remove(QString key)
{
    JobHandle job(new QKeychain::DeletePasswordJob(_service));
    prepare(*job, key);
    return finish(std::move(job), Operation::Remove);
}
