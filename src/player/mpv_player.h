#pragma once

#include "player/player.h"

#include <QList>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

struct mpv_handle;
struct mpv_event;
template<typename T>
class ThreadLink;

// The player on libmpv. Commands go to the core asynchronously, so the UI never
// waits on the network; the core's events are drained on the UI thread after
// its wakeup callback, and become the state and the signals of Player.
//
// With video drawn by VideoView (the default, vo=libmpv), loading waits until
// the view has created its render context: without one, libmpv fails the file.
//
// The core starts on a worker thread (loading libmpv the first time, then
// creating and initialising the core, which takes long on a busy machine):
// a player is made at once, and commands given before its core is there
// wait for it.
class MpvPlayer : public Player
{
    Q_OBJECT

public:
    // Option name and value, set before the core starts.
    using Options = QList<std::pair<QString, QString>>;

    // extraOptions exist for test harnesses (vo=null, ao=null to play without
    // a window or a sound device); the application passes none.
    explicit MpvPlayer(QObject *parent = nullptr, const Options &extraOptions = {});
    ~MpvPlayer() override;

    // The core is there (or could not be made: then every open fails).
    bool coreReady() const { return !_coreStarting; }
    // How subtitles look: set on every core, before any other option.
    static const Options &subtitleStyle();
    // Options the core did not take, once it has started.
    const QStringList &rejectedOptions() const { return _rejectedOptions; }

    // libmpv refuses to start under a numeric locale other than "C", and the
    // application object sets the locale from the environment (zh_CN.UTF-8
    // on a Chinese desktop). main calls this right after creating it.
    static void useCNumericLocale();

    void open(const QString &address) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 positionMs) override;
    bool setVolume(double volume0to100) override;
    void setRate(double rate) override;
    bool loadingLibrary() const override { return _libraryLoading; }

    // For VideoView, null until the core has started. The render context
    // must be freed before the core goes, so whoever renders keeps the core
    // alive with its own reference.
    std::shared_ptr<mpv_handle> handle() const { return _mpv; }
    // Whether video goes through the render API (false with vo=null).
    bool drawsThroughRenderApi() const { return _renderApiVideo; }
    // False once the current address failed, or the player was stopped:
    // the last picture of what played before is not this address's, and the
    // view shows black instead.
    bool showsPicture() const { return !_failed; }
    // The view reports whether its render context exists; a load waits for it.
    void setRenderContextReady(bool ready);

    // Warnings and errors the core logged for the current media. Some faults
    // (an unreadable key, a broken segment) show only here while playback
    // goes on.
    const QStringList &coreLog() const { return _log; }

signals:
    // The core has started; the view can draw it from now on.
    void coreStarted();

private:
    // Made on the worker; handed to the player on the UI thread.
    struct StartedCore
    {
        std::shared_ptr<mpv_handle> handle;
        QString error;
        QStringList rejected;
    };
    static StartedCore startCore(const Options &options);
    void attachCore(StartedCore core);

    static void wakeup(void *self);
    void drainEvents();
    void handleEvent(const mpv_event &event);
    void handleProperty(quint64 id, const void *data, int format);
    void beginLoad();
    void failWithoutCore();
    void startLoad();
    void reportErrorWhenSettled();
    QString errorText() const;
    // The media ended well before its known duration after the core reported
    // failures: segments were lost, not played.
    // The position reached the known duration, give or take the last frames.
    bool playedThrough() const;
    bool endedShort() const;

    void updateDerived();
    void resetAttempt();

    std::shared_ptr<mpv_handle> _mpv;
    std::shared_ptr<ThreadLink<MpvPlayer>> _link;
    bool _coreStarting = true;
    bool _libraryLoading = false;
    QString _coreError;
    QStringList _rejectedOptions;
    // Asked before the core was there; applied when it comes.
    bool _openWaitingForCore = false;
    std::optional<double> _pendingVolume;
    std::optional<double> _pendingRate;
    std::atomic<bool> _wakeupQueued{false};
    bool _renderApiVideo = true;
    bool _renderReady = false;

    // The current attempt: the address, the playlist entries it owns (a
    // playlist that mpv expands adds entries), and what the core reported.
    QString _address;
    quint64 _generation = 0;
    bool _loadWaitingForRenderer = false;
    bool _awaitingEntry = false;
    qint64 _startedBeforeReply = -1; // in case start-file overtakes the reply
    QList<qint64> _entries;
    bool _fileActive = false;   // between start-file and end-file of our entry
    bool _fileLoaded = false;   // between file-loaded and end-file
    bool _opening = false;      // from open() until the first frame is ready
    bool _paused = false;
    bool _pausedForCache = false;
    bool _seeking = false;
    std::optional<qint64> _seekWhenLoaded;

    int _endFileError = 0;
    bool _failed = false;
    QStringList _log;
    QTimer _errorSettle;
};
