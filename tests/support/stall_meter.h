#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>

// How long the event loop went without answering while something played out:
// the longest gap between ticks of a 5 ms timer, measured from construction
// until longestMs() is read.
class StallMeter
{
public:
    // Far above any tick gap of a loop that keeps answering, far below what a
    // user notices as a frozen window.
    // A sanitizer build runs every copy several times slower: the same
    // freeze is measured against a proportionally longer bound there.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr qint64 kBoundMs = 1200;
#else
    static constexpr qint64 kBoundMs = 300;
#endif

    StallMeter()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
        _clock.start();
        _timer.start();
    }

    // Counts the wait since the last tick too: a loop still blocked at the end
    // must not go unseen.
    qint64 longestMs()
    {
        tick();
        return _longest;
    }

    // Prints the figure for the record and returns it.
    qint64 report(const QString &during)
    {
        const qint64 ms = longestMs();
        qInfo("longest event-loop stall during %s: %lld ms", qPrintable(during), ms);
        return ms;
    }

private:
    void tick()
    {
        const qint64 now = _clock.elapsed();
        _longest = std::max(_longest, now - _last);
        _last = now;
    }

    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    qint64 _longest = 0;
};
