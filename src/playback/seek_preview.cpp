/*
 * Chooses what the seek bar and the time text show: the preview of a gesture first, then the place
 * last sought, then the player's own position. Moving only changes the preview. Ending the gesture
 * hands the place to the player and keeps it as sought until the next position report clears it.
 */
#include "playback/seek_preview.h"

#include "core/clock_text.h"
#include "player/player.h"

#include <algorithm>
#include <cmath>

void SeekPreview::setPlayer(Player *player)
{
    if (_player == player)
        return;
    if (_player)
        disconnect(_player, nullptr, this, nullptr);
    _player = player;
    _preview.reset();
    _sought.reset();
    _dragging = false;
    if (player) {
        connect(player, &Player::positionChanged, this, [this] {
            _sought.reset();
            // While a drag runs its preview covers the player's position, so a report changes
            // nothing on show.
            if (!_dragging)
                emit changed();
        });
        connect(player, &Player::durationChanged, this, &SeekPreview::changed);
    }
    emit changed();
}

qint64 SeekPreview::_duration() const
{
    return _player ? _player->duration() : 0;
}

qint64 SeekPreview::positionMs() const
{
    return _sought.value_or(_player ? _player->position() : 0);
}

double SeekPreview::sliderMaximum() const
{
    // An unknown duration gives a range of 1, so the slider's ends never coincide.
    return _duration() > 0 ? double(_duration()) : 1.0;
}

double SeekPreview::sliderValue() const
{
    return std::clamp(double(shownPositionMs()), 0.0, sliderMaximum());
}

QString SeekPreview::timeText() const
{
    return clock_text::of(shownPositionMs()) + QStringLiteral(" / ") + clock_text::of(_duration());
}

void SeekPreview::_seek(qint64 ms)
{
    if (_player)
        _player->seek(ms);
    // Set after the call: a player that reports its position from within seek() would clear it at
    // once.
    _sought = ms;
}

void SeekPreview::dragStart(double x)
{
    if (_duration() <= 0 || !_player)
        return;
    _dragging = true;
    _dragStartX = x;
    _dragStartPosition = _player->position();
    _preview = _dragStartPosition;
    emit holding(true);
    emit changed();
}

void SeekPreview::dragUpdate(double x, double width)
{
    const qint64 duration = _duration();
    if (!_dragging || duration <= 0 || width <= 0)
        return;
    // In a file of 6,000,000 ms, a drag over half the width moves 6,000,000 * 0.5 * 0.2 = 600,000
    // ms.
    const qint64 offset = std::llround(double(duration) * ((x - _dragStartX) / width) * 0.2);
    _preview = std::clamp<qint64>(_dragStartPosition + offset, 0, duration);
    emit changed();
}

void SeekPreview::dragEnd()
{
    // Seeks before the preview goes, so that changed() finds the sought place and not the old
    // position.
    if (_dragging && _preview)
        _seek(*_preview);
    _dragging = false;
    _preview.reset();
    emit changed();
    emit holding(false);
}

void SeekPreview::sliderPressed()
{
    emit holding(true);
}

void SeekPreview::sliderMoved(double value)
{
    _preview = std::llround(value);
    emit changed();
}

void SeekPreview::sliderReleased(double value)
{
    _seek(std::llround(value));
    _preview.reset();
    emit changed();
    emit holding(false);
}
