#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What a problem report sends about the episode being watched.
struct ProblemReport
{
    // The choices of the report dialog, in order; the first is chosen at first.
    static const QStringList &choices();

    // "client://<source>/<id>?episode=<n>", episodes counted from 1.
    static QString address(const QString &source, const QString &videoId, int episodeIndex);
    // Client, system, source and episode, and the shown failure's code when
    // there is one, joined with " | ".
    static QString environment(const QString &appVersion, const QString &buildNumber, const QString &osVersion,
                               const QString &source, int episodeIndex, const std::optional<QString> &failureCode);

    QString content; // the environment followed by " | "
    QString play;    // the choice
    QString title;   // the video's name
    QString url;     // the address followed by " | "

    static ProblemReport build(const QString &choice, const QString &title, const QString &source,
                               const QString &videoId, int episodeIndex, const std::optional<QString> &failureCode,
                               const QString &osVersion);
};
