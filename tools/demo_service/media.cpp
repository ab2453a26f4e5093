/*
 * Renders test-pattern episodes and an advertisement with ffmpeg into a cache directory, and
 * writes HLS playlists that present them plain, encrypted, with inserted advertisements or in
 * several qualities. ensureGenerated() has to succeed first: most playlist builders read the index
 * files left by ffmpeg through segments(), and list no segments without them. A stamp file with
 * the recipe name, written last, decides whether a clip is built again. The keys, the IV and the
 * run table at the top serve both the generators and the playlist text, so that the two sides
 * agree.
 */
#include "media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

// Bump when the recipe changes so that old caches are rebuilt.
constexpr const char *kRecipe = "clips-v3";
// At 2 s a segment this gives six, seg000 to seg005, just what kKeyedRuns takes from an episode. A
// shorter clip would leave its last run without a source file.
constexpr int kClipSeconds = 12;
// The third clip runs long enough that a place in it is worth resuming.
constexpr int kLongClipSeconds = 48;
// A person trying the client watches episodes long enough to be kept in the
// history (places under 30 s are not), and a countdown that comes back
// every few seconds is not what watching is like.
constexpr int kDemoEpisodeSeconds = 180;
constexpr int kDemoLongEpisodeSeconds = 240;
// Three minutes of each at the short clips' bit rate would be 45 MB.
constexpr const char *kDemoVideoBitrate = "400k";
// AES-128 takes exactly 16 bytes. generateClip() writes them to key.bin in every "-enc" directory.
const QByteArray kKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
// Written with "0x" as the playlist tag wants it; generateClip() cuts the prefix off for ffmpeg's
// key info file. Both have to name the same value, or the segments do not decrypt.
const QString kIv = QStringLiteral("0x0f0e0d0c0b0a09080706050403020100");
// Has to change along with kKeyedRuns, the two keys or the source clips, because generateKeyed()
// compares nothing but this text before it keeps the old copies.
constexpr const char *kKeyedRecipe = "keyed-v4";
// Stamped on each quality copy alone: a cache of an older recipe keeps its
// other clips and only gains these.
constexpr const char *kQualityRecipe = "quality-v1";

// One run of the keyed upstream: consecutive source segments, each
// re-encrypted so that its IV is its sequence number upstream.
struct KeyedRun
{
    bool advert;        // from the "ad" clip, else from the episode
    int firstSource;    // first segment of the source clip
    int count;          // segments in the run
    // Has to equal the sum of the counts before it: counts 2, 1, 1, 1, 3 give 0, 2, 3, 4, 5. The
    // playlist starts at sequence 0 and a player derives each IV from the position, so a gap or
    // overlap would make the segments after it undecryptable.
    int sequence;       // media sequence number of its first segment upstream
    int key;            // 1 or 2
};

// Upstream order: main 0, main 1, ad, main 2, key 2, ad, main 3, 4, 5.
const KeyedRun kKeyedRuns[] = {
    {false, 0, 2, 0, 1}, {true, 0, 1, 2, 1}, {false, 2, 1, 3, 1},
    {true, 0, 1, 4, 2},  {false, 3, 3, 5, 2},
};

// Returns the font part of a drawtext filter: the file itself where it is installed at the usual
// Debian path, else a family name for fontconfig to look up.
QString fontOption()
{
    const QString file = QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    if (QFileInfo::exists(file))
        return QStringLiteral("fontfile=") + file;
    return QStringLiteral("font=Noto Sans CJK SC");
}

// Guards the names that filePath() joins into a path. A slash is not in the set and a leading dot
// is refused, so "seg000.ts" passes while "..", "a/b" and the lock file's name do not.
bool safeName(const QString &name)
{
    static const QRegularExpression ok(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    return ok.match(name).hasMatch() && !name.startsWith(QLatin1Char('.'));
}

} // namespace

DemoMedia::DemoMedia(QString directory, bool longEpisodes)
    : _dir(std::move(directory))
    , _long(longEpisodes)
{
}

// Goes by the prefix, so that copies such as "ep3-enc" get the length of their episode. The
// advertisement is not covered: generateClip() sets its length itself.
int DemoMedia::episodeSeconds(const QString &clip) const
{
    const bool third = clip.startsWith(QLatin1String("ep3"));
    if (_long)
        return third ? kDemoLongEpisodeSeconds : kDemoEpisodeSeconds;
    return third ? kLongClipSeconds : kClipSeconds;
}

QStringList DemoMedia::episodeClips()
{
    return {QStringLiteral("ep1"), QStringLiteral("ep2"), QStringLiteral("ep3")};
}

// An empty result needs no check by callers that only open the file: QFile fails to open an empty
// name, and segments() then returns an empty list.
QString DemoMedia::filePath(const QString &clip, const QString &file) const
{
    if (!safeName(clip) || !safeName(file))
        return {};
    return QDir(_dir).filePath(clip + QLatin1Char('/') + file);
}

// Runs the generators one after another and stops at the first error. Clips whose stamp is current
// return at once, so a second start on a full cache runs no ffmpeg. The lock is held until the
// function returns.
QString DemoMedia::ensureGenerated()
{
    QDir().mkpath(_dir);
    // Tests start several services at once on one cache: whoever comes second
    // waits for the first to finish instead of regenerating the clips under it.
    // Generation can outlast any fixed age, so only a dead holder frees the lock.
    QLockFile lock(QDir(_dir).filePath(QStringLiteral(".generating.lock")));
    lock.setStaleLockTime(0);
    if (!lock.lock())
        return QStringLiteral("cannot lock %1").arg(_dir);
    int n = 1;
    for (const QString &clip : episodeClips()) {
        const QString label = QStringLiteral("澄舟演示 第%1集").arg(n++);
        if (QString error = generateClip(clip, label, false, false); !error.isEmpty())
            return error;
        if (QString error = generateClip(clip + "-enc", label + QStringLiteral("（上游）"), false, true); !error.isEmpty())
            return error;
    }
    // Has to come before the keyed copies, which are cut from the finished episode clips and this
    // advertisement.
    if (QString error = generateClip(QStringLiteral("ad"), QStringLiteral("插播广告 AD"), true, false); !error.isEmpty())
        return error;
    for (const QString &clip : episodeClips()) {
        if (QString error = generateKeyed(clip); !error.isEmpty())
            return error;
    }
    // The numbering starts over so that the quality copies carry the same episode labels as the
    // clips above.
    n = 1;
    for (const QString &clip : episodeClips()) {
        const QString label = QStringLiteral("澄舟演示 第%1集").arg(n++);
        for (const Quality &quality : qualities()) {
            if (QString error = generateQuality(clip, label, quality); !error.isEmpty())
                return error;
        }
    }
    return {};
}

// The order is the order of the master playlist. The list is static, so references to it stay
// valid for the whole run.
const QList<DemoMedia::Quality> &DemoMedia::qualities()
{
    static const QList<Quality> list{
        {QStringLiteral("480"), 854, 480, 1400000, QStringLiteral("700k")},
        {QStringLiteral("720"), 1280, 720, 2800000, QStringLiteral("1400k")},
        {QStringLiteral("360"), 640, 360, 800000, QStringLiteral("400k")},
    };
    return list;
}

// The variant addresses are relative, for example "720/index.m3u8", and so resolve against the
// address the master was fetched from.
QString DemoMedia::qualityMaster()
{
    QString text = QStringLiteral("#EXTM3U\n");
    for (const Quality &q : qualities())
        text += QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=%1,RESOLUTION=%2x%3\n%4/index.m3u8\n")
                    .arg(q.bandwidth).arg(q.width).arg(q.height).arg(q.name);
    return text;
}

// Only known pairs yield a name: "ep1" and "720" give "ep1-q720", while "ad" or "1080" give an
// empty string. That makes it usable as a check on names taken from a request.
QString DemoMedia::qualityClip(const QString &clip, const QString &quality)
{
    if (!episodeClips().contains(clip))
        return {};
    for (const Quality &q : qualities()) {
        if (q.name == quality)
            return clip + QStringLiteral("-q") + q.name;
    }
    return {};
}

// Renders one episode at one resolution, following the same stamp scheme as generateClip() but
// with its own recipe text.
QString DemoMedia::generateQuality(const QString &clip, const QString &label, const Quality &quality)
{
    const QString name = qualityClip(clip, quality.name);
    const int seconds = episodeSeconds(clip);
    const QDir clipDir(QDir(_dir).filePath(name));
    const QString stamp = clipDir.filePath(QStringLiteral("ready"));
    QFile stampFile(stamp);
    if (stampFile.open(QIODevice::ReadOnly) && stampFile.readAll() == kQualityRecipe)
        return {};
    stampFile.close();
    // The old stamp goes with the directory, and a new one is written only after ffmpeg succeeded.
    // An aborted run is therefore built again at the next start.
    QDir(clipDir.path()).removeRecursively();
    QDir().mkpath(clipDir.path());

    // The resolution large in the middle, so that a picture of the player
    // tells which variant it plays; the episode above it, the time below.
    const QString font = fontOption();
    // The three-argument arg() fills all places in one pass, so a percent sign in the label is not
    // taken for a place. "%{pts" is left alone because no digit follows, and the escaped colon
    // keeps ffmpeg from reading "hms" as a further filter option.
    const QString filters =
        QStringLiteral("drawtext=%1:text='%2':fontsize=h/9:fontcolor=white:box=1:boxcolor=black@0.55:boxborderw=12:"
                       "x=(w-tw)/2:y=h/10,"
                       "drawtext=%1:text='%3P':fontsize=h/4:fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=20:"
                       "x=(w-tw)/2:y=(h-th)/2,"
                       "drawtext=%1:text='%{pts\\:hms}':fontsize=h/10:fontcolor=yellow:box=1:boxcolor=black@0.55:"
                       "boxborderw=8:x=(w-tw)/2:y=h-h/4")
            .arg(font, label, quality.name);
    // At 25 frames a second, a key frame every 50 frames falls on each 2 s boundary, where the HLS
    // muxer may cut. With scene-cut detection off, no extra key frames appear and all qualities
    // split at the same times.
    const QStringList args{
        "-hide_banner", "-loglevel", "error", "-y",
        "-f", "lavfi", "-i",
        QStringLiteral("testsrc2=size=%1x%2:rate=25:duration=%3").arg(quality.width).arg(quality.height).arg(seconds),
        "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
        "-vf", filters,
        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
        "-b:v", quality.videoBitrate, "-maxrate", quality.videoBitrate, "-bufsize", quality.videoBitrate,
        "-g", "50", "-keyint_min", "50", "-sc_threshold", "0",
        "-c:a", "aac", "-b:a", "64k", "-shortest",
        "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
        "-hls_segment_filename", clipDir.filePath(QStringLiteral("seg%03d.ts")),
        clipDir.filePath(QStringLiteral("index.m3u8")),
    };
    if (const QString failure = runFfmpeg(name, args); !failure.isEmpty())
        return failure;
    if (!stampFile.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(stamp);
    stampFile.write(kQualityRecipe);
    return {};
}

// Key 1 for 1 and key 2 for any other number. generateKeyed() encrypts with these bytes, so
// changing them calls for a new kKeyedRecipe.
QByteArray DemoMedia::keyedKey(int which)
{
    return which == 1 ? QByteArray::fromHex("1a2b3c4d5e6f708192a3b4c5d6e7f809")
                      : QByteArray::fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
}

// Returns an empty string on success, else a text with ffmpeg's own output. The arguments go to
// the process as a list without a shell, so paths and labels need no shell quoting.
QString DemoMedia::runFfmpeg(const QString &name, const QStringList &args) const
{
    QProcess ffmpeg;
    // ffmpeg writes its messages to stderr; merged, they are what readAll() returns for the error
    // text below.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForStarted(10'000))
        return QStringLiteral("cannot start ffmpeg: %1").arg(ffmpeg.errorString());
    ffmpeg.waitForFinished(120'000);
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return QStringLiteral("ffmpeg failed for %1: %2").arg(name, QString::fromLocal8Bit(ffmpeg.readAll()).trimmed());
    return {};
}

// Builds the segments that keyedUpstream() lists, by copying segments of the plain clips and
// encrypting each with the key and sequence number kKeyedRuns gives it. Advertisements go to a
// directory of their own, so that they can be addressed on another host.
QString DemoMedia::generateKeyed(const QString &clip)
{
    const QString name = clip + QStringLiteral("-keyed");
    const QDir mainDir(QDir(_dir).filePath(name));
    const QDir adDir(QDir(_dir).filePath(name + QStringLiteral("-ad")));
    const QString stamp = mainDir.filePath(QStringLiteral("ready"));
    QFile stampFile(stamp);
    // The stamp lies in the main directory only, so the advertisement directory is checked as
    // well; if it was removed, both are built again.
    if (stampFile.open(QIODevice::ReadOnly) && stampFile.readAll() == kKeyedRecipe && QFileInfo::exists(adDir.path()))
        return {};
    stampFile.close();
    for (const QDir &dir : {mainDir, adDir}) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }
    for (int k = 1; k <= 2; ++k) {
        QFile key(mainDir.filePath(QStringLiteral("key%1.bin").arg(k)));
        if (!key.open(QIODevice::WriteOnly) || key.write(keyedKey(k)) != 16)
            return QStringLiteral("cannot write %1").arg(key.fileName());
        key.close();
        // No IV line: ffmpeg then uses each segment's sequence number.
        QFile info(mainDir.filePath(QStringLiteral("key%1.info").arg(k)));
        if (!info.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write %1").arg(info.fileName());
        // The first line is the address written into the playlist, the second the file ffmpeg
        // reads the key from. The file is flushed and closed as it goes out of scope, before the
        // first ffmpeg run needs it.
        info.write(QStringLiteral("key%1.bin\n%2\n").arg(k).arg(key.fileName()).toUtf8());
    }
    // One ffmpeg run per segment: without an IV in the key info, ffmpeg takes
    // the run's first sequence number as the IV of all its segments.
    for (const KeyedRun &run : kKeyedRuns) {
        const QString source = run.advert ? QStringLiteral("ad") : clip;
        const QDir &out = run.advert ? adDir : mainDir;
        for (int j = 0; j < run.count; ++j) {
            // In the last run, {false, 3, 3, 5, 2}, j = 1 turns the episode's seg004.ts into
            // seg006.ts, encrypted with key 2 and listed in run6.m3u8. keyedUpstream() finds the
            // playlist by this same sum.
            const int sequence = run.sequence + j;
            // Remuxed as it is, timestamps included, so the episode's segments
            // still join up; files are named by their sequence number upstream.
            const QStringList args{
                "-hide_banner", "-loglevel", "error", "-y", "-copyts",
                "-i", filePath(source, QStringLiteral("seg%1.ts").arg(run.firstSource + j, 3, 10, QLatin1Char('0'))),
                "-c", "copy", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                // Separate runs restart the continuity counters; flagged, the
                // joins are not taken for damaged packets.
                "-hls_segment_options", "mpegts_flags=+initial_discontinuity",
                "-start_number", QString::number(sequence),
                "-hls_key_info_file", mainDir.filePath(QStringLiteral("key%1.info").arg(run.key)),
                "-hls_segment_filename", out.filePath(QStringLiteral("seg%03d.ts")),
                out.filePath(QStringLiteral("run%1.m3u8").arg(sequence)),
            };
            if (QString error = runFfmpeg(name, args); !error.isEmpty())
                return error;
        }
    }
    if (!stampFile.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(stamp);
    stampFile.write(kKeyedRecipe);
    return {};
}

// Renders one clip from a generated picture and tone and has ffmpeg cut it into HLS segments.
// Advertisement and episode differ in colour, pitch and length, so either is recognised by eye or
// ear.
QString DemoMedia::generateClip(const QString &name, const QString &label, bool advert, bool encrypted)
{
    const QDir clipDir(QDir(_dir).filePath(name));
    const QString stamp = clipDir.filePath(QStringLiteral("ready"));
    QFile stampFile(stamp);
    if (stampFile.open(QIODevice::ReadOnly) && stampFile.readAll() == kRecipe)
        return {};
    stampFile.close();
    // Starting from an empty directory keeps segments of an older, longer clip from staying
    // behind, and removes the outdated stamp before anything is rendered.
    QDir(clipDir.path()).removeRecursively();
    QDir().mkpath(clipDir.path());

    // Two seconds make the advertisement a single segment, which is what its runs in kKeyedRuns
    // take: source 0, count 1.
    const int seconds = advert ? 2 : episodeSeconds(name);
    const QString font = fontOption();
    const QString video = advert ? QStringLiteral("color=c=0xB02020:size=640x360:rate=25:duration=%1").arg(seconds)
                                 : QStringLiteral("testsrc2=size=640x360:rate=25:duration=%1").arg(seconds);
    const QString filters =
        QStringLiteral("drawtext=%1:text='%2':fontsize=40:fontcolor=white:box=1:boxcolor=black@0.55:boxborderw=12:"
                       "x=(w-tw)/2:y=40,"
                       "drawtext=%1:text='%{pts\\:hms}':fontsize=36:fontcolor=yellow:box=1:boxcolor=black@0.55:"
                       "boxborderw=8:x=(w-tw)/2:y=h-90")
            .arg(font, label);

    // The output file name is left out here, since ffmpeg applies output options to the file that
    // follows them: the optional ones are added below, and the name comes last. A key frame every
    // 50 frames at 25 a second allows a cut at every 2 s.
    QStringList args{
        "-hide_banner", "-loglevel", "error", "-y",
        "-f", "lavfi", "-i", video,
        "-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2").arg(advert ? 880 : 440).arg(seconds),
        "-vf", filters,
        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
        "-g", "50", "-keyint_min", "50", "-sc_threshold", "0",
        "-c:a", "aac", "-b:a", "64k", "-shortest",
        "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
        "-hls_segment_filename", clipDir.filePath(QStringLiteral("seg%03d.ts")),
    };
    // With 64k of audio a 180 s episode comes to about 10 MB. The plain and the "-enc" clips are
    // limited this way, while the quality copies have bit rates of their own.
    if (_long && !advert)
        args << "-b:v" << kDemoVideoBitrate << "-maxrate" << kDemoVideoBitrate << "-bufsize" << "800k";
    if (encrypted) {
        QFile key(clipDir.filePath(QStringLiteral("key.bin")));
        if (!key.open(QIODevice::WriteOnly) || key.write(kKey) != kKey.size())
            return QStringLiteral("cannot write %1").arg(key.fileName());
        key.close();
        QFile info(clipDir.filePath(QStringLiteral("key.info")));
        if (!info.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write %1").arg(info.fileName());
        // Three lines: the key's address in the playlist, its path on disk, and the IV without
        // "0x". Unlike the keyed copies, all segments share this one IV, so they decrypt wherever
        // a playlist places them.
        info.write(QStringLiteral("key.bin\n%1\n%2\n").arg(key.fileName(), kIv.mid(2)).toUtf8());
        info.close();
        args << "-hls_key_info_file" << info.fileName();
    }
    args << clipDir.filePath(QStringLiteral("index.m3u8"));

    if (const QString failure = runFfmpeg(name, args); !failure.isEmpty())
        return failure;
    if (!stampFile.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(stamp);
    // Written last, so that a stamp with the current recipe stands for a run that got through
    // ffmpeg.
    stampFile.write(kRecipe);
    return {};
}

// Pairs each file line with the "#EXTINF" line before it and passes over all other tags. A missing
// playlist or a refused name gives an empty list rather than an error.
QList<DemoMedia::Segment> DemoMedia::segments(const QString &clip, const QString &playlist) const
{
    QList<Segment> out;
    QFile file(filePath(clip, playlist));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QString duration;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // The tag is 8 characters long, so "#EXTINF:2.000000," leaves "2.000000,". The comma
        // stays, which lets the playlist builders put the text back unchanged after the tag.
        if (line.startsWith(QLatin1String("#EXTINF:")))
            duration = line.mid(8);
        else if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            out.append({duration, line});
    }
    return out;
}

// Takes the first key tag of ffmpeg's own index file; a clip without one, or without an index,
// gives an empty string.
QString DemoMedia::keyLine(const QString &clip) const
{
    QFile file(filePath(clip, QStringLiteral("index.m3u8")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (raw.startsWith(QLatin1String("#EXT-X-KEY:")))
            return raw.trimmed();
    }
    return {};
}

// The target duration matches the 2 s segments that every ffmpeg run here asks for.
static QString header()
{
    return QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                          "#EXT-X-PLAYLIST-TYPE:VOD\n");
}

// Takes over segments only, no key tag, so it suits the unencrypted clips. With origin O, a line
// reads "O/media/ep1/seg000.ts".
QString DemoMedia::cleanPlaylist(const QString &clip, const QString &origin) const
{
    QString text = header();
    for (const Segment &s : segments(clip))
        text += QStringLiteral("#EXTINF:%1\n%2/media/%3/%4\n").arg(s.duration, origin, clip, s.file);
    return text + QStringLiteral("#EXT-X-ENDLIST\n");
}

QString DemoMedia::upstreamMaster() const
{
    return QStringLiteral("#EXTM3U\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\n"
                          "v0/index.m3u8\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=1600000,RESOLUTION=1280x720\n"
                          "v1/index.m3u8\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x180\n"
                          "v2/index.m3u8\n");
}

// The encrypted segments have addresses that start at the root of the serving host, while the
// advertisement names adOrigin in full. Together with upstreamTail() this lists every segment of
// the "-enc" clip once.
QString DemoMedia::upstreamVariant(const QString &clip, const QString &adOrigin) const
{
    const QString enc = clip + QStringLiteral("-enc");
    const QList<Segment> main = segments(enc);
    const QList<Segment> ad = segments(QStringLiteral("ad"));
    // The key is served next to this playlist, so its URI is relative.
    const QString key = QStringLiteral("#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=%1").arg(kIv);
    QString text = header() + key + QLatin1Char('\n');
    // upstreamTail() starts at the same index, so the two have to be changed together. Six
    // segments give 4: 0 to 3 stand here and 4 and 5 in the tail. The lower bound covers clips
    // with fewer than two segments.
    const int nested = std::max<qsizetype>(0, main.size() - 2);
    for (int i = 0; i < nested; ++i) {
        text += QStringLiteral("#EXTINF:%1\n/media/%2/%3\n").arg(main[i].duration, enc, main[i].file);
        // In a six-segment clip the second insertion follows the last segment listed here, so the
        // nested playlist comes directly after an advertisement.
        if ((i == 1 || i == 3) && !ad.isEmpty()) {
            text += QStringLiteral("#EXT-X-DISCONTINUITY\n#EXT-X-KEY:METHOD=NONE\n");
            for (const Segment &s : ad)
                text += QStringLiteral("#EXTINF:%1\n%2/media/ad/%3\n").arg(s.duration, adOrigin, s.file);
            // METHOD=NONE holds until the next key tag, so the key is named again; without it the
            // following episode segments would be taken as unencrypted.
            text += QStringLiteral("#EXT-X-DISCONTINUITY\n") + key + QLatin1Char('\n');
        }
    }
    text += QStringLiteral("tail.m3u8\n");
    return text + QStringLiteral("#EXT-X-ENDLIST\n");
}

// Lists the files of generateKeyed() in the order of kKeyedRuns. No IV is written, so a player
// uses the sequence number counted from 0, and each segment has to stand at the position it was
// encrypted for.
QString DemoMedia::keyedUpstream(const QString &clip, const QString &adOrigin) const
{
    const QString name = clip + QStringLiteral("-keyed");
    QString text = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                  "#EXT-X-PLAYLIST-TYPE:VOD\n");
    // No run uses key 0, so the first run always writes its key tag. Later tags appear only when
    // the key changes, here at the fourth run, an advertisement.
    int key = 0;
    for (const KeyedRun &run : kKeyedRuns) {
        const QString dir = run.advert ? name + QStringLiteral("-ad") : name;
        if (run.advert)
            text += QStringLiteral("#EXT-X-DISCONTINUITY\n");
        if (run.key != key) {
            text += QStringLiteral("#EXT-X-KEY:METHOD=AES-128,URI=\"key%1.bin\"\n").arg(run.key);
            key = run.key;
        }
        for (int j = 0; j < run.count; ++j) {
            // Each of these playlists comes from an ffmpeg run over one source segment; reading it
            // gives the duration and file name as ffmpeg wrote them.
            for (const Segment &s : segments(dir, QStringLiteral("run%1.m3u8").arg(run.sequence + j))) {
                const QString origin = run.advert ? adOrigin : QString();
                text += QStringLiteral("#EXTINF:%1\n%2/media/%3/%4\n").arg(s.duration, origin, dir, s.file);
            }
        }
        if (run.advert)
            text += QStringLiteral("#EXT-X-DISCONTINUITY\n");
    }
    return text + QStringLiteral("#EXT-X-ENDLIST\n");
}

// Holds the segments upstreamVariant() left out and repeats the key tag with its IV, so it can be
// decrypted on its own although its sequence starts at 0 again. It has no end tag; the outer
// playlist carries that.
QString DemoMedia::upstreamTail(const QString &clip) const
{
    const QString enc = clip + QStringLiteral("-enc");
    const QList<Segment> main = segments(enc);
    QString text = header() + QStringLiteral("#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=%1\n").arg(kIv);
    for (qsizetype i = std::max<qsizetype>(0, main.size() - 2); i < main.size(); ++i)
        text += QStringLiteral("#EXTINF:%1\n/media/%2/%3\n").arg(main[i].duration, enc, main[i].file);
    return text;
}

// Episode files are named without a path, so the playlist has to be served from the clip's own
// address. Nothing is encrypted, so the discontinuity tags are the only tags that mark the
// advertisement.
QString DemoMedia::advertisedPlaylist(const QString &clip, const QString &adOrigin) const
{
    QString text = header();
    const QList<Segment> main = segments(clip);
    for (int i = 0; i < main.size(); ++i) {
        text += QStringLiteral("#EXTINF:%1\n%2\n").arg(main[i].duration, main[i].file);
        // Index 1 is the second segment, so the advertisement starts about 4 s into the episode. A
        // clip with fewer than two segments gets none.
        if (i == 1) {
            text += QStringLiteral("#EXT-X-DISCONTINUITY\n");
            for (const Segment &s : segments(QStringLiteral("ad")))
                text += QStringLiteral("#EXTINF:%1\n%2/media/ad/%3\n").arg(s.duration, adOrigin, s.file);
            text += QStringLiteral("#EXT-X-DISCONTINUITY\n");
        }
    }
    return text + QStringLiteral("#EXT-X-ENDLIST\n");
}
