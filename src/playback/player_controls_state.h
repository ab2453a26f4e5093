#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <optional>
#include <qqmlintegration.h>

class Player;
class PreferencesStore;

// The arithmetic and timers of the controls drawn over the video: they hide
// 3 s after the last activity while playing, mirror the player's state, seek
// by keys, by the slider and by dragging across the picture, set volume and
// rate, and show a short-lived volume indicator. The QML only draws them and
// forwards input here.
class PlayerControlsState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Player *player READ player WRITE setPlayer NOTIFY playerChanged REQUIRED)
    Q_PROPERTY(PreferencesStore *preferences READ preferences WRITE setPreferences NOTIFY playerChanged)
    Q_PROPERTY(bool fullscreen READ fullscreen WRITE setFullscreen NOTIFY fullscreenChanged)

    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY controlsVisibleChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool buffering READ buffering NOTIFY stateChanged)
    Q_PROPERTY(bool spinnerVisible READ spinnerVisible NOTIFY stateChanged)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY stateChanged)
    Q_PROPERTY(qint64 shownPositionMs READ shownPositionMs NOTIFY positionChanged)
    Q_PROPERTY(double sliderMaximum READ sliderMaximum NOTIFY stateChanged)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY positionChanged)
    Q_PROPERTY(QString timeText READ timeText NOTIFY positionChanged)
    Q_PROPERTY(bool previewing READ previewing NOTIFY positionChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(QString volumeIcon READ volumeIcon NOTIFY volumeChanged)
    Q_PROPERTY(QString muteTooltip READ muteTooltip NOTIFY volumeChanged)
    Q_PROPERTY(bool indicatorVisible READ indicatorVisible NOTIFY indicatorChanged)
    Q_PROPERTY(QString indicatorText READ indicatorText NOTIFY volumeChanged)
    Q_PROPERTY(double rate READ rate NOTIFY rateChanged)
    Q_PROPERTY(QString rateText READ rateText NOTIFY rateChanged)
    Q_PROPERTY(QStringList rateLabels READ rateLabels CONSTANT)

public:
    static constexpr double kRates[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};

    explicit PlayerControlsState(QObject *parent = nullptr);
    ~PlayerControlsState() override;

    Player *player() const { return _player; }
    // Reads the player's snapshot and follows its changes from then on.
    void setPlayer(Player *player);
    PreferencesStore *preferences() const { return _prefs; }
    void setPreferences(PreferencesStore *prefs);
    bool fullscreen() const { return _fullscreen; }
    void setFullscreen(bool fullscreen);

    bool controlsVisible() const { return _controlsVisible; }
    bool playing() const { return _playing; }
    bool buffering() const { return _buffering; }
    bool spinnerVisible() const { return _buffering && _durationMs <= 0; }
    qint64 positionMs() const { return _positionMs; }
    qint64 durationMs() const { return _durationMs; }
    std::optional<qint64> previewPosition() const { return _preview; }
    bool previewing() const { return _preview.has_value(); }
    qint64 shownPositionMs() const { return _preview.value_or(_positionMs); }
    double sliderMaximum() const { return _durationMs > 0 ? double(_durationMs) : 1.0; }
    double sliderValue() const;
    QString timeText() const;
    double volume() const { return _volume; }
    double lastAudibleVolume() const { return _lastAudibleVolume; }
    QString volumeIcon() const;
    QString muteTooltip() const;
    bool indicatorVisible() const { return _indicatorVisible; }
    QString indicatorText() const;
    double rate() const { return _rate; }
    QString rateText() const { return rateLabel(_rate); }
    QStringList rateLabels() const;
    bool hideTimerRunning() const { return _hideTimer.isActive(); }

    // 65 s as 1:05, 3723 s as 1:02:03.
    static QString formatTime(qint64 ms);
    // A rate in its shortest form with at least one decimal, then "x".
    static QString rateLabel(double rate);
    Q_INVOKABLE static bool compactVolume(double availableWidth) { return availableWidth < 640; }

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
    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void dragStart(double x);
    Q_INVOKABLE void dragUpdate(double x, double width);
    Q_INVOKABLE void dragEnd();
    Q_INVOKABLE void sliderPressed();
    Q_INVOKABLE void sliderMoved(double value);
    Q_INVOKABLE void sliderReleased(double value);

signals:
    void playerChanged();
    void fullscreenChanged();
    void controlsVisibleChanged();
    void stateChanged();
    void positionChanged();
    void volumeChanged();
    void indicatorChanged();
    void rateChanged();
    // Run before the controls pause or start the player.
    void userPausing();
    void userPlaying();
    void fullscreenRequested(bool enter);

private:
    void setControlsVisible(bool visible);
    void showIndicator();
    qint64 clampToDuration(qint64 ms) const;

    QPointer<Player> _player;
    PreferencesStore *_prefs = nullptr;
    bool _fullscreen = false;
    bool _controlsVisible = true;
    bool _playing = false;
    bool _buffering = false;
    qint64 _positionMs = 0;
    qint64 _durationMs = 0;
    std::optional<qint64> _preview;
    bool _dragging = false;
    double _dragStartX = 0;
    qint64 _dragStartPosition = 0;
    double _volume = 1.0;
    double _lastAudibleVolume = 1.0;
    double _rate = 1.0;
    bool _indicatorVisible = false;
    QTimer _hideTimer;
    QTimer _indicatorTimer;
};
