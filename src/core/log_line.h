#pragma once

#include <QString>

namespace log_line {

// Every character that could end a line or move the cursor becomes visible
// text (\n, \r, \t, \uXXXX): nothing a server, the player, an exception or a
// file name says can start a second line that looks like one of ours.
QString escapeControls(const QString &text);

} // namespace log_line
