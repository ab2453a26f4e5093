#pragma once

#include <QObject>
#include <QString>
#include <qcorotask.h>

// The secrets a person types (the sync server's password) live in the
// system's credential store: Secret Service on Linux, Credential Manager on
// Windows. Never in a file of ours, not even when there is no such store: the
// password is then asked for again at the next start.
struct CredentialResult
{
    enum class Status {
        Ok,
        Missing, // no such entry
        NoStore, // no credential store on this computer
        Failed,  // the store refused (locked, denied, …)
    };
    Status status = Status::Failed;
    QString secret;  // the password when read with Ok
    QString message; // plain Chinese for the person when not Ok and not Missing
    QString detail;  // the store's own words when it refused, for the log only
    bool ok() const { return status == Status::Ok; }
};

class CredentialStore : public QObject
{
    Q_OBJECT

public:
    // service: the name entries are kept under (the program passes
    // "chengzhou"; tests pass their own so that they never touch a person's
    // entries).
    explicit CredentialStore(QString service, QObject *parent = nullptr);

    // The store may be destroyed while any of these waits: the wait ends as
    // the system's store answers, without it.
    QCoro::Task<CredentialResult> read(QString key);
    QCoro::Task<CredentialResult> write(QString key, QString secret);
    QCoro::Task<CredentialResult> remove(QString key); // removing a missing entry is Ok

private:
    QString _service;
};
