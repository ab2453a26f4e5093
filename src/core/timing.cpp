/*
 * Looks up scan delays and applies one process-wide scale factor to timer durations.
 */
#include "core/timing.h"

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

namespace timing {
namespace {
std::atomic<double> g_scale{1.0};
}

Ms scanBackoff(qint64 consecutiveFailures)
{
    constexpr qint64 last = std::size(scanBackoffSteps) - 1;
    // Failures 1, 2 and 3 pick 5, 15 and 30 minutes, later ones 60; zero is clamped to the first
    // step.
    return scanBackoffSteps[std::clamp<qint64>(consecutiveFailures - 1, 0, last)];
}

void setTimeScale(double factor)
{
    g_scale = factor > 0 ? factor : 1.0;
}

double timeScale()
{
    return g_scale;
}

int scaled(Ms duration)
{
    // Rounds first, then clamps: 300 ms at scale 0.001 rounds to 0 and becomes 1. The upper bound
    // fits int.
    const double ms = std::llround(static_cast<double>(duration.count()) * g_scale);
    return static_cast<int>(std::clamp(ms, 1.0, 2'000'000'000.0));
}

qint64 systemNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

Clock systemClock()
{
    return &systemNowMs;
}

} // namespace timing
