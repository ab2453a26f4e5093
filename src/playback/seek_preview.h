#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <qqmlintegration.h>

class Player;

// Where the seek bar and the time stand while a person picks a place: a
// drag across the picture or along the slider shows its target without
// seeking until it ends; the place sought shows until the player reports
// from there. Otherwise they show the player's own position.
class SeekPreview : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player controls")
    Q_PROPERTY(bool previewing READ previewing NOTIFY changed)
    Q_PROPERTY(qint64 shownPositionMs READ shownPositionMs NOTIFY changed)
    Q_PROPERTY(double sliderMaximum READ sliderMaximum NOTIFY changed)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)

public:
    using QObject::QObject;

    void setPlayer(Player *player);

    std::optional<qint64> previewPosition() const { return _preview; }
    bool previewing() const { return _preview.has_value(); }
    // The player's position, or the place last sought until it reports.
    qint64 positionMs() const;
    qint64 shownPositionMs() const { return _preview.value_or(positionMs()); }
    double sliderMaximum() const;
    double sliderValue() const;
    QString timeText() const;

    // A horizontal drag across the picture: a width moves a fifth of the
    // duration.
    Q_INVOKABLE void dragStart(double x);
    Q_INVOKABLE void dragUpdate(double x, double width);
    Q_INVOKABLE void dragEnd();
    Q_INVOKABLE void sliderPressed();
    Q_INVOKABLE void sliderMoved(double value);
    Q_INVOKABLE void sliderReleased(double value);

signals:
    void changed();
    // A drag or a press on the slider began (true) or ended (false): the
    // controls stay up meanwhile.
    void holding(bool held);

private:
    qint64 _duration() const;
    void _seek(qint64 ms);

    QPointer<Player> _player;
    std::optional<qint64> _preview;
    std::optional<qint64> _sought;
    bool _dragging = false;
    double _dragStartX = 0;
    qint64 _dragStartPosition = 0;
};
