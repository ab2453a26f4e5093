#pragma once

#include <QString>
#include <QStringList>

// The sample HLS clips, generated once with ffmpeg into a cache directory,
// and the playlists built from them.
class DemoMedia
{
public:
    struct Segment
    {
        QString duration; // as ffmpeg wrote it after "#EXTINF:"
        QString file;     // file name inside the clip directory
    };

    // One variant of the picture-quality master.
    struct Quality
    {
        QString name; // "720": its directory in the master and its label "720P"
        int width;
        int height;
        int bandwidth;
        QString videoBitrate;
    };

    // Long episodes last at least 3 minutes (the third 4), short ones 12 s
    // (the third 48 s).
    explicit DemoMedia(QString directory, bool longEpisodes = false);
    int episodeSeconds(const QString &clip) const;

    // Names of the clips episodes point at: "ep1".."ep3", "ad" (the inserted
    // advertisement), "<ep>-enc" (AES-128 copies used by the upstream) and
    // "<ep>-q<height>" (the copies of the picture-quality master).
    static QStringList episodeClips();

    // Generates whatever is missing. Returns an error text, empty on success.
    QString ensureGenerated();

    const QString &directory() const { return _dir; }
    // Path of a file inside a clip directory, or "" when the name is unsafe.
    QString filePath(const QString &clip, const QString &file) const;

    QList<Segment> segments(const QString &clip, const QString &playlist = QStringLiteral("index.m3u8")) const;
    QString keyLine(const QString &clip) const; // the "#EXT-X-KEY" line of an encrypted clip

    // The clip's own playlist with every segment made absolute on that origin.
    QString cleanPlaylist(const QString &clip, const QString &origin) const;
    // A master playlist with three variants; the first is the ad-inserted one.
    QString upstreamMaster() const;
    // The first variant: AES-128 segments of "<clip>-enc" with an advertisement
    // inserted after the second and fourth segment, wrapped in discontinuity
    // tags, and the last two segments in a nested playlist ("tail.m3u8").
    // The advertisement segments come from adOrigin, another host.
    QString upstreamVariant(const QString &clip, const QString &adOrigin) const;
    QString upstreamTail(const QString &clip) const;
    // The clip's segments next to the playlist, relative, with the
    // advertisement inserted from adOrigin after the second segment.
    QString advertisedPlaylist(const QString &clip, const QString &adOrigin) const;

    // The variants of the picture-quality master in their order there: the
    // first is not the largest, as many upstreams list them.
    static const QList<Quality> &qualities();
    static QString qualityMaster();
    // The directory of an episode clip's copy in one quality, or "".
    static QString qualityClip(const QString &clip, const QString &quality);

    // The common shape of encrypted catalogue upstreams: AES-128 keys without
    // IV (the IV is each segment's media sequence number), a single-segment
    // advertisement from another directory inserted twice, the second one
    // right after the key changes, so that it carries the only tag of the
    // second key. Segments of "<clip>-keyed", advertisements of
    // "<clip>-keyed-ad" on adOrigin; keys "key1.bin" and "key2.bin" next to
    // the playlist.
    QString keyedUpstream(const QString &clip, const QString &adOrigin) const;
    // The bytes of key 1 or 2.
    static QByteArray keyedKey(int which);

private:
    QString generateClip(const QString &name, const QString &label, bool advert, bool encrypted);
    QString generateQuality(const QString &clip, const QString &label, const Quality &quality);
    QString generateKeyed(const QString &clip);
    QString runFfmpeg(const QString &name, const QStringList &args) const;

    QString _dir;
    bool _long = false;
};
