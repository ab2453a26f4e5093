#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <qqmlintegration.h>

class Player;
class PreferencesStore;

// The volume as the person sets it (0.0 .. 1.0): the slider, the keys and
// the mute button, which brings back the last audible volume. What the
// player takes is remembered for every video; the short-lived indicator
// shows each change.
class VolumeControl : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player controls")
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY volumeChanged)
    Q_PROPERTY(QString muteTooltip READ muteTooltip NOTIFY volumeChanged)
    Q_PROPERTY(QString indicatorText READ indicatorText NOTIFY volumeChanged)
    Q_PROPERTY(bool indicatorVisible READ indicatorVisible NOTIFY indicatorChanged)

public:
    explicit VolumeControl(QObject *parent = nullptr);

    // Takes the player's volume and follows its reports from then on.
    void setPlayer(Player *player);
    void setPreferences(PreferencesStore *prefs) { _prefs = prefs; }

    double volume() const { return _volume; }
    double lastAudibleVolume() const { return _lastAudible; }
    QString icon() const;
    QString muteTooltip() const;
    QString indicatorText() const;
    bool indicatorVisible() const { return _indicatorVisible; }
    // Below this width the bar has no room for the slider.
    Q_INVOKABLE static bool compact(double availableWidth) { return availableWidth < 640; }

    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void step(double delta) { setVolume(_volume + delta); }
    Q_INVOKABLE void toggleMute();

signals:
    void volumeChanged();
    void indicatorChanged();

private:
    void _follow(double volume0to100);
    void _showIndicator();

    QPointer<Player> _player;
    PreferencesStore *_prefs = nullptr;
    double _volume = 1.0;
    double _lastAudible = 1.0;
    bool _indicatorVisible = false;
    QTimer _indicatorTimer;
};
