#include "services/hls/ad_segment_filter.h"

#include "services/hls/playlist_text.h"
#include "services/playback/playback_log.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace hls {

QString removalHazard(const QStringList &lines)
{
    static const QRegularExpression method(QStringLiteral("METHOD=([A-Z0-9-]+)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression iv(QStringLiteral("(^|,)\\s*IV="), QRegularExpression::CaseInsensitiveOption);
    for (const QString &line : lines) {
        if (!line.startsWith(u'#'))
            continue;
        const QString upper = line.trimmed().toUpper();
        if (upper.startsWith(QLatin1String("#EXT-X-KEY:"))) {
            const QString attributes = line.trimmed().mid(11);
            const QString m = method.match(attributes).captured(1).toUpper();
            if (m != QLatin1String("NONE") && !m.isEmpty() && !iv.match(attributes).hasMatch())
                return QStringLiteral("key without IV");
        }
        if (upper.startsWith(QLatin1String("#EXT-X-BYTERANGE:")) && !upper.contains(QLatin1Char('@')))
            return QStringLiteral("byte range without offset");
    }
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

    // Removing segments renumbers the ones after them and cuts byte-range
    // chains; where kept segments depend on either, keep the playlist whole.
    if (const QString hazard = removalHazard(lines); !hazard.isEmpty()) {
        PlaybackLog::info(QStringLiteral("HLS_PREPARE"), QStringLiteral("ad-removal skipped reason=") + hazard);
        return tidyDiscontinuities(lines);
    }

    const QString dominant = order[0];
    QStringList output;
    QStringList pending;
    bool dominantWritten = false;
    bool lastRemoved = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (keys[i]) {
            if (*keys[i] == dominant) {
                if (lastRemoved || !dominantWritten)
                    pending.removeIf([](const QString &t) { return startsWithTag(t, "#EXT-X-DISCONTINUITY"); });
                output << pending << line;
                pending.clear();
                dominantWritten = true;
                lastRemoved = false;
            } else {
                pending.clear();
                lastRemoved = true;
            }
        } else if (isSegmentTag(line)) {
            pending << line;
        } else if (!line.startsWith(QLatin1Char('#'))) {
            output << line;
        } else if (pending.isEmpty() || startsWithTag(line, "#EXT-X-ENDLIST")) {
            output << line;
        } else {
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
        if (startsWithTag(line, "#EXT-X-DISCONTINUITY")) {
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
