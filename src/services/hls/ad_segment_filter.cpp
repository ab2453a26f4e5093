#include "services/hls/ad_segment_filter.h"

#include "services/hls/playlist_text.h"
#include "services/hls/playlist_keys.h"
#include "services/playback/playback_log.h"

#include <QList>
#include <QMap>
#include <optional>

namespace hls {

namespace {

struct ByteRange
{
    qint64 length = 0;
    std::optional<qint64> offset;
};

// Past any real file (a terabyte), and small enough that the sums of a
// playlist's ranges cannot overflow.
constexpr qint64 kMaxByteRange = qint64(1) << 40;

std::optional<ByteRange> parseByteRange(QStringView value)
{
    const qsizetype at = value.indexOf(u'@');
    bool ok = false;
    ByteRange range;
    range.length = value.left(at < 0 ? value.size() : at).trimmed().toLongLong(&ok);
    if (!ok || range.length < 0 || range.length > kMaxByteRange)
        return std::nullopt;
    if (at >= 0) {
        range.offset = value.mid(at + 1).trimmed().toLongLong(&ok);
        if (!ok || *range.offset < 0 || *range.offset > kMaxByteRange)
            return std::nullopt;
    }
    return range;
}

} // namespace

QString removalHazard(const QStringList &lines)
{
    // Shapes the removal pass cannot keep correct:
    // - a sequence-derived IV while the media sequence is unreadable or
    //   stated twice with different values (an inlined playlist brings its
    //   own): the original IV of a kept segment is then unknown;
    // - an unreadable byte range: where the kept sub-range starts is unknown.
    bool derivedIv = false;
    std::optional<quint64> sequence;
    bool sequenceUnclear = false;
    for (const QString &line : lines) {
        if (!QStringView(line).startsWith(u'#'))
            continue;
        if (startsWithTag(line, "#EXT-X-KEY:") && ivFromSequence(line))
            derivedIv = true;
        if (startsWithTag(line, "#EXT-X-MEDIA-SEQUENCE:")) {
            const std::optional<quint64> value = parseMediaSequence(line);
            if (!value || (sequence && *sequence != *value))
                sequenceUnclear = true;
            sequence = value;
        }
        if (startsWithTag(line, "#EXT-X-BYTERANGE:") && !parseByteRange(attributesOf(line.trimmed())))
            return QStringLiteral("unreadable byte range");
    }
    if (derivedIv && sequenceUnclear)
        return QStringLiteral("key without IV under an unclear media sequence");
    return {};
}

QString removeInsertedAds(const QString &text, AdDetector detector)
{
    return removeInsertedAds(splitLines(text), detector);
}

QString removeInsertedAds(QStringList lines, AdDetector detector)
{
    // The playlist service hands its lines on trimmed: only others are touched.
    // Read through a view: a QString's own front() would copy a shared line.
    for (QString &line : lines) {
        const QStringView view(line);
        if (!view.isEmpty() && (view.front().isSpace() || view.back().isSpace()))
            line = std::move(line).trimmed();
    }
    lines.removeIf([](const QString &line) { return line.isEmpty(); });

    const AdFinding finding = findInsertedAds(lines, detector);
    if (!finding.skipped.isEmpty())
        PlaybackLog::info(QStringLiteral("HLS_PREPARE"), QStringLiteral("ad-removal skipped reason=") + finding.skipped);
    if (!finding.any)
        return tidyDiscontinuities(lines);
    const QList<bool> &removed = finding.removed;
    const QList<bool> &isSegment = finding.isSegment;

    if (const QString hazard = removalHazard(lines); !hazard.isEmpty()) {
        PlaybackLog::info(QStringLiteral("HLS_PREPARE"), QStringLiteral("ad-removal skipped reason=") + hazard);
        return tidyDiscontinuities(lines);
    }

    // Removing segments renumbers the ones after them, cuts byte-range chains
    // and can take with it the only key or map that later segments use. The
    // pass below keeps, for every kept segment, what the original gave it:
    // its key (with the IV its original sequence number gave it), its map and
    // where its sub-range starts.
    QStringList output;
    output.reserve(lines.size());
    QStringList pending;
    bool dominantWritten = false;
    bool lastRemoved = false;
    quint64 sequence = 0;
    bool sequenceSeen = false;
    quint64 removedSoFar = 0;
    // Whether a key derives its IV from the sequence is asked for every kept
    // segment: it is read once, when the key comes.
    struct Key
    {
        QString line;
        bool ivFromSequence = false;
    };
    QMap<QString, Key> currentKeys; // by key format
    QMap<QString, QString> writtenKeys;
    QString currentMap, writtenMap;
    // Where an offset-less sub-range starts, as players count it: right after
    // the previous segment's sub-range; a segment without one starts over.
    qint64 nextRangeStart = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (finding.dropped[i])
            continue;
        if (isSegment[i]) {
            qsizetype rangeAt = -1;
            std::optional<ByteRange> range;
            for (qsizetype t = 0; t < pending.size(); ++t) {
                if (startsWithTag(pending[t], "#EXT-X-BYTERANGE:")) {
                    rangeAt = t;
                    range = parseByteRange(attributesOf(pending[t]));
                }
            }
            const qint64 rangeStart = range ? range->offset.value_or(nextRangeStart) : 0;
            if (range)
                nextRangeStart = rangeStart + range->length;
            else
                nextRangeStart = 0;

            if (!removed[i]) {
                // The offset-less range continued the removed segment before it.
                if (range && !range->offset && lastRemoved)
                    pending[rangeAt] = QStringLiteral("#EXT-X-BYTERANGE:%1@%2").arg(range->length).arg(rangeStart);
                if (lastRemoved || !dominantWritten)
                    pending.removeIf([](const QString &t) { return isDiscontinuity(t); });
                // Keys and maps are written from the state below, once each.
                pending.removeIf([](const QString &t) {
                    return startsWithTag(t, "#EXT-X-KEY:") || startsWithTag(t, "#EXT-X-MAP:");
                });
                QStringList state;
                if (currentMap != writtenMap) {
                    state << currentMap;
                    writtenMap = currentMap;
                }
                for (auto it = currentKeys.cbegin(); it != currentKeys.cend(); ++it) {
                    const QString wanted =
                        removedSoFar > 0 && it->ivFromSequence ? withSequenceIv(it->line, sequence) : it->line;
                    const auto written = writtenKeys.constFind(it.key());
                    if (written == writtenKeys.cend() || *written != wanted) {
                        if (isNoEncryption(wanted))
                            writtenKeys.clear();
                        state << wanted;
                        writtenKeys.insert(it.key(), wanted);
                    }
                }
                qsizetype insertAt = pending.size();
                for (qsizetype t = 0; t < pending.size(); ++t) {
                    if (startsWithTag(pending[t], "#EXTINF:")) {
                        insertAt = t;
                        break;
                    }
                }
                for (qsizetype t = 0; t < state.size(); ++t)
                    pending.insert(insertAt + t, state[t]);
                output << pending << line;
                pending.clear();
                dominantWritten = true;
                lastRemoved = false;
            } else {
                pending.clear();
                lastRemoved = true;
                ++removedSoFar;
            }
            ++sequence;
        } else if (isSegmentTag(line)) {
            pending << line;
            if (startsWithTag(line, "#EXT-X-KEY:")) {
                if (isNoEncryption(line))
                    currentKeys.clear();
                currentKeys.insert(keyFormat(line), Key{line, ivFromSequence(line)});
            } else if (startsWithTag(line, "#EXT-X-MAP:")) {
                currentMap = line;
            }
        } else if (!QStringView(line).startsWith(u'#')) {
            output << line;
        } else {
            if (!sequenceSeen && startsWithTag(line, "#EXT-X-MEDIA-SEQUENCE:")) {
                sequence = parseMediaSequence(line).value_or(0);
                sequenceSeen = true;
            }
            if (pending.isEmpty() || startsWithTag(line, "#EXT-X-ENDLIST"))
                output << line;
            else
                pending << line;
        }
    }
    return tidyDiscontinuities(output);
}

QString tidyDiscontinuities(const QStringList &lines)
{
    // The text is written straight out, in room for all of the lines: a
    // discontinuity written stands in for at least one dropped.
    qsizetype room = 0;
    for (const QString &line : lines)
        room += line.size() + 1;
    QString out;
    out.reserve(room);
    auto write = [&out](QStringView line) {
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += line;
    };
    const QStringView discontinuity(u"#EXT-X-DISCONTINUITY");
    bool pending = false;
    bool mediaWritten = false;
    const QList<bool> isSegment = segmentLines(lines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = trimmedView(lines[i]);
        if (line.isEmpty())
            continue;
        if (isDiscontinuity(lines[i])) {
            if (mediaWritten)
                pending = true;
            continue;
        }
        if (isSegment[i]) {
            if (pending)
                write(discontinuity);
            write(line);
            pending = false;
            mediaWritten = true;
            continue;
        }
        if (pending && isSegmentTag(lines[i])) {
            write(discontinuity);
            pending = false;
        }
        write(line);
    }
    return out.isEmpty() ? QString() : out;
}

} // namespace hls
