#pragma once

// What the playlist tests share: playlists written in a line, the answers a
// fake service gives them, and the playback log caught.
#include "fake_server.h"
#include "services/playback/playback_log.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>

// n segments under dir, each with its #EXTINF line.
inline QString segments(const QString &dir, int n, int first = 0)
{
    QString out;
    for (int i = first; i < first + n; ++i)
        out += QStringLiteral("#EXTINF:2.0,\n%1/s%2.ts\n").arg(dir).arg(i);
    return out;
}

inline FakeReply playlistReply(const QString &text)
{
    return FakeReply::raw(text.toUtf8(), "application/vnd.apple.mpegurl");
}

inline FakeReply redirect(const QString &location, int status = 302)
{
    FakeReply reply = FakeReply::raw("", "text/plain", status);
    if (!location.isNull())
        reply.headers.append(qMakePair(QByteArray("Location"), location.toUtf8()));
    return reply;
}

inline QString readFile(const QString &fileUrl)
{
    QFile file(QUrl(fileUrl).toLocalFile());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

struct LogCapture
{
    QStringList lines;
    LogCapture()
    {
        PlaybackLog::setSink([this](const QString &line) { lines << line; });
    }
    ~LogCapture() { PlaybackLog::setSink({}); }
    QString last() const { return lines.isEmpty() ? QString() : lines.last(); }
};
