// One file for the binding to libmpv: the core's start on a worker, the
// properties it observes, its events and the render context are one lifetime
// and share their locking; split, each part would reach into the others.
#include "player/mpv_player.h"
#include "player/mpv_library.h"
#include "player/thread_link.h"

#include "core/timing.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <mutex>
#include <vector>

// libmpv's own messages, for the log file a person can send; never a
// terminal's.
Q_LOGGING_CATEGORY(lcLibmpv, "chengzhou.libmpv", QtInfoMsg)

namespace {

// Only code that already holds a core calls into the library, and a core
// exists only once the library has loaded.
const mpvlib::Api &lib()
{
    return *mpvlib::api();
}

// The detailed reason of a failure reaches us as log messages, and some of
// them only after the end-file event: wait this long for them before reporting.
// Lines kept for the error text; the last ones describe the failure.
constexpr qsizetype kMaxLogLines = 32;

enum PropertyId : quint64 {
    TimePos = 1,
    Duration,
    Pause,
    PausedForCache,
    Seeking,
    EofReached,
    Volume,
    Speed,
};

// How far before its known duration an episode may end and still count as
// played through: well above the last frame's lag behind the duration, well
// below a segment that never came.
constexpr qint64 kEndSlackMs = 2'000;

// Replies to our loadfile commands carry the generation of the open() that
// sent them, so a late reply to an earlier open() is recognised.
constexpr quint64 kLoadReplyTag = quint64(1) << 62;

// FFmpeg's HLS reader only follows the protocol the playlist itself came
// through. A local playlist (prepared on disk) lists http(s) segments and
// keys, so it has to be told they are allowed; without this mpv falls back to
// playing every segment as a file of its own.
const char *const kLocalPlaylistProtocols =
    "protocol_whitelist=[file,http,https,tcp,tls,crypto,data,httpproxy]";

QString stageOf(int error)
{
    switch (error) {
    case MPV_ERROR_LOADING_FAILED: return QStringLiteral("stream");
    case MPV_ERROR_UNKNOWN_FORMAT: return QStringLiteral("demux");
    case MPV_ERROR_NOTHING_TO_PLAY: return QStringLiteral("decode");
    case MPV_ERROR_AO_INIT_FAILED: return QStringLiteral("audio output");
    case MPV_ERROR_VO_INIT_FAILED: return QStringLiteral("video output");
    default: return QStringLiteral("playback");
    }
}

// A libmpv node tree built from C++ values; owns every string it points to.
class CommandNode
{
public:
    void add(const QByteArray &value) { _items.push_back({{}, value}); }
    void addOption(const QByteArray &name, const QByteArray &value) { _options.push_back({name, value}); }

    mpv_node *node()
    {
        _optionValues.clear();
        _optionKeys.clear();
        for (auto &[name, value] : _options) {
            _optionKeys.push_back(name.data());
            _optionValues.push_back(stringNode(value));
        }
        _optionList = {static_cast<int>(_optionValues.size()), _optionValues.data(), _optionKeys.data()};

        _values.clear();
        for (auto &item : _items)
            _values.push_back(stringNode(item.second));
        if (!_options.empty()) {
            mpv_node map{};
            map.format = MPV_FORMAT_NODE_MAP;
            map.u.list = &_optionList;
            _values.push_back(map);
        }
        _list = {static_cast<int>(_values.size()), _values.data(), nullptr};
        _root.format = MPV_FORMAT_NODE_ARRAY;
        _root.u.list = &_list;
        return &_root;
    }

private:
    static mpv_node stringNode(QByteArray &text)
    {
        mpv_node n{};
        n.format = MPV_FORMAT_STRING;
        n.u.string = text.data();
        return n;
    }

    std::vector<std::pair<QByteArray, QByteArray>> _items;
    std::vector<std::pair<QByteArray, QByteArray>> _options;
    std::vector<mpv_node> _values, _optionValues;
    std::vector<char *> _optionKeys;
    mpv_node_list _list{}, _optionList{};
    mpv_node _root{};
};

qint64 toMs(double seconds)
{
    return std::isfinite(seconds) ? std::llround(seconds * 1000.0) : 0;
}

} // namespace

MpvPlayer::StartedCore MpvPlayer::startCore(const Options &options)
{
    // Without libmpv the player has no core and fails every file it is given.
    const mpvlib::Api *api = mpvlib::api();
    if (!api)
        return {nullptr, mpvlib::loadError(), {}};
    std::shared_ptr<mpv_handle> handle(api->mpv_create(), [](mpv_handle *h) {
        if (h)
            lib().mpv_terminate_destroy(h);
    });
    if (!handle)
        return {nullptr, QStringLiteral("libmpv could not be started (numeric locale must be \"C\")"), {}};
    mpv_handle *h = handle.get();
    // Embedding draws video through the render API; the subtitles take the
    // detail screen's style; every other setting stays libmpv's own.
    api->mpv_set_option_string(h, "vo", "libmpv");
    QStringList rejected;
    for (const auto &[name, value] : subtitleStyle() + options) {
        if (api->mpv_set_option_string(h, name.toUtf8().constData(), value.toUtf8().constData()) < 0)
            rejected << name;
    }
    // Warnings too: "HTTP error 404" and the HLS segment failures are warnings.
    api->mpv_request_log_messages(h, "warn");
    if (api->mpv_initialize(h) < 0)
        return {nullptr, QStringLiteral("libmpv could not be initialised"), rejected};
    return {std::move(handle), {}, rejected};
}

const MpvPlayer::Options &MpvPlayer::subtitleStyle()
{
    // White text of 32 in the normal weight, lines 1.4 high (0.4 of the size
    // between them), on black at two thirds, 16 from the sides and 24 from
    // the bottom.
    static const Options style{
        {QStringLiteral("sub-font-size"), QStringLiteral("32")},
        {QStringLiteral("sub-bold"), QStringLiteral("no")},
        {QStringLiteral("sub-color"), QStringLiteral("#FFFFFFFF")},
        {QStringLiteral("sub-back-color"), QStringLiteral("#AA000000")},
        {QStringLiteral("sub-border-size"), QStringLiteral("0")},
        {QStringLiteral("sub-ass-line-spacing"), QStringLiteral("12.8")},
        {QStringLiteral("sub-margin-x"), QStringLiteral("16")},
        {QStringLiteral("sub-margin-y"), QStringLiteral("24")},
        {QStringLiteral("sub-align-y"), QStringLiteral("bottom")},
        {QStringLiteral("sub-justify"), QStringLiteral("center")},
    };
    return style;
}

MpvPlayer::MpvPlayer(QObject *parent, const Options &extraOptions)
    : Player(parent)
    , _link(std::make_shared<ThreadLink<MpvPlayer>>(this))
{
    _errorSettle.setSingleShot(true);
    _errorSettle.setInterval(int(timing::playerErrorSettle.count()));
    connect(&_errorSettle, &QTimer::timeout, this, &MpvPlayer::reportErrorWhenSettled);
    for (const auto &[name, value] : extraOptions) {
        if (name == QLatin1String("vo") && value != QLatin1String("libmpv"))
            _renderApiVideo = false;
    }
    // Off the UI thread: the first time it maps the whole library, and the
    // core's start takes long on a busy machine.
    // The core goes back to the player through the event loop; a call posted
    // to a player deleted meanwhile is dropped by Qt, and the core with it.
    _libraryLoading = !mpvlib::loaded();
    QThreadPool::globalInstance()->start([link = _link, extraOptions, mapping = _libraryLoading] {
        if (mapping) {
            // The first player maps the library here (a later one waits for
            // the mapping in progress); the UI thread may start threads again.
            mpvlib::api();
            link->withTarget([](MpvPlayer *player) {
                QMetaObject::invokeMethod(
                    player,
                    [player] {
                        player->_libraryLoading = false;
                        emit player->libraryLoaded();
                    },
                    Qt::QueuedConnection);
            });
        }
        StartedCore core = startCore(extraOptions);
        link->withTarget([&core](MpvPlayer *player) {
            QMetaObject::invokeMethod(
                player, [player, core = std::move(core)]() mutable { player->attachCore(std::move(core)); },
                Qt::QueuedConnection);
        });
    });
}

void MpvPlayer::attachCore(StartedCore core)
{
    _coreStarting = false;
    _rejectedOptions = core.rejected;
    if (!core.handle) {
        _coreError = core.error;
        if (std::exchange(_openWaitingForCore, false))
            failWithoutCore();
        return;
    }
    _mpv = std::move(core.handle);
    mpv_handle *h = _mpv.get();
    lib().mpv_observe_property(h, TimePos, "time-pos", MPV_FORMAT_DOUBLE);
    lib().mpv_observe_property(h, Duration, "duration", MPV_FORMAT_DOUBLE);
    lib().mpv_observe_property(h, Pause, "pause", MPV_FORMAT_FLAG);
    lib().mpv_observe_property(h, PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    lib().mpv_observe_property(h, Seeking, "seeking", MPV_FORMAT_FLAG);
    lib().mpv_observe_property(h, EofReached, "eof-reached", MPV_FORMAT_FLAG);
    lib().mpv_observe_property(h, Volume, "volume", MPV_FORMAT_DOUBLE);
    lib().mpv_observe_property(h, Speed, "speed", MPV_FORMAT_DOUBLE);
    lib().mpv_set_wakeup_callback(h, &MpvPlayer::wakeup, this);
    if (const std::optional<double> volume = std::exchange(_pendingVolume, std::nullopt))
        setVolume(*volume);
    if (const std::optional<double> rate = std::exchange(_pendingRate, std::nullopt))
        setRate(*rate);
    emit coreStarted();
    if (std::exchange(_openWaitingForCore, false))
        beginLoad();
}

MpvPlayer::~MpvPlayer()
{
    _link->leave();
    if (!_mpv)
        return;
    // After this returns no callback runs any more, so none can reach a
    // half-destroyed object; queued drains die with the object.
    lib().mpv_set_wakeup_callback(_mpv.get(), nullptr, nullptr);
    // A video view may still hold the core until its render context is gone;
    // it must not go on playing meanwhile.
    const char *stop[] = {"stop", nullptr};
    lib().mpv_command_async(_mpv.get(), 0, stop);
}

void MpvPlayer::useCNumericLocale()
{
    std::setlocale(LC_NUMERIC, "C");
}

void MpvPlayer::wakeup(void *self)
{
    // Called on a libmpv thread; one queued drain at a time is enough.
    auto *player = static_cast<MpvPlayer *>(self);
    if (!player->_wakeupQueued.exchange(true))
        QMetaObject::invokeMethod(player, &MpvPlayer::drainEvents, Qt::QueuedConnection);
}

void MpvPlayer::drainEvents()
{
    _wakeupQueued = false;
    QPointer<MpvPlayer> alive(this);
    while (alive && _mpv) {
        const mpv_event *event = lib().mpv_wait_event(_mpv.get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

void MpvPlayer::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        handleProperty(event.reply_userdata, property->data, property->format);
        break;
    }
    case MPV_EVENT_COMMAND_REPLY: {
        if (event.reply_userdata != (kLoadReplyTag | _generation) || !_awaitingEntry)
            break;
        _awaitingEntry = false;
        if (event.error < 0) {
            _endFileError = event.error;
            _log << QStringLiteral("[client] loadfile: %1").arg(QString::fromUtf8(lib().mpv_error_string(event.error)));
            _errorSettle.start();
            break;
        }
        const auto *reply = static_cast<const mpv_event_command *>(event.data);
        if (reply->result.format == MPV_FORMAT_NODE_MAP) {
            const mpv_node_list *map = reply->result.u.list;
            for (int i = 0; i < map->num; ++i) {
                if (qstrcmp(map->keys[i], "playlist_entry_id") == 0 && map->values[i].format == MPV_FORMAT_INT64)
                    _entries.append(map->values[i].u.int64);
            }
        }
        if (_entries.contains(_startedBeforeReply))
            _fileActive = true;
        break;
    }
    case MPV_EVENT_START_FILE: {
        const auto *start = static_cast<const mpv_event_start_file *>(event.data);
        if (_awaitingEntry)
            _startedBeforeReply = start->playlist_entry_id;
        if (!_entries.contains(start->playlist_entry_id))
            break;
        _fileActive = true;
        // An entry of an expanded playlist is being tried: not settled yet.
        _errorSettle.stop();
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        if (!_fileActive)
            break;
        _fileLoaded = true;
        if (_seekWhenLoaded) {
            const qint64 target = *_seekWhenLoaded;
            _seekWhenLoaded.reset();
            seek(target);
        }
        updateDerived();
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (_fileLoaded && _opening) {
            _opening = false;
            updateDerived();
        }
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        if (!_entries.contains(end->playlist_entry_id))
            break;
        _fileActive = false;
        _fileLoaded = false;
        switch (end->reason) {
        case MPV_END_FILE_REASON_REDIRECT:
            // A playlist mpv read itself: its entries belong to this attempt.
            for (int i = 0; i < end->playlist_insert_num_entries; ++i)
                _entries.append(end->playlist_insert_id + i);
            break;
        case MPV_END_FILE_REASON_EOF:
            _opening = false;
            if (endedShort()) {
                // The reader skips segments it cannot fetch and, once none is
                // left, calls it the end: the rest of the episode was lost,
                // not played.
                _endFileError = MPV_ERROR_LOADING_FAILED;
                _errorSettle.start();
            } else {
                reportCompleted(true);
            }
            break;
        case MPV_END_FILE_REASON_ERROR:
            // Without a sound device the core plays the picture alone and
            // still calls the end an error: played through, it is the end.
            if (end->error == MPV_ERROR_AO_INIT_FAILED && playedThrough()) {
                _opening = false;
                reportCompleted(true);
                break;
            }
            _endFileError = end->error;
            _errorSettle.start();
            break;
        default:
            _opening = false;
            break;
        }
        updateDerived();
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto *message = static_cast<const mpv_event_log_message *>(event.data);
        const QString prefix = QString::fromUtf8(message->prefix);
        const QString text = QString::fromUtf8(message->text).trimmed();
        // The youtube-dl fallback reports that it is not installed after
        // every failed address; that says nothing about the address.
        if (text.isEmpty() || prefix == QLatin1String("ytdl_hook"))
            break;
        _log << QStringLiteral("[%1] %2").arg(prefix, text);
        // At libmpv's own level in the text: the log's reader wants it, and
        // a warning of the player is not one of the client's.
        qCInfo(lcLibmpv, "%s [%s] %s", message->level, message->prefix, qPrintable(text));
        if (_log.size() > kMaxLogLines)
            _log.removeFirst();
        break;
    }
    default:
        break;
    }
}

void MpvPlayer::handleProperty(quint64 id, const void *data, int format)
{
    const bool isDouble = format == MPV_FORMAT_DOUBLE && data;
    const bool isFlag = format == MPV_FORMAT_FLAG && data;
    const double number = isDouble ? *static_cast<const double *>(data) : 0.0;
    const bool flag = isFlag && *static_cast<const int *>(data) != 0;

    switch (id) {
    case TimePos:
        // Values of the file being replaced may still arrive after open().
        if (isDouble && _fileActive)
            reportPosition(std::max<qint64>(0, toMs(number)));
        break;
    case Duration:
        if (isDouble && _fileActive)
            reportDuration(std::max<qint64>(0, toMs(number)));
        break;
    case Pause: _paused = flag; break;
    case PausedForCache: _pausedForCache = flag; break;
    case Seeking: _seeking = flag; break;
    case EofReached:
        if (flag && _fileLoaded && !endedShort())
            reportCompleted(true);
        break;
    case Volume:
        if (isDouble)
            reportVolume(number);
        break;
    case Speed:
        if (isDouble)
            reportRate(number);
        break;
    default: break;
    }
    updateDerived();
}

void MpvPlayer::open(const QString &address)
{
    resetAttempt();
    ++_generation;
    _address = address;
    _opening = true;
    reportCompleted(false);
    reportPosition(0);
    reportDuration(0);
    updateDerived();
    if (_coreStarting) {
        _openWaitingForCore = true;
        return;
    }
    if (!_mpv) {
        failWithoutCore();
        return;
    }
    beginLoad();
}

void MpvPlayer::failWithoutCore()
{
    _endFileError = MPV_ERROR_UNINITIALIZED;
    _log << QStringLiteral("[client] %1").arg(_coreError);
    _errorSettle.start();
}

void MpvPlayer::beginLoad()
{
    // Opening starts playback, whatever the previous item was left at.
    _paused = false;
    int no = 0;
    lib().mpv_set_property_async(_mpv.get(), 0, "pause", MPV_FORMAT_FLAG, &no);
    if (_renderApiVideo && !_renderReady) {
        _loadWaitingForRenderer = true;
        return;
    }
    startLoad();
}

void MpvPlayer::startLoad()
{
    _loadWaitingForRenderer = false;
    _awaitingEntry = true;
    _startedBeforeReply = -1;
    CommandNode command;
    command.add("loadfile");
    const QUrl url(_address);
    if (url.isLocalFile()) {
        command.add(url.toLocalFile().toUtf8());
        command.add("replace");
        command.addOption("demuxer-lavf-o", kLocalPlaylistProtocols);
    } else {
        command.add(_address.toUtf8());
        command.add("replace");
    }
    lib().mpv_command_node_async(_mpv.get(), kLoadReplyTag | _generation, command.node());
}

void MpvPlayer::setRenderContextReady(bool ready)
{
    _renderReady = ready;
    if (ready && _loadWaitingForRenderer && _mpv)
        startLoad();
}

void MpvPlayer::play()
{
    if (!_mpv)
        return;
    // After the end the file is unloaded; playing again starts it over.
    if (state().completed && !_fileActive && !_opening && !_address.isEmpty()) {
        open(_address);
        return;
    }
    _paused = false;
    int no = 0;
    lib().mpv_set_property_async(_mpv.get(), 0, "pause", MPV_FORMAT_FLAG, &no);
    updateDerived();
}

void MpvPlayer::pause()
{
    if (!_mpv)
        return;
    int yes = 1;
    lib().mpv_set_property_async(_mpv.get(), 0, "pause", MPV_FORMAT_FLAG, &yes);
}

void MpvPlayer::stop()
{
    resetAttempt();
    // The core keeps its last frame on the render context: nothing is loaded,
    // so nothing of it is shown.
    _failed = true;
    ++_generation;
    if (_mpv) {
        const char *stop[] = {"stop", nullptr};
        lib().mpv_command_async(_mpv.get(), 0, stop);
    }
    reportCompleted(false);
    reportPosition(0);
    reportDuration(0);
    updateDerived();
}

void MpvPlayer::seek(qint64 positionMs)
{
    if (!_mpv)
        return;
    qint64 target = std::max<qint64>(0, positionMs);
    if (state().durationMs > 0)
        target = std::min(target, state().durationMs);
    if (_fileLoaded) {
        const QByteArray seconds = QByteArray::number(double(target) / 1000.0, 'f', 3);
        const char *command[] = {"seek", seconds.constData(), "absolute", nullptr};
        lib().mpv_command_async(_mpv.get(), 0, command);
    } else if (state().completed && !_fileActive && !_opening && !_address.isEmpty()) {
        // The file is gone after its end: load it again and go there.
        open(_address);
        _seekWhenLoaded = target;
    } else if (_opening || _fileActive) {
        _seekWhenLoaded = target;
    } else {
        return;
    }
    // The core reports the new time only once it gets there; a second relative
    // step before that must start from the target, not from the old time.
    reportCompleted(false);
    reportPosition(target);
    updateDerived();
}

bool MpvPlayer::setVolume(double volume0to100)
{
    if (!std::isfinite(volume0to100))
        return false;
    double volume = std::clamp(volume0to100, 0.0, 100.0);
    if (_coreStarting) {
        _pendingVolume = volume;
        return true;
    }
    if (!_mpv)
        return false;
    return lib().mpv_set_property_async(_mpv.get(), 0, "volume", MPV_FORMAT_DOUBLE, &volume) >= 0;
}

void MpvPlayer::setRate(double rate)
{
    if (!std::isfinite(rate) || rate <= 0)
        return;
    if (_coreStarting)
        _pendingRate = rate;
    if (!_mpv)
        return;
    lib().mpv_set_property_async(_mpv.get(), 0, "speed", MPV_FORMAT_DOUBLE, &rate);
}

void MpvPlayer::reportErrorWhenSettled()
{
    // Another entry of an expanded playlist is on its way; its end decides.
    if (_fileActive || _endFileError == 0)
        return;
    const QString text = errorText();
    _endFileError = 0;
    _failed = true;
    _log.clear();
    _entries.clear();
    _opening = false;
    _seekWhenLoaded.reset();
    updateDerived();
    emit errorOccurred(text);
}

bool MpvPlayer::playedThrough() const
{
    const State now = state();
    return now.durationMs > 0 && now.positionMs >= now.durationMs - kEndSlackMs;
}

bool MpvPlayer::endedShort() const
{
    // Only with the core's own complaints: a file whose container merely
    // overstates its length still plays to its real end.
    const State now = state();
    return now.durationMs > 0 && now.positionMs < now.durationMs - kEndSlackMs && !_log.isEmpty();
}

QString MpvPlayer::errorText() const
{
    // Without a core the library may not even be there to name the error.
    const QString reason = _mpv ? QString::fromUtf8(lib().mpv_error_string(_endFileError)) : QStringLiteral("no player core");
    QString text = QStringLiteral("%1: %2").arg(stageOf(_endFileError), reason);
    QStringList lines;
    for (const QString &line : _log) {
        if (!lines.contains(line))
            lines << line;
    }
    if (!lines.isEmpty())
        text += QStringLiteral(" (%1)").arg(lines.join(QStringLiteral("; ")));
    return text;
}

void MpvPlayer::resetAttempt()
{
    _entries.clear();
    _awaitingEntry = false;
    _startedBeforeReply = -1;
    _loadWaitingForRenderer = false;
    _fileActive = false;
    _fileLoaded = false;
    _opening = false;
    _pausedForCache = false;
    _seeking = false;
    _seekWhenLoaded.reset();
    _endFileError = 0;
    _failed = false;
    _openWaitingForCore = false;
    _log.clear();
    _errorSettle.stop();
}

void MpvPlayer::updateDerived()
{
    reportPlaying(_fileLoaded && !_paused && !state().completed);
    reportBuffering(_opening || (_fileLoaded && (_pausedForCache || _seeking)));
}
