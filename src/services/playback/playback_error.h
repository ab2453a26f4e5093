#pragma once

#include <QString>
#include <optional>

// One playback problem as the user and the log see it.
struct PlaybackFailure
{
    QString code;          // "P" and three digits
    QString stage;         // detail, media_url, media_open, playback, metadata, resume_load, progress_save
    QString message;       // Chinese text for the user
    QString nativeMessage; // the technical text it was built from
    std::optional<QString> host;
    int generation = 0;
    bool retryable = false;
    int priority = 0;

    // What the user sees: the message with the code in full-width parentheses.
    QString displayMessage() const { return message + QStringLiteral("（") + code + QStringLiteral("）"); }
};
