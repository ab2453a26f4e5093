#pragma once

#include "core/life_guard.h"
#include "core/timing.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <qcorotask.h>

class CredentialStore;
class HttpClient;
class LocalLibrary;
class PreferencesStore;

namespace prefkeys {
inline const QString syncEnabled = QStringLiteral("streaming.sync.enabled.v1");
inline const QString syncAddress = QStringLiteral("streaming.sync.address.v1");
inline const QString syncUser = QStringLiteral("streaming.sync.user.v1");
// The last sync that went through (ms since the epoch), and the failure of
// the last one when it did not.
inline const QString syncLastAt = QStringLiteral("streaming.sync.last_at.v1");
inline const QString syncLastFailure = QStringLiteral("streaming.sync.last_failure.v1");
} // namespace prefkeys

// The person's library on every computer they use: each source's
// favourites, history, places and skip points kept in step with a document
// on their WebDAV server. Off until an address is saved; then at start, a
// few seconds after a change, every ten minutes and when asked. Nothing here
// waits on the UI thread: the requests are asynchronous, and a sync still
// running when the program ends is dropped (the next start syncs again).
// The password lives in the system's credential store, never in the
// preferences or a log.
class SyncService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY settingsChanged)
    Q_PROPERTY(QString address READ address NOTIFY settingsChanged)
    Q_PROPERTY(QString user READ user NOTIFY settingsChanged)
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY settingsChanged)
    Q_PROPERTY(QString passwordHint READ passwordHint NOTIFY settingsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool failing READ failing NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY stateChanged)
public:
    // sources: the sources of the source table; with those the library
    // already holds, they are the sources synced.
    SyncService(PreferencesStore &prefs, LocalLibrary *library, CredentialStore *credentials,
                std::function<QStringList()> sources, timing::Clock clock = timing::systemClock(),
                QObject *parent = nullptr);
    ~SyncService() override;

    // Reads the password and syncs, when sync is on.
    void start();

    bool enabled() const;
    QString address() const;
    QString user() const;
    bool hasPassword() const { return !_password.isEmpty(); }
    // What the empty password field says: whether a password is kept in the
    // credential store, held for this run only, or missing.
    QString passwordHint() const;
    bool busy() const { return _busy; }
    bool failing() const { return !_failure.isEmpty(); }
    // "上次同步：今天 09:30", the failure in plain words, "正在同步…".
    QString status() const;
    // What the credential store said, when it could not keep the password.
    QString notice() const { return _notice; }

    // The warning for an address typed into the settings, or nothing.
    Q_INVOKABLE QString addressWarning(const QString &address) const;
    // Saves the account and syncs at once; an empty password keeps the one
    // saved. An address that is not http(s) is refused: its reason, else "".
    Q_INVOKABLE QString save(const QString &address, const QString &user, const QString &password);
    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void syncNow();

    // Syncs done since start (tests and the benchmark wait on it).
    int completedRounds() const { return _rounds; }

signals:
    void settingsChanged();
    void stateChanged();
    // A sync ended, well or not.
    void finished(bool ok);

private:
    QString credentialKey() const;
    QStringList sourcesToSync() const;
    void onPreferenceChanged(const QString &key);
    void writeOwn(const QJsonObject &changes);
    void scheduleRetry();
    QCoro::Task<> _readPassword();
    QCoro::Task<> _storePassword(QString key, QString oldKey, QString password);
    QCoro::Task<> _round();

    LifeGuard _life;
    PreferencesStore &_prefs;
    LocalLibrary *_library;
    CredentialStore *_credentials;
    std::function<QStringList()> _sources;
    timing::Clock _clock;
    std::unique_ptr<HttpClient> _http;
    QTimer _changeTimer;
    QTimer _intervalTimer;
    QTimer _retryTimer;
    QString _password;
    // The password is in the credential store, as written or read there.
    bool _passwordKept = false;
    QString _notice;
    QString _failure;
    bool _busy = false;
    bool _again = false;
    bool _applying = false;
    bool _passwordRead = false;
    // A failure that another try cannot mend (a refused account): nothing is
    // sent until the settings change.
    bool _blocked = false;
    int _failures = 0;
    int _generation = 0;
    int _rounds = 0;
};
