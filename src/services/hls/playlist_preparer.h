#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>

// The address the player is to open for an episode.
struct HlsPreparedMedia
{
    QString url;
    bool local = false;        // url is a temporary playlist written by the preparer
    std::optional<int> status; // status of the probe, when one answered
    // For a temporary playlist: the upstream address the probe ended on,
    // which plays the episode without cleaning.
    QString uncleanedUrl;
    // A master playlist of several variants: what each is called ("720P"),
    // and the one this address plays. Empty and -1 otherwise.
    QStringList variants;
    int variant = -1;
};

// What playback asks of the playlist preparation: the address to open for an
// episode's address, what is wrong with an address the player could not
// open, and an end to everything in flight. HlsPrepareService does it over
// the network; tests hand a session their own.
class PlaylistPreparer
{
public:
    virtual ~PlaylistPreparer() = default;
    // Never fails: every failure becomes a fallback result. variant: the
    // label of the variant a person chose before ("720P"); the first
    // variant plays when it is empty or the master has none of that name.
    virtual QCoro::Task<HlsPreparedMedia> prepare(QString address, QString variant) = 0;
    QCoro::Task<HlsPreparedMedia> prepare(QString address) { return prepare(std::move(address), {}); }
    // Throws what the address answers (TransportError, TimeoutError, an
    // HttpError with the status); returns when it answers well.
    virtual QCoro::Task<> check(QString address) = 0;
    // Ends requests in flight (their callers are cancelled from the event
    // loop, never from inside this call) and deletes what was written.
    virtual void dispose() = 0;
};
