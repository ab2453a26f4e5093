#pragma once

#include "services/playback/playback_error.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

// The client's only diagnostic output: one line per playback event or failure
// on standard output, with secrets in addresses blanked.
class PlaybackLog
{
public:
    static void info(const QString &tag, const QString &text);
    static void failure(const PlaybackFailure &failure, const std::optional<PlaybackFailure> &secondary = std::nullopt);
    static QString redact(const QString &text);
    // The same, each pass blanking more with `more` as well (the log file's
    // forms of secrets), on the text and on its percent-decoded forms.
    static QString redact(const QString &text, QString (*more)(QString));

    // The line texts, given the time text that opens them.
    static QString infoLine(const QString &time, const QString &tag, const QString &text);
    static QString failureLine(const QString &time, const PlaybackFailure &failure,
                               const std::optional<PlaybackFailure> &secondary);
    // Local time as 2025-03-01T20:15:07.123 or, with microseconds, .123456.
    static QString timestamp(const QDateTime &at, int microsWithinMilli = 0);

    // Where lines go; standard output unless a test captures them.
    using Sink = std::function<void(const QString &line)>;
    static void setSink(Sink sink);
    // Where every line goes as well, wherever the sink sends it: the log
    // file. Empty for none.
    static void setCopy(Sink copy);
};
