#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>
#include <qqmlintegration.h>

class PlaybackSession;

// What moves playback on from one episode to the next by itself: the
// countdown shown when an episode completes and another follows in the
// session's queue, and the opening and ending a person marks for a video,
// which every episode of it then skips, with a short notice each time.
class EpisodeAdvance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the detail screen")
    Q_PROPERTY(bool countdownShown READ countdownShown NOTIFY countdownChanged)
    Q_PROPERTY(int countdownSeconds READ countdownSeconds NOTIFY countdownChanged)
    Q_PROPERTY(QString nextEpisodeName READ nextEpisodeName NOTIFY countdownChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool openingSet READ openingSet NOTIFY skipPointsChanged)
    Q_PROPERTY(bool endingSet READ endingSet NOTIFY skipPointsChanged)
    Q_PROPERTY(QString openingText READ openingText NOTIFY skipPointsChanged)
    Q_PROPERTY(QString endingText READ endingText NOTIFY skipPointsChanged)

public:
    static constexpr int kCountdownSeconds = 5;
    // An ending shorter than this is refused: it would read "00:00".
    static constexpr qint64 kShortestEndingMs = 1'000;

    explicit EpisodeAdvance(PlaybackSession &session, QObject *parent = nullptr);

    bool countdownShown() const { return _seconds > 0; }
    int countdownSeconds() const { return _seconds; }
    QString nextEpisodeName() const;
    QString notice() const { return _notice; }
    bool openingSet() const { return _opening().has_value(); }
    bool endingSet() const { return _ending().has_value(); }
    QString openingText() const;
    QString endingText() const;

    Q_INVOKABLE void playNextNow();
    Q_INVOKABLE void cancelCountdown();
    // A menu of the player bar is open: the countdown waits, its card out
    // of the way, until it closes.
    Q_INVOKABLE void holdCountdown(bool hold);
    // From the player's current position; clearing forgets it.
    Q_INVOKABLE void setOpeningHere();
    Q_INVOKABLE void clearOpening();
    Q_INVOKABLE void setEndingHere();
    Q_INVOKABLE void clearEnding();

signals:
    void countdownChanged();
    void noticeChanged();
    void skipPointsChanged();

private:
    void _onCompleted(bool completed);
    void _onEndingReached();
    void _tick();
    void _stopCountdown();
    void _showNotice(const QString &text);
    void _store(bool opening, std::optional<qint64> ms, const QString &notice);
    std::optional<qint64> _opening() const;
    std::optional<qint64> _ending() const;

    PlaybackSession &_session;
    int _seconds = 0;
    QTimer _countdown;
    bool _held = false;
    QString _notice;
    QTimer _noticeTimer;
};
