#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class PlaybackSession;
class Player;

// What the desktop's media controls (media keys, the panel's player) show of
// one detail screen's playback and ask of it. One small interface for every
// desktop: an MPRIS2 player on the session bus on Linux; on Windows the
// system media transport controls would take the same place.
class MediaControls : public QObject
{
    Q_OBJECT
public:
    struct Track
    {
        QString title;    // "video · episode"
        QString artUrl;   // the poster's address, when it has one
        qint64 lengthMs = 0;
        int episode = -1; // in the video's list; -1 before one is chosen
    };

    explicit MediaControls(PlaybackSession &session, QObject *parent = nullptr);
    ~MediaControls() override;

    // "Playing", "Paused" or "Stopped" (nothing ready to play).
    QString playbackStatus() const;
    Track track() const;
    qint64 positionMs() const;
    double volume() const; // 0 to 1
    bool canGoNext() const;
    bool ready() const;

    void play();
    void pause();
    void playPause();
    void next();
    void seekBy(qint64 offsetMs);
    void setPosition(qint64 positionMs);
    void setVolume(double volume);

signals:
    // The status, the track, the volume or what can be done changed.
    void changed();
    // The place moved other than by playing on.
    void seeked(qint64 positionMs);

private:
    PlaybackSession &_session;
    Player &_player;
    qint64 _lastPosition = 0;
};

// The desktop's side, for the detail screen that is open: it follows the
// newest controls attached and shows nothing once none is.
namespace desktop_media_controls {
void attach(MediaControls *controls);
void detach(MediaControls *controls);
} // namespace desktop_media_controls
