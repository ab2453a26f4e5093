/*
 * Backs the settings page: it turns stored preferences, the runtime configuration, the selected
 * source's nodes and version checks into values and signals for the view, and runs the longer
 * actions as coroutines. The services come in through attach; until then the node list is empty
 * and the actions that need a service return without effect. Discovery and cache cleaning go
 * through runBusy, which admits one at a time and owns the busy flag and status text. Node choice
 * uses the catalogue's own loading flag instead, and recovery uses _recovering. Coroutines take a
 * token from _life before they first suspend and test it after resuming, since this object may be
 * gone by then.
 */
#include "screens/settings/settings_state.h"

#include "core/url_opener.h"
#include "screens/settings/update_notice.h"
#include "services/ads/ad_service.h"
#include "services/catalogue/endpoint_manager.h"
#include "services/catalogue/node_address.h"
#include "services/catalogue/runtime_config_service.h"
#include "services/playback/playback_preferences.h"
#include "widgets/poster_image_provider.h"

namespace {

// The key and icon are read as Latin-1 and the label as UTF-8, so only the label may hold Chinese
// text.
struct Tile
{
    const char *key;
    const char *label;
    const char *icon;
};

// The order here is the order of the list given to the view. Four keys, discover, cache, support
// and pages, are repeated in tileEnabled() and must be renamed there too.
constexpr Tile kTiles[] = {
    {"recovery", "恢复服务", "vpn_key"},     {"discover", "查找可用服务", "search"},
    {"support", "技术支持", "support_agent"}, {"pages", "发布页", "public"},
    {"cache", "清理缓存", "cleaning_services"}, {"sync", "同步", "sync"},
    {"appearance", "外观设置", "palette"},
    {"update", "客户端更新", "system_update"}, {"about", "关于应用", "info"},
    {"more", "更多", "more_horiz"},
};

} // namespace

// The notice is held by reference and must outlive this object. Its signal is connected here, not
// in attach, so a check may finish before the services arrive: loadRuntimeConfig then returns
// early, while version and status still update.
SettingsState::SettingsState(UpdateNotice &notice, QObject *parent)
    : QObject(parent)
    , _notice(notice)
    , _imageCaches{&PosterImageProvider::clearMemoryCache, &PosterImageProvider::clearDiskCache}
{
    connect(&_notice, &UpdateNotice::checked, this, &SettingsState::onChecked);
}

// Keeps plain pointers and owns none of the services. A set _endpoints is what attached() tests,
// so the methods that pass that test also rely on _prefs and _ads. Call it once: a second call
// would connect the node signals again.
void SettingsState::attach(PreferencesStore &prefs, EndpointManager &endpoints, AdService &ads, UrlOpener &opener,
                           Catalogue catalogue)
{
    _prefs = &prefs;
    _endpoints = &endpoints;
    _ads = &ads;
    _opener = &opener;
    _catalogue = std::move(catalogue);
    connect(_endpoints, &EndpointManager::selectionChanged, this, &SettingsState::nodesChanged);
    connect(_endpoints, &EndpointManager::sourcesChanged, this, &SettingsState::nodesChanged);
    connect(_endpoints, &EndpointManager::nodeHealthChanged, this, &SettingsState::nodesChanged);
    connect(_endpoints, &EndpointManager::currentNodeChanged, this, &SettingsState::nodesChanged);
    emit nodesChanged();
}

SettingsState::~SettingsState()
{
    _life.end();
}

// Reads as on when there is no store yet or when reading throws.
bool SettingsState::autoPlayNext() const
{
    try {
        return !_prefs || PlaybackPreferences::autoPlayNext(*_prefs);
    } catch (...) {
        return true;
    }
}

void SettingsState::setAutoPlayNext(bool on)
{
    if (!_prefs || on == autoPlayNext())
        return;
    try {
        PlaybackPreferences::setAutoPlayNext(*_prefs, on);
    } catch (...) {
        setStatus(QStringLiteral("设置保存失败，请稍后再试"));
    }
    // Emitted after a failed save too, so that a bound switch reads the stored value again.
    emit autoPlayNextChanged();
}

QVariantList SettingsState::tiles() const
{
    QVariantList out;
    for (const Tile &t : kTiles) {
        out << QVariantMap{{"key", QString::fromLatin1(t.key)},
                           {"label", QString::fromUtf8(t.label)},
                           {"icon", QString::fromLatin1(t.icon)}};
    }
    return out;
}

// Starts with every tile enabled, then overwrites the conditional ones. Whatever changes _busy,
// _support or _pages must emit tilesChanged, or the view keeps the old map.
QVariantMap SettingsState::tileEnabled() const
{
    QVariantMap out;
    for (const Tile &t : kTiles)
        out.insert(QString::fromLatin1(t.key), true);
    out.insert(QStringLiteral("discover"), !_busy);
    out.insert(QStringLiteral("cache"), !_busy);
    out.insert(QStringLiteral("support"), !supportUrl().isEmpty());
    out.insert(QStringLiteral("pages"), !_pages.isEmpty());
    return out;
}

QVariantList SettingsState::nodeEntries() const
{
    QVariantList out;
    if (!attached())
        return out;
    // At most three nodes are offered. currentNodeEntry() and _selectNode() cut the list the same
    // way, so an index means the same node in all three; change them together.
    const QList<ApiNode> nodes = _endpoints->selectedNodes().mid(0, 3);
    const QString current = _endpoints->currentNodeUrl().value_or(QString());
    for (int i = 0; i < nodes.size(); ++i) {
        // The answer time of the latest ping, or the table's figure when this
        // run has not pinged the node; a node that did not answer says so, so
        // a pinned node that went silent is not left looking fine.
        const std::optional<qint64> pinged = _endpoints->latestPing(nodes[i].url);
        // A ping of 42 gives "42 ms" whatever the table says; a ping of -1 gives "不可用"; no ping
        // and a table figure of 80 gives "80 ms"; no ping and a negative figure leaves the
        // subtitle empty.
        const qint64 latency = pinged.value_or(nodes[i].latencyMs);
        const bool failed = pinged && *pinged < 0;
        QString subtitle;
        if (failed)
            subtitle = QStringLiteral("不可用");
        else if (latency >= 0)
            subtitle = QStringLiteral("%1 ms").arg(latency);
        // The listed address is normalised before it is compared with the current one. The empty
        // test keeps any entry from being marked while no node is in use.
        const bool inUse = !current.isEmpty() && nodeaddress::normalizeApi(nodes[i].url) == current;
        out << QVariantMap{{"title", QStringLiteral("节点 %1").arg(i + 1)},
                           {"subtitle", subtitle},
                           {"failed", failed},
                           {"note", inUse ? QStringLiteral("使用中") : QString()},
                           {"url", nodes[i].url}};
    }
    return out;
}

// Gives -1 when no node was chosen by hand, and also when the chosen one is not among the entries
// shown.
int SettingsState::currentNodeEntry() const
{
    if (!_manualNode || !attached())
        return -1;
    const QList<ApiNode> nodes = _endpoints->selectedNodes().mid(0, 3);
    for (int i = 0; i < nodes.size(); ++i) {
        if (nodes[i].url == *_manualNode)
            return i;
    }
    return -1;
}

void SettingsState::reloadManualNode()
{
    if (!attached())
        return;
    const auto selected = _endpoints->selectedSourceId();
    _manualNode = selected ? _endpoints->manualNode(*selected) : std::nullopt;
    emit nodesChanged();
}

void SettingsState::loadRuntimeConfig()
{
    if (!attached())
        return;
    const RuntimeClientConfig config = RuntimeConfigService::load(*_prefs);
    if (config.support == _support && config.pages == _pages)
        return;
    _support = config.support;
    _pages = config.pages;
    emit runtimeConfigChanged();
    emit tilesChanged();
}

void SettingsState::setStatus(const QString &status)
{
    if (status == _status)
        return;
    _status = status;
    emit statusChanged();
}

QString SettingsState::applicationTitle() const
{
    return QStringLiteral("澄舟 ") + _notice.clientVersion();
}

void SettingsState::setVersionLabel()
{
    const QString label = applicationTitle();
    if (label == _versionLabel)
        return;
    _versionLabel = label;
    emit versionLabelChanged();
}

// The configuration is reloaded even after a failed check, but version and status change only on
// success, so a failure leaves the status text as it was.
void SettingsState::onChecked(bool succeeded)
{
    loadRuntimeConfig();
    if (!succeeded)
        return;
    setVersionLabel();
    setStatus(_notice.attention() ? QStringLiteral("有新版可用") : QStringLiteral("服务正常"));
}

void SettingsState::refresh()
{
    loadRuntimeConfig();
    setVersionLabel();
}

void SettingsState::selectNode(int index)
{
    if (!attached() || _catalogue.loading() || index == currentNodeEntry())
        return;
    _selectNode(index);
}

// An index outside the entries, such as -1, clears the manual choice: url stays empty and an empty
// address is stored.
QCoro::Task<> SettingsState::_selectNode(int index)
{
    const auto selected = _endpoints->selectedSourceId();
    if (!selected)
        co_return;
    const auto alive = _life.token();
    const QList<ApiNode> nodes = _endpoints->selectedNodes().mid(0, 3);
    const std::optional<QString> url =
        index >= 0 && index < nodes.size() ? std::optional<QString>(nodes[index].url) : std::nullopt;
    _catalogue.setLoading(true);
    try {
        _endpoints->setManualNode(*selected, url.value_or(QString()));
        // Set only once the store call has returned, so a throw there leaves the shown choice
        // unchanged.
        _manualNode = url;
        emit nodesChanged();
        co_await _endpoints->resolve();
        if (!alive)
            co_return;
        _ads->sourceChanged();
        co_await _catalogue.reloadIndex();
    } catch (...) {
        // The previous node and grid stay; a failed index load shows its own banner.
    }
    if (!alive)
        co_return;
    // Reached after success and after a caught failure alike, so the loading flag set above is
    // always released while this object lives.
    _catalogue.setLoading(false);
}

// The arguments are taken by value because the coroutine's frame must keep them across the
// suspension.
QCoro::Task<> SettingsState::runBusy(QString working, std::function<QCoro::Task<QString>()> work, QString failed)
{
    if (_busy || !attached())
        co_return;
    const auto alive = _life.token();
    _busy = true;
    // Written directly, not through setStatus: busy shares statusChanged, which must be emitted
    // even when the text happens to be the same.
    _status = working;
    emit statusChanged();
    emit tilesChanged();
    QString outcome;
    try {
        outcome = co_await work();
    } catch (...) {
        outcome = failed;
    }
    if (!alive)
        co_return;
    _busy = false;
    _status = outcome;
    emit statusChanged();
    emit tilesChanged();
}

QCoro::Task<> SettingsState::_discoverAvailableServices()
{
    // A named function, not a temporary (coroutine rule 2).
    const std::function<QCoro::Task<QString>()> work = [this, alive = _life.token()]() -> QCoro::Task<QString> {
        // The empty strings returned below are never shown, as runBusy tests its own token before
        // using the outcome. A throw from any of the three steps ends in the failure text.
        const QList<StreamingSource> found = co_await _endpoints->discoverServices();
        if (!alive)
            co_return QString();
        co_await _endpoints->resolve();
        if (!alive)
            co_return QString();
        co_await _catalogue.reloadCategories();
        co_return found.isEmpty() ? QStringLiteral("未找到可用服务") : QStringLiteral("已找到可用服务");
    };
    co_await runBusy(QStringLiteral("正在查找服务..."), work, QStringLiteral("未找到可用服务，请稍后重试"));
}

QCoro::Task<> SettingsState::_clearNonCoreCache()
{
    // _ads needs no null test here, because runBusy calls the work only once the services are
    // attached.
    const std::function<QCoro::Task<QString>()> work = [this]() -> QCoro::Task<QString> {
        co_await CacheMaintenanceService::clearNonCoreCaches(*_ads, _imageCaches);
        co_return QStringLiteral("缓存已清理");
    };
    co_await runBusy(QStringLiteral("正在清理缓存..."), work, QStringLiteral("缓存清理未完全完成，可以稍后重试"));
}

void SettingsState::setRecovering(bool on)
{
    if (on == _recovering)
        return;
    _recovering = on;
    emit recoveringChanged();
}

QCoro::Task<bool> SettingsState::_importRecoveryCode(QString code)
{
    if (!attached())
        co_return false;
    const auto alive = _life.token();
    setRecovering(true);
    try {
        co_await _endpoints->importRecoveryCode(code);
    } catch (...) {
        // The import can also throw after this object is gone, so the token is tested before the
        // member is touched.
        if (alive)
            setRecovering(false);
        co_return false;
    }
    if (!alive)
        co_return true;
    setRecovering(false);
    setStatus(QStringLiteral("恢复成功"));
    // Success is announced before the restart, so the view need not wait for the catalogue to
    // load. Failure is announced by importRecoveryCode(), from the false result.
    emit recoveryFinished(true);
    co_await _catalogue.restart();
    co_return true;
}

void SettingsState::importRecoveryCode(const QString &code)
{
    // One import at a time, and an empty field is nothing to send.
    if (_recovering || code.trimmed().isEmpty())
        return;
    // The task starts running at the call below, so _recovering is already set when this method
    // returns and a second press is refused. The code is trimmed only for the empty test and
    // passed on as typed.
    const auto alive = _life.token();
    QCoro::connect(_importRecoveryCode(code), this, [this, alive](bool ok) {
        if (alive && !ok)
            emit recoveryFinished(false);
    });
}

void SettingsState::openExternal(const QString &address)
{
    if (_opener)
        _opener->open(address);
}
