#include "services/hls/ad_segment_filter.h"

#include "services/hls/playlist_text.h"
#include "services/playback/playback_log.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace hls {

namespace {

QStringView attributesOf(const QString &tagLine)
{
    const qsizetype colon = tagLine.indexOf(u':');
    return colon < 0 ? QStringView() : QStringView(tagLine).mid(colon + 1);
}

QString attribute(const QString &tagLine, const char *name)
{
    // Asked once per kept segment and key: compile each pattern once.
    thread_local QHash<QByteArray, QRegularExpression> patterns;
    auto it = patterns.find(name);
    if (it == patterns.end())
        it = patterns.insert(name, QRegularExpression(QStringLiteral("(?:^|,)\\s*%1=(\"[^\"]*\"|[^,]*)").arg(QLatin1String(name)),
                                                      QRegularExpression::CaseInsensitiveOption));
    QString value = it->match(attributesOf(tagLine)).captured(1).trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

// Keys of different formats apply side by side; each lasts until the next
// key of its own format.
QString keyFormat(const QString &keyLine)
{
    const QString format = attribute(keyLine, "KEYFORMAT");
    return format.isEmpty() ? QStringLiteral("identity") : format;
}

bool isNoEncryption(const QString &keyLine)
{
    return attribute(keyLine, "METHOD").compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0;
}

// Without an IV the player derives it from the segment's media sequence
// number, which removing earlier segments changes.
bool ivFromSequence(const QString &keyLine)
{
    const QString method = attribute(keyLine, "METHOD");
    return !method.isEmpty() && method.compare(QLatin1String("NONE"), Qt::CaseInsensitive) != 0
        && attribute(keyLine, "IV").isEmpty();
}

QString withSequenceIv(const QString &keyLine, quint64 sequence)
{
    return keyLine + QStringLiteral(",IV=0x%1").arg(sequence, 32, 16, QLatin1Char('0'));
}

struct ByteRange
{
    qint64 length = 0;
    std::optional<qint64> offset;
};

std::optional<ByteRange> parseByteRange(QStringView value)
{
    const qsizetype at = value.indexOf(u'@');
    bool ok = false;
    ByteRange range;
    range.length = value.left(at < 0 ? value.size() : at).trimmed().toLongLong(&ok);
    if (!ok || range.length < 0)
        return std::nullopt;
    if (at >= 0) {
        range.offset = value.mid(at + 1).trimmed().toLongLong(&ok);
        if (!ok || *range.offset < 0)
            return std::nullopt;
    }
    return range;
}

std::optional<quint64> parseMediaSequence(const QString &line)
{
    bool ok = false;
    const quint64 value = attributesOf(line).trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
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
        if (!line.startsWith(u'#'))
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

QString removeInsertedAds(const QString &text)
{
    QStringList lines;
    for (const QString &raw : splitLines(text)) {
        const QString line = raw.trimmed();
        if (!line.isEmpty())
            lines << line;
    }

    // Each line is classified once: media or not, and its directory key.
    QList<std::optional<QString>> keys(lines.size());
    QHash<QString, int> counts;
    QStringList order;
    int n = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (!isMediaLine(line))
            continue;
        const QString key = mediaDirectory(line);
        keys[i] = key;
        if (key.isEmpty())
            continue;
        if (!counts.contains(key))
            order << key;
        ++counts[key];
        ++n;
    }
    if (n == 0 || counts.size() < 2)
        return tidyDiscontinuities(lines);
    std::stable_sort(order.begin(), order.end(), [&](const QString &a, const QString &b) { return counts[a] > counts[b]; });
    const int top = counts[order[0]];
    if (top <= counts[order[1]] || !(top > n / 2.0))
        return tidyDiscontinuities(lines);

    if (const QString hazard = removalHazard(lines); !hazard.isEmpty()) {
        PlaybackLog::info(QStringLiteral("HLS_PREPARE"), QStringLiteral("ad-removal skipped reason=") + hazard);
        return tidyDiscontinuities(lines);
    }

    // Removing segments renumbers the ones after them, cuts byte-range chains
    // and can take with it the only key or map that later segments use. The
    // pass below keeps, for every kept segment, what the original gave it:
    // its key (with the IV its original sequence number gave it), its map and
    // where its sub-range starts.
    const QString dominant = order[0];
    QStringList output;
    QStringList pending;
    bool dominantWritten = false;
    bool lastRemoved = false;
    quint64 sequence = 0;
    bool sequenceSeen = false;
    quint64 removedSoFar = 0;
    QMap<QString, QString> currentKeys, writtenKeys;
    QString currentMap, writtenMap;
    QHash<QString, qint64> rangeEnds; // per resource, where its last sub-range ended
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (keys[i]) {
            qsizetype rangeAt = -1;
            std::optional<ByteRange> range;
            for (qsizetype t = 0; t < pending.size(); ++t) {
                if (startsWithTag(pending[t], "#EXT-X-BYTERANGE:")) {
                    rangeAt = t;
                    range = parseByteRange(attributesOf(pending[t]));
                }
            }
            const qint64 rangeStart = range ? range->offset.value_or(rangeEnds.value(line, 0)) : 0;
            if (range)
                rangeEnds.insert(line, rangeStart + range->length);

            if (*keys[i] == dominant) {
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
                    QString wanted = it.value();
                    if (removedSoFar > 0 && ivFromSequence(wanted))
                        wanted = withSequenceIv(wanted, sequence);
                    if (writtenKeys.value(it.key()) != wanted) {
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
                currentKeys.insert(keyFormat(line), line);
            } else if (startsWithTag(line, "#EXT-X-MAP:")) {
                currentMap = line;
            }
        } else if (!line.startsWith(QLatin1Char('#'))) {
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
    QStringList out;
    bool pending = false;
    bool mediaWritten = false;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed(); // no copy when already trimmed
        if (line.isEmpty())
            continue;
        if (isDiscontinuity(line)) {
            if (mediaWritten)
                pending = true;
            continue;
        }
        if (isMediaLine(line)) {
            if (pending)
                out << QStringLiteral("#EXT-X-DISCONTINUITY");
            out << line;
            pending = false;
            mediaWritten = true;
            continue;
        }
        if (pending && isSegmentTag(line)) {
            out << QStringLiteral("#EXT-X-DISCONTINUITY");
            pending = false;
        }
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace hls
