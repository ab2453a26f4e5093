/*
 * Turns milliseconds into clock text through one shared formatter; the public functions differ
 * only in padding the minutes of times under an hour.
 */
#include "core/clock_text.h"

#include <algorithm>

namespace clock_text {

namespace {

QString two(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString format(qint64 ms, bool padMinutes)
{
    // Whole-number division drops the part second, so 59999 ms reads "0:59".
    const qint64 total = std::max<qint64>(0, ms) / 1000;
    const qint64 h = total / 3600, m = total / 60 % 60, s = total % 60;
    if (h > 0)
        return QString::number(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
    return (padMinutes ? two(m) : QString::number(m)) + QLatin1Char(':') + two(s);
}

} // namespace

QString of(qint64 ms)
{
    return format(ms, false);
}

QString padded(qint64 ms)
{
    return format(ms, true);
}

} // namespace clock_text
