#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QUrl;

// Media playlists with advertising inserted in the shapes upstreams insert it,
// and advertising-free ones that look alike, each with the truth about its
// segments, so that an advertising detector can be scored: the demo service
// serves them under /adlab/, the detector tests and benchmark read them.
struct AdLabCase
{
    QString id;     // "other-directory", also the playlist's folder
    QString title;  // what the shape is, in a few words
    QString playlist;
    QList<bool> advertising; // by segment, in playlist order
    QList<double> seconds;   // by segment
};

QList<AdLabCase> adLabCases();
// The index the service answers at /adlab/cases.json: per case its id,
// title, playlist path ("/adlab/<id>/index.m3u8") and the truth.
QByteArray adLabIndex();

// What a cleaning did to one case, in seconds.
struct AdLabScore
{
    double advertisingSeconds = 0;
    double advertisingRemoved = 0;
    double filmSeconds = 0;
    double filmRemoved = 0;
};
// Compares the segments of a cleaned playlist with the original's, whose
// addresses are read against base.
AdLabScore scoreAdRemoval(const QString &original, const QString &cleaned, const QUrl &base,
                          const QList<bool> &advertising, const QList<double> &seconds);
