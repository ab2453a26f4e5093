#include "core/timing.h"

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace timing {
namespace {
std::atomic<double> g_scale{1.0};
}

Ms scanBackoff(qint64 consecutiveFailures)
{
    using namespace std::chrono;
    if (consecutiveFailures <= 1)
        return duration_cast<Ms>(minutes(5));
    if (consecutiveFailures == 2)
        return duration_cast<Ms>(minutes(15));
    if (consecutiveFailures == 3)
        return duration_cast<Ms>(minutes(30));
    return duration_cast<Ms>(minutes(60));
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
