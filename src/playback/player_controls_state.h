#pragma once

#include "playback/seek_preview.h"
#include "playback/volume_control.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <qqmlintegration.h>

class Player;
class PreferencesStore;

// What the controls drawn over the video decide themselves: they hide 3 s
// after the last activity while playing, the keys of the player (a table),
// play/pause, seeking by steps, the rate and the full-screen wish. The
// state of the media is the player's own, which the view binds to; the
// place a person picks and the volume have classes of their own.
class PlayerControlsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Player *player READ player WRITE setPlayer NOTIFY playerChanged REQUIRED)
    Q_PROPERTY(PreferencesStore *preferences READ preferences WRITE setPreferences NOTIFY playerChanged)
    Q_PROPERTY(bool fullscreen READ fullscreen WRITE setFullscreen NOTIFY fullscreenChanged)
    Q_PROPERTY(SeekPreview *seekPreview READ seekPreview CONSTANT)
    Q_PROPERTY(VolumeControl *volumeControl READ volumeControl CONSTANT)

    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY controlsVisibleChanged)
    // The keyboard is on a control of the bar, or a menu of the bar is
    // open: the bar stays shown.
    Q_PROPERTY(bool keptShown READ keptShown WRITE setKeptShown NOTIFY keptShownChanged)
    // Buffering before anything of the media is known.
    Q_PROPERTY(bool spinnerVisible READ spinnerVisible NOTIFY spinnerChanged)
    Q_PROPERTY(QString rateText READ rateText NOTIFY rateChanged)
    Q_PROPERTY(QStringList rateLabels READ rateLabels CONSTANT)

public:
    static constexpr double kRates[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};

    explicit PlayerControlsState(QObject *parent = nullptr);
    ~PlayerControlsState() override;

    Player *player() const { return _player; }
    void setPlayer(Player *player);
    PreferencesStore *preferences() const { return _prefs; }
    void setPreferences(PreferencesStore *prefs);
    bool fullscreen() const { return _fullscreen; }
    void setFullscreen(bool fullscreen);
    SeekPreview *seekPreview() { return &_seek; }
    VolumeControl *volumeControl() { return &_volume; }

    bool controlsVisible() const { return _controlsVisible; }
    bool keptShown() const { return _kept; }
    void setKeptShown(bool kept);
    bool spinnerVisible() const;
    QString rateText() const;
    QStringList rateLabels() const;
    bool hideTimerRunning() const { return _hideTimer.isActive(); }

    // A rate in its shortest form with at least one decimal, then "x".
    static QString rateLabel(double rate);

    // Runs after the first frame: from then on the controls hide by themselves.
    Q_INVOKABLE void begin() { startHideTimer(); }
    Q_INVOKABLE void startHideTimer();
    Q_INVOKABLE void showControls();
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void seekRelative(qint64 deltaMs);
    Q_INVOKABLE void toggleFullscreen();
    // Asks to leave full screen; false when the player is not in it.
    bool leaveFullscreen();
    // Key-down events only; true when handled. Key repeats pass unhandled.
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat);
    Q_INVOKABLE void setRate(double rate);
    Q_INVOKABLE void chooseRate(int index);

signals:
    void playerChanged();
    void fullscreenChanged();
    void controlsVisibleChanged();
    void keptShownChanged();
    void spinnerChanged();
    void rateChanged();
    // Run before the controls pause or start the player.
    void userPausing();
    void userPlaying();
    void fullscreenRequested(bool enter);

private:
    void _setControlsVisible(bool visible);
    void _holdForSeek(bool held);
    void _updateHold();

    QPointer<Player> _player;
    PreferencesStore *_prefs = nullptr;
    SeekPreview _seek;
    VolumeControl _volume;
    bool _fullscreen = false;
    bool _controlsVisible = true;
    // The bar never hides under a drag on the slider, nor while kept shown.
    bool _seekHeld = false;
    bool _kept = false;
    QTimer _hideTimer;
};
