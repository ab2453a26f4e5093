/*
 * Decides when the library is synced and keeps the outcome. The timers, a changed library key and
 * saved settings all lead to syncNow, which starts one round or, while one runs, notes that
 * another is wanted. A round takes the sources one after another through LibrarySync, announces
 * what changed, then records success or plans a retry. No sync starts before _readPassword or save
 * has set _passwordRead. Each coroutine checks its life token after waiting, and a raised
 * _generation makes a round or password read begun under older settings drop its outcome.
 */
#include "services/sync/sync_service.h"

#include "core/errors.h"
#include "core/http_client.h"
#include "core/preferences_store.h"
#include "core/web_address.h"
#include "services/library/local_library.h"
#include "services/sync/credential_store.h"
#include "services/sync/library_snapshot.h"
#include "services/sync/library_sync.h"
#include "services/sync/webdav_folder.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcSync, "chengzhou.sync")

namespace {

// Calendar days are compared, not elapsed time: 23:59 seen at 00:01 is already shown with its
// date, and the year appears only when it differs.
QString whenText(qint64 ms, qint64 nowMs)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs);
    if (at.date() == now.date())
        return QStringLiteral("今天 ") + at.toString(QStringLiteral("HH:mm"));
    if (at.date().year() == now.date().year())
        return at.toString(QStringLiteral("M月d日 HH:mm"));
    return at.toString(QStringLiteral("yyyy年M月d日 HH:mm"));
}

bool isLibraryKey(const QString &key)
{
    return key.startsWith(prefkeys::favoritesPrefix) || key.startsWith(prefkeys::historyPrefix)
           || key.startsWith(QLatin1String("streaming.progress.")) || key.startsWith(QLatin1String("streaming.skip."));
}

// Built outside the coroutine that writes them (no initializer lists in one).
QJsonObject lastSyncAt(qint64 ms)
{
    return QJsonObject{{prefkeys::syncLastAt, ms}};
}

QStringList failureKeys()
{
    return {prefkeys::syncLastFailure};
}

} // namespace

SyncService::SyncService(PreferencesStore &prefs, LocalLibrary *library, CredentialStore *credentials,
                         std::function<QStringList()> sources, timing::Clock clock, QObject *parent)
    : QObject(parent)
    , _prefs(prefs)
    , _library(library)
    , _credentials(credentials)
    , _sources(std::move(sources))
    , _clock(std::move(clock))
    , _http(std::make_unique<HttpClient>())
{
    // Single shot, since each is started anew when there is a reason; the interval timer repeats.
    _changeTimer.setSingleShot(true);
    _retryTimer.setSingleShot(true);
    connect(&_changeTimer, &QTimer::timeout, this, &SyncService::syncNow);
    connect(&_intervalTimer, &QTimer::timeout, this, &SyncService::syncNow);
    connect(&_retryTimer, &QTimer::timeout, this, &SyncService::syncNow);
    connect(&_prefs, &PreferencesStore::changed, this, &SyncService::onPreferenceChanged);
}

SyncService::~SyncService()
{
    // Ended before the members go, so that a coroutine resumed later finds its token dead and
    // returns without touching them.
    _life.end();
}

bool SyncService::enabled() const
{
    return _prefs.getBool(prefkeys::syncEnabled).value_or(false);
}

QString SyncService::address() const
{
    return _prefs.getString(prefkeys::syncAddress).value_or(QString());
}

QString SyncService::user() const
{
    return _prefs.getString(prefkeys::syncUser).value_or(QString());
}

QString SyncService::status() const
{
    // The order is the precedence: a missing address hides everything else, and a running sync
    // hides the last failure.
    if (address().isEmpty())
        return QStringLiteral("还没有设置同步服务器");
    if (!enabled())
        return QStringLiteral("同步已关闭");
    if (_busy)
        return QStringLiteral("正在同步…");
    const std::optional<qint64> last = _prefs.getInt(prefkeys::syncLastAt);
    // This run's failure comes first; the stored one is what an earlier run left.
    const QString failure = _failure.isEmpty() ? _prefs.getString(prefkeys::syncLastFailure).value_or(QString()) : _failure;
    if (!failure.isEmpty()) {
        if (last)
            return failure + QStringLiteral("（上次同步：%1）").arg(whenText(*last, _clock()));
        return failure;
    }
    if (last)
        return QStringLiteral("上次同步：") + whenText(*last, _clock());
    return QStringLiteral("还没有同步过");
}

QString SyncService::passwordHint() const
{
    if (_password.isEmpty())
        return QStringLiteral("密码");
    if (_passwordKept)
        return QStringLiteral("密码已保存，不改请留空");
    return QStringLiteral("密码只在本次运行中使用，不改请留空");
}

QString SyncService::addressWarning(const QString &text) const
{
    const std::optional<QUrl> url = web::parse(text);
    if (url && WebDavFolder::sendsPasswordInClear(*url))
        return QStringLiteral("这是未加密的 http 地址，密码和资料会以明文经过网络；请尽量使用 https");
    return QString();
}

// Built from the stored address and user, so its result changes as soon as save has written new
// ones.
QString SyncService::credentialKey() const
{
    const std::optional<QUrl> url = web::parse(address());
    return QStringLiteral("webdav %1 %2").arg(url ? WebDavFolder::forLog(*url) : QString(), user());
}

QString SyncService::save(const QString &addressText, const QString &userText, const QString &password)
{
    const std::optional<QUrl> url = web::parse(addressText);
    if (!url)
        return QStringLiteral("请填写以 http:// 或 https:// 开头的服务器地址");
    // Read before setMany, since afterwards the key of the old settings can no longer be built.
    const QString oldKey = credentialKey();
    const QString cleanAddress = url->adjusted(QUrl::RemoveUserInfo).toString();
    // A user name or password typed into the address goes where it belongs:
    // the address is kept without them.
    const QString name = userText.trimmed().isEmpty() ? url->userName() : userText.trimmed();
    const QString typedPassword = password.isEmpty() ? url->password() : password;
    QJsonObject values{{prefkeys::syncAddress, cleanAddress}, {prefkeys::syncUser, name}, {prefkeys::syncEnabled, true}};
    // The disk comes first: when it refuses, the password, the generation and the running requests
    // are still as they were.
    try {
        _prefs.setMany(values, {prefkeys::syncLastFailure});
    } catch (const StreamingError &) {
        return QStringLiteral("设置没能写入磁盘，请稍后再试");
    }
    const QString key = credentialKey();
    // An empty password field leaves the one in use, and only a new key then marks it as not kept
    // yet.
    if (!typedPassword.isEmpty()) {
        _password = typedPassword;
        _passwordKept = false;
    } else if (key != oldKey) {
        _passwordKept = false;
    }
    _passwordRead = true;
    // New settings lift the block a final failure left and start the retry delays from the
    // beginning.
    _blocked = false;
    _failures = 0;
    _failure.clear();
    // Raised before the requests are aborted, so that the round they belong to sees itself as
    // outdated and does not record the abort as a failure.
    ++_generation;
    _http->abortAll();
    emit settingsChanged();
    emit stateChanged();
    if (!typedPassword.isEmpty() || key != oldKey)
        _storePassword(key, oldKey, _password);
    // With an old round still ending this only sets _again; that round finds the generation
    // changed and calls syncNow itself.
    syncNow();
    return QString();
}

void SyncService::setEnabled(bool on)
{
    if (on == enabled())
        return;
    try {
        _prefs.setBool(prefkeys::syncEnabled, on);
    } catch (const StreamingError &) {
        return;
    }
    _blocked = false;
    _failures = 0;
    _failure.clear();
    ++_generation;
    _http->abortAll();
    // A planned sync is dropped either way: switching on syncs at once below. The interval timer
    // runs on, and syncNow turns its calls away while sync is off.
    _retryTimer.stop();
    _changeTimer.stop();
    emit settingsChanged();
    emit stateChanged();
    if (on)
        syncNow();
}

void SyncService::start()
{
    _intervalTimer.start(timing::scaled(timing::syncInterval));
    // The first sync comes at the end of _readPassword, not from here.
    if (enabled() && !address().isEmpty())
        _readPassword();
}

QCoro::Task<> SyncService::_readPassword()
{
    const auto alive = _life.token();
    const QString key = credentialKey();
    const int generation = _generation;
    CredentialResult result;
    // Having no credential store counts as having no password in it, which gives no notice.
    result.status = CredentialResult::Status::Missing;
    if (_credentials)
        result = co_await _credentials->read(key);
    // Settings saved meanwhile bring their own password.
    if (!alive || generation != _generation)
        co_return;
    // Set whatever the store answered: without a password the sync is still tried, and the
    // server's refusal tells the person what is missing.
    _passwordRead = true;
    if (result.ok()) {
        _password = result.secret;
        _passwordKept = !_password.isEmpty();
        emit settingsChanged();
    } else if (result.status != CredentialResult::Status::Missing) {
        if (!result.detail.isEmpty())
            qCWarning(lcSync).noquote() << "the credential store did not give the password:" << result.detail;
        _notice = result.message;
        emit stateChanged();
    }
    syncNow();
}

// The strings are taken by value because the coroutine outlives save, whose own variables are gone
// after the first wait.
QCoro::Task<> SyncService::_storePassword(QString key, QString oldKey, QString password)
{
    const auto alive = _life.token();
    if (!_credentials)
        co_return;
    CredentialStore *credentials = _credentials;
    if (oldKey != key)
        co_await credentials->remove(oldKey);
    if (!alive)
        co_return;
    // With an empty password nothing is written; the call has then only removed the old key's
    // entry.
    CredentialResult result;
    if (!password.isEmpty())
        result = co_await credentials->write(key, password);
    if (!alive)
        co_return;
    // A later save has its own password on the way.
    if (password != _password || key != credentialKey())
        co_return;
    const bool kept = !password.isEmpty() && result.ok();
    if (!password.isEmpty() && !kept && !result.detail.isEmpty())
        qCWarning(lcSync).noquote() << "the credential store did not keep the password:" << result.detail;
    _notice = password.isEmpty() || kept ? QString() : result.message;
    _passwordKept = kept;
    emit settingsChanged();
    emit stateChanged();
}

void SyncService::onPreferenceChanged(const QString &key)
{
    // _applying is set while writeOwn runs, so that a sync's own writes do not ask for the next
    // sync.
    if (_applying || !isLibraryKey(key) || !enabled())
        return;
    // Starting a running timer restarts it, so a burst of changes gives one sync, after the last
    // of them.
    _changeTimer.start(timing::scaled(timing::syncChangeDelay));
}

void SyncService::syncNow()
{
    if (!enabled() || address().isEmpty() || !_passwordRead)
        return;
    // One flag, not a count: however many requests come during a round, a single further round
    // answers them.
    if (_busy) {
        _again = true;
        return;
    }
    _changeTimer.stop();
    _retryTimer.stop();
    _round();
}

QStringList SyncService::sourcesToSync() const
{
    QStringList sources = _sources ? _sources() : QStringList();
    QSet<QString> seen(sources.cbegin(), sources.cend());
    // An empty source gives the bare prefix. State keys count too, since a source whose favourites
    // and history were all removed may have nothing else left, and its removals must still reach
    // the server.
    const QString statePrefix = library_snapshot::stateKey(QString());
    for (const QString &key : _prefs.keys()) {
        for (const QString &prefix : {prefkeys::favoritesPrefix, prefkeys::historyPrefix, statePrefix}) {
            if (!key.startsWith(prefix))
                continue;
            const QString source = key.mid(prefix.size());
            if (!source.isEmpty() && !seen.contains(source)) {
                seen.insert(source);
                sources << source;
            }
        }
    }
    sources.removeAll(QString());
    return sources;
}

void SyncService::writeOwn(const QJsonObject &changes)
{
    // Works as long as the store emits changed before setMany returns. The flag is cleared on a
    // throw as well, or later changes by the person would be ignored.
    _applying = true;
    try {
        _prefs.setMany(changes);
    } catch (...) {
        _applying = false;
        throw;
    }
    _applying = false;
}

void SyncService::scheduleRetry()
{
    ++_failures;
    qint64 delay = timing::syncFirstRetry.count();
    // Doubles for each failure in a row up to the longest delay: with a first delay of 1 and a
    // longest of 5, the delays are 1, 2, 4, 5, 5. Stopping at the longest also keeps the product
    // from overflowing.
    for (int i = 1; i < _failures && delay < timing::syncLongestRetry.count(); ++i)
        delay *= 2;
    delay = std::min<qint64>(delay, timing::syncLongestRetry.count());
    _retryTimer.start(timing::scaled(timing::Ms(delay)));
}

QCoro::Task<> SyncService::_round()
{
    const auto alive = _life.token();
    const int generation = _generation;
    if (_blocked)
        co_return;
    // The task runs at once up to its first wait, so this is set before syncNow returns and no
    // second round can slip in.
    _busy = true;
    // Cleared at the start, so that only requests made during this round count.
    _again = false;
    emit stateChanged();

    const QUrl url = web::parse(address()).value_or(QUrl());
    const QString logAddress = WebDavFolder::forLog(url);
    WebDavFolder folder(*_http, url, user(), _password);
    const std::function<void(const QJsonObject &)> write = [this](const QJsonObject &changes) { writeOwn(changes); };
    LibrarySync sync(folder, _prefs, write, _clock, alive);
    const QStringList sources = sourcesToSync();

    std::optional<SyncFailure> failure;
    bool diskRefused = false;
    QStringList changed;
    QStringList notes;
    for (const QString &source : sources) {
        try {
            const LibrarySync::Result result = co_await sync.syncSource(source, sources);
            if (!alive)
                co_return;
            if (result.changedHere)
                changed << source;
            if (result.serverGaveNoEtag)
                notes << QStringLiteral("the server gives no ETag for %1: read, merged and written with a check").arg(source);
            if (!result.keptAside.isEmpty())
                notes << QStringLiteral("a document the program cannot read was kept aside as %1").arg(result.keptAside);
        } catch (const SyncFailure &f) {
            // Only noted here; the loop ends below, and the sources not reached wait for the next
            // round.
            failure = f;
        } catch (const StreamingError &) {
            diskRefused = true;
        }
        // Needed after a throw too: LibrarySync reports a dead token as a SyncFailure, and no
        // member may be touched then.
        if (!alive)
            co_return;
        if (failure || diskRefused || generation != _generation)
            break;
    }
    if (!alive)
        co_return;
    // Done even when a later source failed, since these sources' stores have already been written.
    for (const QString &source : std::as_const(changed)) {
        if (_library)
            _library->announceChange(source);
    }
    for (const QString &note : std::as_const(notes))
        qCWarning(lcSync).noquote() << "sync with" << logAddress << ":" << note;
    // Cleared before any syncNow below, which would otherwise only set _again.
    _busy = false;
    ++_rounds;
    if (generation != _generation) {
        // The settings changed meanwhile: their own sync follows.
        emit stateChanged();
        syncNow();
        co_return;
    }
    bool ok = !failure && !diskRefused;
    try {
        if (ok) {
            _failure.clear();
            _failures = 0;
            // The new time and the removal of the stored failure go in one call.
            _prefs.setMany(lastSyncAt(_clock()), failureKeys());
        } else {
            _failure = diskRefused ? QStringLiteral("本机的资料写不进磁盘，同步没有完成") : failure->message();
            // Refused without any password: not a wrong one, a missing one.
            if (failure && failure->kind() == SyncFailure::Kind::Unauthorized && _password.isEmpty())
                _failure = QStringLiteral("这台电脑上没有保存同步密码，请填写密码后保存");
            qCWarning(lcSync).noquote() << "sync with" << logAddress << "failed:"
                                        << (failure ? failure->detail() : QStringLiteral("the preferences file refused a write"));
            // Stored so that status can still show it after a restart.
            _prefs.setString(prefkeys::syncLastFailure, _failure);
        }
    } catch (const StreamingError &) {
        // What is shown stays right for this run.
    }
    // A failure not worth repeating stops all rounds until save or setEnabled lifts the block.
    // Other failures, a refused disk write included, are retried after a growing delay.
    if (failure && !failure->triedAgain())
        _blocked = true;
    else if (!ok)
        scheduleRetry();
    emit stateChanged();
    emit finished(ok);
    // Goes ahead even when a retry was just planned, and syncNow then stops that timer.
    if (_again && !_blocked)
        syncNow();
}
