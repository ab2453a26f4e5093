#pragma once

#include <QObject>
#include <QString>

// What the screens and the player controls drive: open an address, transport
// commands, a snapshot of the state and a change signal for each part of it.
// MpvPlayer plays for real; FakePlayer (tests) is scripted.
//
// All calls and all signals belong to the UI thread. Commands return at once;
// their effect shows up later through the signals, as a real player reports it.
class Player : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool buffering READ buffering NOTIFY bufferingChanged)
    Q_PROPERTY(bool completed READ completed NOTIFY completedChanged)
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(double rate READ rate NOTIFY rateChanged)

public:
    struct State
    {
        bool playing = false;
        bool buffering = false;
        bool completed = false;
        qint64 positionMs = 0;
        qint64 durationMs = 0;
        double volume = 100;
        double rate = 1.0;
    };

    explicit Player(QObject *parent = nullptr);
    ~Player() override;

    // An http(s) address or the file:// address of a local playlist. Playback
    // starts at once; whatever was playing before is dropped.
    virtual void open(const QString &address) = 0;
    Q_INVOKABLE virtual void play() = 0;
    Q_INVOKABLE virtual void pause() = 0;
    virtual void stop() = 0;
    Q_INVOKABLE virtual void seek(qint64 positionMs) = 0;
    // 0 silent, 100 full. False when the player refused the value (no
    // core, a value that is no number): callers then remember nothing.
    Q_INVOKABLE virtual bool setVolume(double volume0to100) = 0;
    Q_INVOKABLE virtual void setRate(double rate) = 0;

    // True while the player maps its library into the process. The loader
    // holds its lock all that time, and every thread started meanwhile waits
    // for it, the UI thread's too: work that starts one (the first request of
    // an HTTP client starts its network thread) is begun after libraryLoaded.
    virtual bool loadingLibrary() const { return false; }

    State state() const { return _state; }

    bool playing() const { return state().playing; }
    bool buffering() const { return state().buffering; }
    bool completed() const { return state().completed; }
    qint64 position() const { return state().positionMs; }
    qint64 duration() const { return state().durationMs; }
    double volume() const { return state().volume; }
    double rate() const { return state().rate; }

signals:
    void playingChanged(bool playing);
    void bufferingChanged(bool buffering);
    void completedChanged(bool completed);
    void positionChanged(qint64 ms);
    void durationChanged(qint64 ms);
    void volumeChanged(double volume);
    void rateChanged(double rate);
    // Opening or playing failed; the text carries the transport's own words.
    void errorOccurred(const QString &text);
    // loadingLibrary() turned false.
    void libraryLoaded();

protected:
    // What the media does, as each kind of player learns it: each updates the
    // snapshot and emits only when the value changed.
    void reportPlaying(bool playing);
    void reportBuffering(bool buffering);
    void reportCompleted(bool completed);
    void reportPosition(qint64 ms);
    void reportDuration(qint64 ms);
    void reportVolume(double volume);
    void reportRate(double rate);
    // Replaces the whole snapshot without emitting anything.
    void replaceState(const State &state) { _state = state; }

private:
    State _state;
};
