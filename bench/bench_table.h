#pragma once

// One row of the table scripts/bench prints at the end: every benchmark
// writes its results as lines "TABLE<tab>measure<tab>figure<tab>reference<tab>
// ratio<tab>goal", which the script gathers; everything else a benchmark
// prints is its own detail.
#include <QString>
#include <cstdio>

namespace bench {

inline void tableRow(const QString &measure, const QString &figure, const QString &reference, const QString &ratio,
                     const QString &goal)
{
    std::printf("TABLE\t%s\t%s\t%s\t%s\t%s\n", qPrintable(measure), qPrintable(figure), qPrintable(reference),
                qPrintable(ratio), qPrintable(goal));
    std::fflush(stdout);
}

inline QString ms(double value)
{
    return QStringLiteral("%1 ms").arg(value, 0, 'f', value < 10 ? 2 : 0);
}

inline QString mib(double kib)
{
    return QStringLiteral("%1 MiB").arg(kib / 1024.0, 0, 'f', 0);
}

inline QString times(double ratio)
{
    return QStringLiteral("%1 ×").arg(ratio, 0, 'f', 2);
}

} // namespace bench
