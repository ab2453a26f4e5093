#pragma once

#include <QString>
#include <QtGlobal>

// A time as people read it on a player: 65 s as "1:05", 3723 s as
// "1:02:03"; with padded minutes ("01:05") where times line up in a menu.
// Negative times read as zero.
namespace clock_text {

QString of(qint64 ms);
QString padded(qint64 ms);

} // namespace clock_text
