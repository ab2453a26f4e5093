#pragma once

#include "core/timing.h"

#include <QObject>
#include <QString>
#include <memory>
#include <qcorotask.h>

class HttpClient;

// How an episode's address plays from here, read as the player reads it.
struct StreamMeasure
{
    int height = 0;       // the played variant's RESOLUTION height; 0 when not given
    qint64 bytes = 0;     // of the first media segment, at most a sample
    qint64 elapsedMs = 0; // from asking for that segment to its last byte
    // Bytes a second; 0 when nothing was timed.
    qint64 bytesPerSecond() const { return elapsedMs > 0 ? bytes * 1000 / elapsedMs : bytes > 0 ? bytes * 1000 : 0; }
};

// Follows an episode's address to its first media segment, through
// redirects, the first variant of a master (the one that plays unless a
// person chooses) and nested playlists, and times the download of that
// segment (its first kSampleBytes at most). Nothing is written or kept.
class StreamProbe : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kSampleBytes = 2 * 1024 * 1024;
    static constexpr int kMaxPlaylists = 5;

    explicit StreamProbe(QObject *parent = nullptr);
    ~StreamProbe() override;

    // Throws what the address answers (TransportError, TimeoutError, an
    // HttpError with the status, a FormatError for what is not a playlist)
    // or a TimeoutError when the whole took longer than the limit.
    QCoro::Task<StreamMeasure> measure(QString address, timing::Ms limit);
    // Ends every request in flight; each measure fails with a TransportError.
    void abortAll();

private:
    std::unique_ptr<HttpClient> _http;
};
