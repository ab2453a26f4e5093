/*
 * Builds a fixed set of HLS media playlists, some with advertising cut in and some without, and
 * measures how well a cleaned copy of one got rid of the advertising. Each case function feeds a
 * Lab, which appends playlist text and, per segment, one entry to both truth lists. adLabCases()
 * gathers the finished cases and adLabIndex() turns their truth into JSON. scoreAdRemoval() reads
 * the segment addresses back out of the text and matches them with the truth by position, so text
 * and lists must keep the same order and number.
 */
#include "ad_lab.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QUrl>

namespace {

// Builds one case: segments in order, each film or advertising.
class Lab
{
public:
    // head is appended as it stands, after the common tags and before the first segment, so a
    // caller that passes tags ends each of them with a newline.
    Lab(QString id, QString title, QString head = {})
    {
        _case.id = std::move(id);
        _case.title = std::move(title);
        // done(true) removes the playlist type by its exact text, newline included, so a change
        // here needs the same change there. The target duration is the upper bound for a segment;
        // the longest used below is 6.0 seconds.
        _case.playlist = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                        "#EXT-X-PLAYLIST-TYPE:VOD\n")
            + head;
    }
    // For tags. An address written through here would get no truth entry and would shift the truth
    // of the segments after it by one.
    Lab &line(const QString &text)
    {
        _case.playlist += text + QLatin1Char('\n');
        return *this;
    }
    // The one place where an address enters the playlist, so that playlist, advertising and
    // seconds grow together; the scoring pairs them by index.
    Lab &segment(const QString &address, double seconds, bool advertising)
    {
        // The length is written with three decimals, 6.0 as "6.000". The address goes in last, so
        // a percent sign in it is not taken for a place marker.
        _case.playlist += QStringLiteral("#EXTINF:%1,\n%2\n").arg(seconds, 0, 'f', 3).arg(address);
        _case.advertising << advertising;
        _case.seconds << seconds;
        return *this;
    }
    // Numbers run from "from" up to from + count - 1: film(p, 90, 60) writes 90 to 149, and the
    // next stretch that runs on starts at 150.
    Lab &film(const QString &pattern, int from, int count, double seconds = 6.0)
    {
        for (int i = from; i < from + count; ++i)
            segment(pattern.arg(i), seconds, false);
        return *this;
    }
    Lab &ad(const QString &pattern, int from, int count, double seconds = 5.0)
    {
        for (int i = from; i < from + count; ++i)
            segment(pattern.arg(i), seconds, true);
        return *this;
    }
    Lab &discontinuity() { return line(QStringLiteral("#EXT-X-DISCONTINUITY")); }
    // An advertising break from another address, between discontinuities.
    Lab &adBreak(const QString &pattern, int from, int count, double seconds = 5.0)
    {
        // One tag on each side of the break: the second marks the return to the film, so the next
        // film segment must follow directly.
        discontinuity();
        ad(pattern, from, count, seconds);
        return discontinuity();
    }
    // Call it once, as the last step: without live each call adds another end tag. A live playlist
    // has neither the VOD type nor the end tag, which tells a player that more segments will come.
    AdLabCase done(bool live = false)
    {
        if (live)
            _case.playlist.remove(QStringLiteral("#EXT-X-PLAYLIST-TYPE:VOD\n"));
        else
            line(QStringLiteral("#EXT-X-ENDLIST"));
        return _case;
    }

private:
    AdLabCase _case;
};

// Names that carry no stem worth the name: a different hash for each segment.
QString hashName(int i)
{
    // Multiplying by an odd number and folding the high bits back can both be undone in 32 bits,
    // so two different i never share the first eight digits. Nothing here is random: the same i
    // gives the same name on each run.
    quint32 x = quint32(i) * 2654435761u ^ 0x9e3779b9u;
    x ^= x >> 15;
    x *= 0x85ebca6bu;
    x ^= x >> 13;
    // Both halves are padded to eight digits, so that all names have sixteen and their length
    // tells nothing.
    return QStringLiteral("%1%2").arg(x, 8, 16, QLatin1Char('0')).arg(quint32(x * 0xc2b2ae35u), 8, 16, QLatin1Char('0'));
}

// Film and advertising share the host, and the hashed film names give no numbering to follow. Both
// breaks play the same three files, so these addresses occur twice in the playlist, which the
// scoring has to count.
AdLabCase otherDirectory()
{
    Lab lab(QStringLiteral("other-directory"), QStringLiteral("广告在另一目录，片段名为散列"));
    const QString film = QStringLiteral("https://vod.cdn-a.example/20241101/Xk9dA2/1000kb/hls/");
    auto films = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            lab.segment(film + hashName(i) + QStringLiteral(".ts"), 6.0, false);
    };
    films(0, 70);
    lab.adBreak(QStringLiteral("https://vod.cdn-a.example/ad/20241030/mQ7/hls/%1.ts"), 0, 3);
    films(70, 80);
    lab.adBreak(QStringLiteral("https://vod.cdn-a.example/ad/20241030/mQ7/hls/%1.ts"), 0, 3);
    films(150, 50);
    return lab.done();
}

// The folder is the same throughout, leaving the file name stem and the discontinuities as signs.
// The film runs 0 to 199 without a gap, and the advertising has its own count, 0 to 2 and then 3
// to 6.
AdLabCase sameDirectoryOtherStem()
{
    const QString dir = QStringLiteral("https://cdn-b.example/vod/2024/11/8841/");
    return Lab(QStringLiteral("same-directory-other-stem"), QStringLiteral("广告与正片同目录，文件名不同"))
        .film(dir + QStringLiteral("segment_%1.ts"), 0, 90)
        .adBreak(dir + QStringLiteral("adv_%1.ts"), 0, 3)
        .film(dir + QStringLiteral("segment_%1.ts"), 90, 60)
        .adBreak(dir + QStringLiteral("adv_%1.ts"), 3, 4)
        .film(dir + QStringLiteral("segment_%1.ts"), 150, 50)
        .done();
}

// Only the number gives the address of a break away: after 59 comes 9001 to 9003, then the film
// goes on at 60. The second break also differs in length, with four segments of 4 seconds.
AdLabCase sameStemNumberJump()
{
    const QString seg = QStringLiteral("https://cdn-c.example/vod/7741/1080p/seg%1.ts");
    return Lab(QStringLiteral("same-stem-number-jump"), QStringLiteral("广告与正片同名同目录，编号跳开"))
        .film(seg, 0, 60)
        .adBreak(seg, 9001, 3)
        .film(seg, 60, 80)
        .adBreak(seg, 9501, 4, 4.0)
        .film(seg, 140, 60)
        .done();
}

// The advertising opens the playlist, so there is a single discontinuity, at its end; adBreak()
// would put another before the first segment. It comes to four segments of 5 seconds.
AdLabCase prerollOnly()
{
    return Lab(QStringLiteral("preroll-only"), QStringLiteral("只有片头广告，另一主机"))
        .ad(QStringLiteral("https://ads.example.net/preroll/2024/spot%1.ts"), 1, 4)
        .discontinuity()
        .film(QStringLiteral("https://v3.cdn-d.example/hls/6c1e/index%1.ts"), 0, 200)
        .done();
}

AdLabCase manyBreaks()
{
    // Film addresses relative to the playlist, advertising from five folders
    // on two hosts.
    Lab lab(QStringLiteral("many-breaks"), QStringLiteral("多段插播，来自多个广告目录"));
    const QString film = QStringLiteral("seg-%1.ts");
    const QStringList folders{
        QStringLiteral("https://ad1.example/a/20241101/x1/%1.ts"), QStringLiteral("https://ad1.example/a/20241101/x2/%1.ts"),
        QStringLiteral("https://ad2.example/c/9/p/%1.ts"),         QStringLiteral("https://ad1.example/a/20241102/x7/%1.ts"),
        QStringLiteral("https://ad2.example/c/11/p/%1.ts"),
    };
    int next = 0;
    // The breaks get 2, 3, 4, 2 and 3 segments, each from its own folder and numbered from 0. The
    // film keeps its count in next, so it runs on across the breaks: five stretches of 35, then 25
    // more, 200 in all.
    for (int b = 0; b < folders.size(); ++b) {
        lab.film(film, next, 35);
        next += 35;
        lab.adBreak(folders[b], 0, 2 + b % 3);
    }
    return lab.film(film, next, 25).done();
}

AdLabCase sequenceNames()
{
    // Segments named by their place in the advertised playlist, under keys
    // whose IV is that place: the advertising takes numbers from the film.
    Lab lab(QStringLiteral("sequence-names"), QStringLiteral("按播放序号命名，广告占用序号"),
            QStringLiteral("#EXT-X-KEY:METHOD=AES-128,URI=\"https://cdn-e.example/k/key1.bin\"\n"));
    const QString film = QStringLiteral("https://cdn-e.example/k/ep/seg%1.ts");
    const QString ad = QStringLiteral("https://cdn-e.example/k/ep-ad/seg%1.ts");
    lab.film(film, 0, 80).discontinuity().ad(ad, 80, 1).discontinuity();
    // A key holds until the next key tag, so this one covers the second break too. Without an IV
    // in the tag, HLS takes the media sequence number, which starts at 0 here and equals the
    // number in the name; cutting a segment out shifts it for all that follow.
    lab.line(QStringLiteral("#EXT-X-KEY:METHOD=AES-128,URI=\"https://cdn-e.example/k/key2.bin\""));
    lab.film(film, 81, 60).discontinuity().ad(ad, 141, 2).discontinuity();
    return lab.film(film, 143, 60).done();
}

AdLabCase sequenceNamesEveryOther()
{
    // Named by place again, with a one-second advertisement after nearly
    // every film segment: the film's numbers mostly step by two. Once the
    // film goes on in a run of its own without one between, and that lone
    // segment, numbered one on, is still the film's.
    Lab lab(QStringLiteral("sequence-names-every-other"), QStringLiteral("按序号命名，广告隔段插入，正片单段成段"));
    const QString film = QStringLiteral("https://cdn-e.example/k/ep2/seg%1.ts");
    const QString ad = QStringLiteral("https://cdn-e.example/k/ep2-ad/seg%1.ts");
    // Film takes the even numbers 0 to 38 and advertising the odd ones 1 to 39, each alone between
    // discontinuities.
    for (int p = 0; p < 40; p += 2)
        lab.film(film, p, 1).discontinuity().ad(ad, p + 1, 1, 1.0).discontinuity();
    // Number 41 is odd and stands alone between discontinuities, just like the advertisements
    // around it, but it is film. A rule built on odd numbers or on single segments would cut it.
    lab.film(film, 40, 1).discontinuity().film(film, 41, 1).discontinuity();
    for (int p = 42; p < 80; p += 2)
        lab.film(film, p, 1).discontinuity().ad(ad, p + 1, 1, 1.0).discontinuity();
    return lab.film(film, 80, 1).done();
}

AdLabCase cueMarkers()
{
    // Only the markers tell: the breaks share the film's folder, stem and
    // numbering.
    const QString seg = QStringLiteral("https://cdn-f.example/ssai/88/seg%1.ts");
    Lab lab(QStringLiteral("cue-markers"), QStringLiteral("以 CUE-OUT/CUE-IN 标记的广告"));
    // The lengths in the tags agree with the segments: four of 5 seconds make the 20 announced
    // here, and one before plus two after the CONT tag make the 15 of the second break. No
    // discontinuity is written.
    lab.film(seg, 0, 70).line(QStringLiteral("#EXT-X-CUE-OUT:20")).ad(seg, 70, 4);
    lab.line(QStringLiteral("#EXT-X-CUE-IN")).film(seg, 74, 70);
    lab.line(QStringLiteral("#EXT-X-CUE-OUT:DURATION=15")).ad(seg, 144, 1);
    lab.line(QStringLiteral("#EXT-X-CUE-OUT-CONT:ElapsedTime=5,Duration=15")).ad(seg, 145, 2);
    lab.line(QStringLiteral("#EXT-X-CUE-IN"));
    return lab.film(seg, 147, 60).done();
}

AdLabCase scteDateRanges()
{
    const QString seg = QStringLiteral("https://cdn-g.example/live2vod/ch4/%1.ts");
    Lab lab(QStringLiteral("scte35-dateranges"), QStringLiteral("以 SCTE-35 时间区间标记的广告"));
    // The dates below follow from the segment counts: 60 film segments of 6 seconds lead from
    // 20:00:00 to 20:06:00, six advertisements of 5 seconds to 20:06:30, and 80 more film segments
    // to 20:14:30. Change a count and the dates must move with it.
    lab.line(QStringLiteral("#EXT-X-PROGRAM-DATE-TIME:2024-11-01T20:00:00.000Z")).film(seg, 0, 60);
    lab.line(QStringLiteral("#EXT-X-DATERANGE:ID=\"splice-6FFFFFF0\",START-DATE=\"2024-11-01T20:06:00.000Z\","
                            "PLANNED-DURATION=30.000,SCTE35-OUT=0xFC302000000000000000FFF00F05000000017FEFFE0029"));
    lab.ad(seg, 60, 6).line(QStringLiteral("#EXT-X-DATERANGE:ID=\"splice-6FFFFFF0\",START-DATE=\"2024-11-01T20:06:30.000Z\","
                                           "SCTE35-IN=0xFC302000000000000000FFF00F05000000017F4FFE0029"));
    lab.film(seg, 66, 80);
    // The second break states its length and never ends in a tag.
    lab.line(QStringLiteral("#EXT-X-DATERANGE:ID=\"splice-6FFFFFF1\",START-DATE=\"2024-11-01T20:14:30.000Z\","
                            "DURATION=15.000,SCTE35-OUT=0xFC302000000000000000FFF00F05000000027FEFFE0014"));
    return lab.ad(seg, 146, 3).film(seg, 149, 60).done();
}

AdLabCase hourlyFolders()
{
    // A recording cut from hourly folders, with a discontinuity at each
    // change of folder; the numbering runs on through them.
    Lab lab(QStringLiteral("hourly-folders"), QStringLiteral("正片跨小时目录（无广告）"));
    const QString base = QStringLiteral("https://rec.example/live/ch7/2024/11/01/%1/%2.ts");
    int n = 1730491000;
    // n is shared by all three calls and grows by 6, the seconds of a segment, so the names run on
    // over the folders: 1730491000 starts the first hour and 1730491600 the second. The first hour
    // gets no discontinuity, as nothing precedes it.
    auto hour = [&](int h, int count) {
        if (h != 20)
            lab.discontinuity();
        for (int i = 0; i < count; ++i, n += 6)
            lab.segment(base.arg(h).arg(n), 6.0, false);
    };
    hour(20, 100); // from 20:50
    hour(21, 600);
    hour(22, 9); // until 22:00:54
    return lab.done();
}

// The host changes halfway after a discontinuity, just as it would for a break, while folder and
// numbering go on at 140. A detector that goes by the host alone would take away 60 film segments.
AdLabCase twoCdns()
{
    Lab lab(QStringLiteral("two-cdns"), QStringLiteral("正片分在两个 CDN（无广告）"));
    lab.film(QStringLiteral("https://cdn1.example/vod/5512/hd/%1.ts"), 0, 140).discontinuity();
    lab.film(QStringLiteral("https://cdn2.example/vod/5512/hd/%1.ts"), 140, 60);
    return lab.done();
}

AdLabCase alternatingCdns()
{
    Lab lab(QStringLiteral("alternating-cdns"), QStringLiteral("正片分片轮流取自两个 CDN（无广告）"));
    // Even numbers come from the first host and odd ones from the second, without discontinuities,
    // so no host has two segments in a row.
    for (int i = 0; i < 200; ++i)
        lab.segment(QStringLiteral("https://cdn%1.example/vod/5512/hd/%2.ts").arg(1 + i % 2).arg(i), 6.0, false);
    return lab.done();
}

AdLabCase byteRanges()
{
    Lab lab(QStringLiteral("byte-ranges"), QStringLiteral("正片为单文件字节区间（无广告）"));
    const QString file = QStringLiteral("https://cdn-h.example/v/41/film.ts");
    qint64 offset = 0;
    for (int i = 0; i < 200; ++i) {
        if (i == 120)
            lab.discontinuity(); // a splice inside the file
        // Lengths vary between 940000 and 999999 bytes without a random generator: segment 0 has
        // 940000, segment 1 has 947919. Each range starts where the last one ended, so the offset
        // is raised only after the tag is written.
        const qint64 length = 940'000 + (i * 7919) % 60'000;
        lab.line(QStringLiteral("#EXT-X-BYTERANGE:%1@%2").arg(length).arg(offset));
        offset += length;
        lab.segment(file, 6.0, false);
    }
    return lab.done();
}

AdLabCase fmp4MapElsewhere()
{
    Lab lab(QStringLiteral("fmp4-map-elsewhere"), QStringLiteral("fMP4，初始化段在另一目录（无广告）"),
            QStringLiteral("#EXT-X-MAP:URI=\"../init/init-v1.mp4\"\n"));
    // The map tags point to another folder than the segments, but they are tags, so the scoring
    // does not see their addresses. The new map follows a discontinuity and holds for segments 151
    // to 200.
    lab.film(QStringLiteral("seg-%1.m4s"), 1, 150).discontinuity();
    lab.line(QStringLiteral("#EXT-X-MAP:URI=\"../init/init-v2.mp4\""));
    return lab.film(QStringLiteral("seg-%1.m4s"), 151, 50).done();
}

AdLabCase lowLatencyParts()
{
    Lab lab(QStringLiteral("low-latency-parts"), QStringLiteral("低延迟分部直播（无广告）"),
            QStringLiteral("#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,PART-HOLD-BACK=3.0\n"
                           "#EXT-X-PART-INF:PART-TARGET=1.0\n#EXT-X-MAP:URI=\"init.mp4\"\n"));
    for (int i = 0; i < 30; ++i) {
        // The last three segments are also listed as six parts of one second, which add up to the
        // 6.0 of the whole segment after them. Parts are written as tags and get no truth entry.
        if (i >= 27) {
            for (int p = 0; p < 6; ++p)
                lab.line(QStringLiteral("#EXT-X-PART:DURATION=1.000,URI=\"part%1.%2.m4s\"%3")
                             .arg(i)
                             .arg(p)
                             .arg(p == 0 ? QStringLiteral(",INDEPENDENT=YES") : QString()));
        }
        lab.segment(QStringLiteral("fileSequence%1.m4s").arg(i), 6.0, false);
    }
    // Segment 30 is still being made: one part is out and the next is announced, but no whole
    // segment follows, so the truth ends with segment 29.
    lab.line(QStringLiteral("#EXT-X-PART:DURATION=1.000,URI=\"part30.0.m4s\",INDEPENDENT=YES"));
    lab.line(QStringLiteral("#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"part30.1.m4s\""));
    return lab.done(true);
}

} // namespace

// Builds all cases anew on each call. The first nine carry advertising, the last six none. Ids
// must differ, since the service answers with the first case whose id fits.
QList<AdLabCase> adLabCases()
{
    return {
        otherDirectory(), sameDirectoryOtherStem(), sameStemNumberJump(), prerollOnly(), manyBreaks(),
        sequenceNames(),  sequenceNamesEveryOther(), cueMarkers(),             scteDateRanges(),     hourlyFolders(), twoCdns(),
        alternatingCdns(), byteRanges(),           fmp4MapElsewhere(),   lowLatencyParts(),
    };
}

QByteArray adLabIndex()
{
    QJsonArray cases;
    for (const AdLabCase &c : adLabCases()) {
        QJsonArray advertising, seconds;
        for (bool a : c.advertising)
            advertising.append(a);
        for (double s : c.seconds)
            seconds.append(s);
        // The path has to fit the route in DemoServer::staticPath(), which takes the folder name
        // as the case id.
        cases.append(QJsonObject{{"id", c.id},
                                 {"title", c.title},
                                 {"playlist", QStringLiteral("/adlab/%1/index.m3u8").arg(c.id)},
                                 {"advertising", advertising},
                                 {"seconds", seconds}});
    }
    return QJsonDocument(QJsonObject{{"cases", cases}}).toJson(QJsonDocument::Compact);
}

namespace {

// The segment addresses of a playlist in order, made absolute.
QStringList segmentAddresses(const QString &playlist, const QUrl &base)
{
    // An address counts only if an #EXTINF came since the last address. Other tags may stand
    // between the two, a byte range for instance, because the flag stays set until an address line
    // clears it.
    QStringList out;
    bool afterDuration = false;
    for (const QString &raw : playlist.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('#'))) {
            afterDuration = afterDuration || line.startsWith(QLatin1String("#EXTINF:"));
            continue;
        }
        if (afterDuration)
            out << base.resolved(QUrl(line)).toString();
        afterDuration = false;
    }
    return out;
}

} // namespace

// Entry i of both truth lists belongs to the i-th segment of the original; the shortest of the
// three ends the comparison. Addresses are counted rather than looked up: with one played twice
// and left once in the cleaned text, the first counts as kept and the second as removed. Addresses
// that only the cleaned text has change nothing.
AdLabScore scoreAdRemoval(const QString &original, const QString &cleaned, const QUrl &base,
                          const QList<bool> &advertising, const QList<double> &seconds)
{
    AdLabScore score;
    const QStringList before = segmentAddresses(original, base);
    QHash<QString, int> left;
    for (const QString &address : segmentAddresses(cleaned, base))
        ++left[address];
    // A segment address kept as often as it came is kept every time; byte
    // ranges of one file share their address.
    for (qsizetype i = 0; i < before.size() && i < advertising.size() && i < seconds.size(); ++i) {
        // value() gives 0 for an address the cleaned playlist lacks, without adding it to the
        // table.
        const bool kept = left.value(before[i]) > 0;
        if (kept)
            --left[before[i]];
        if (advertising[i]) {
            score.advertisingSeconds += seconds[i];
            if (!kept)
                score.advertisingRemoved += seconds[i];
        } else {
            score.filmSeconds += seconds[i];
            if (!kept)
                score.filmRemoved += seconds[i];
        }
    }
    return score;
}
