#include "services/hls/playlist_keys.h"

#include "services/hls/ad_detection.h"
#include "services/hls/playlist_text.h"

#include <QMap>

namespace hls {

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

std::optional<quint64> parseMediaSequence(const QString &line)
{
    bool ok = false;
    const quint64 value = attributesOf(line).trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

QStringList segmentsForInlining(const QStringList &lines)
{
    quint64 sequence = 0;
    for (const QString &line : lines) {
        if (startsWithTag(line, "#EXT-X-MEDIA-SEQUENCE:")) {
            sequence = parseMediaSequence(line).value_or(0);
            break;
        }
    }
    const QList<bool> isSegment = segmentLines(lines);
    QStringList out;
    QMap<QString, QString> derivedKeys; // by key format
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (isSegment[i]) {
            for (const QString &key : std::as_const(derivedKeys))
                out << withSequenceIv(key, sequence);
            out << line;
            ++sequence;
            continue;
        }
        if (!line.startsWith(u'#'))
            continue;
        if (startsWithTag(line, "#EXT-X-KEY:")) {
            if (isNoEncryption(line))
                derivedKeys.clear();
            derivedKeys.remove(keyFormat(line));
            if (ivFromSequence(line)) {
                derivedKeys.insert(keyFormat(line), line);
                continue; // written with its IV before each segment
            }
        }
        if (isSegmentTag(line) || isAdvertisingMarker(line))
            out << line;
    }
    return out;
}

} // namespace hls
