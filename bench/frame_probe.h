#pragma once

// Tells the process that times this one, through a line on standard output,
// when a window first swapped a frame that shows what the benchmark waits for.
// The condition is checked on the user-interface thread just before each
// frame is synchronised to the render thread, so the frame that follows is
// the first one that contains it; the line is written the moment that frame
// is swapped, from whichever thread swaps it.
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace bench {

inline void mark(const char *step);

class FrameProbe
{
public:
    FrameProbe(QQuickWindow *window, std::function<bool()> shown, const char *line)
        : _shown(std::move(shown))
        , _line(line)
    {
        QObject::connect(window, &QQuickWindow::afterAnimating, window, [this] {
            if (!_wanted.load() && _shown()) {
                _wanted = true;
                mark("shown before this frame");
            }
        }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [this] {
            if (_wanted.load())
                _synced = true;
        }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            if (!_anyFrame.exchange(true))
                mark("first frame swapped");
            if (_synced.load() && !_reported.exchange(true)) {
                std::fputs(_line, stdout);
                std::fputc('\n', stdout);
                std::fflush(stdout);
            }
        }, Qt::DirectConnection);
        // A window that shows nothing new draws no frame; ask for one.
        QObject::connect(window, &QQuickWindow::afterAnimating, window, [window, this] {
            if (!_reported.load())
                window->update();
        }, Qt::QueuedConnection);
    }

    bool reported() const { return _reported.load(); }

    // Runs `then` on the user-interface thread this long after the line was
    // written (the process idles on what it showed).
    void afterReport(int delayMs, std::function<void()> then)
    {
        auto *wait = new QTimer(&_waiter);
        wait->setInterval(50);
        QObject::connect(wait, &QTimer::timeout, &_waiter, [this, wait, delayMs, then = std::move(then)] {
            if (!reported())
                return;
            wait->stop();
            QTimer::singleShot(delayMs, &_waiter, then);
        });
        wait->start();
    }

private:
    std::function<bool()> _shown;
    const char *_line;
    std::atomic<bool> _wanted{false};
    std::atomic<bool> _synced{false};
    std::atomic<bool> _reported{false};
    std::atomic<bool> _anyFrame{false};
    QObject _waiter;
};

// Image items on the window's surface that show a loaded picture whose source
// starts with the prefix.
inline int imagesShown(QQuickItem *root, const QString &prefix)
{
    int count = 0;
    // Only what no clipping ancestor hides counts as on screen.
    std::function<void(QQuickItem *, QRectF)> walk = [&](QQuickItem *item, QRectF visibleArea) {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        const QRectF area = item->mapRectToScene(item->boundingRect());
        if (item->clip())
            visibleArea &= area;
        if (item->inherits("QQuickImage") && item->property("status").toInt() == 1 // Image.Ready
            && item->property("source").toUrl().toString().startsWith(prefix) && area.intersects(visibleArea))
            ++count;
        for (QQuickItem *child : item->childItems())
            walk(child, visibleArea);
    };
    walk(root, QRectF(QPointF(0, 0), root->window()->size()));
    return count;
}

// What the kernel counts as resident for a process (0: this one), in KiB.
inline qint64 residentKiB(qint64 pid = 0)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The pages only this process holds (anonymous and private file pages,
// clean and dirty), in KiB: what the Windows task manager's memory column
// counts, where resident memory also counts the shared libraries' pages.
inline qint64 privateKiB(qint64 pid = 0)
{
    QFile rollup(pid ? QStringLiteral("/proc/%1/smaps_rollup").arg(pid) : QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    }
    return total;
}

// Milliseconds since the timing process started this one, which it passes as
// steady-clock nanoseconds in BENCH_EXEC_NS; -1 without it.
inline double sinceExec()
{
    const char *start = std::getenv("BENCH_EXEC_NS");
    if (!start)
        return -1;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return (std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - std::atoll(start)) / 1e6;
}

// A step of the start-up on standard error, for seeing where the time goes.
inline void mark(const char *step)
{
    if (std::getenv("BENCH_EXEC_NS"))
        std::fprintf(stderr, "  %7.1f ms  %s\n", sinceExec(), step);
}

} // namespace bench
