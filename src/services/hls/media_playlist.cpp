/*
 * Reads the variants of a master playlist and flattens a media playlist, line by line, into one
 * list with absolute addresses. PlaylistFlattener takes the lines through add(); when that returns
 * an address, a nested playlist stands there, and the caller hands its segments to
 * inlineSegments() before adding the next line. take() comes once, at the end. Between calls the
 * flattener remembers the parent's keys, map and sequence number, so that they can be put back
 * after inlined segments. cleanMediaPlaylist() goes the same way without fetching and gives up
 * where a second playlist would be needed.
 */
#include "services/hls/media_playlist.h"
#include "services/hls/playlist_keys.h"

#include "services/hls/ad_segment_filter.h"

#include <algorithm>
#include <utility>

namespace hls {

// No value means no variant tag was found; an empty view means a tag without an address after it.
// The view points into the text, which must outlive it.
std::optional<QStringView> firstVariant(QStringView text)
{
    const Lines lines(text);
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (!startsWithTag(*it, "#EXT-X-STREAM-INF"))
            continue;
        // Advances the outer loop's iterator, so running out of lines has to return here: another
        // ++ would step past the end.
        while (++it != lines.end()) {
            const QStringView candidate = (*it).trimmed();
            if (!candidate.isEmpty() && !candidate.startsWith(u'#'))
                return candidate;
        }
        return QStringView(u"");
    }
    return std::nullopt;
}

// A tag waits in `open` for its address. A second tag before any address replaces it, and an
// address without a waiting tag is skipped.
QList<Variant> variants(QStringView text)
{
    QList<Variant> found;
    std::optional<Variant> open;
    for (QStringView raw : Lines(text)) {
        const QStringView line = trimmedView(raw);
        if (line.isEmpty())
            continue;
        if (startsWithTag(line, "#EXT-X-STREAM-INF")) {
            const QString tag = line.toString();
            Variant v;
            v.bandwidth = std::max<qint64>(0, attribute(tag, "BANDWIDTH").toLongLong());
            const QString resolution = attribute(tag, "RESOLUTION");
            const qsizetype x = resolution.indexOf(QLatin1Char('x'), 0, Qt::CaseInsensitive);
            // "1920x1080" has its x at 4 and gives 1080; unreadable or negative heights become 0.
            if (x > 0)
                v.height = std::max(0, resolution.mid(x + 1).trimmed().toInt());
            open = v;
            continue;
        }
        if (line.startsWith(u'#') || !open)
            continue;
        open->uri = line.toString();
        found << *std::exchange(open, std::nullopt);
        // A menu, not a list of everything a server may write.
        if (found.size() == kMaxVariants)
            break;
    }
    return found;
}

namespace {

// Two significant digits for millions: 1280000 gives "1.3M", 800000 gives "800K", and anything
// below 1000 no label.
QString bandwidthLabel(qint64 bps)
{
    if (bps >= 1'000'000)
        return QString::number(bps / 1e6, 'g', 2) + QLatin1Char('M');
    if (bps >= 1'000)
        return QString::number(bps / 1000) + QLatin1Char('K');
    return {};
}

} // namespace

// Two 720-line variants at 1500000 and 3000000 first both get "720P", then "720P 1.5M" and "720P
// 3M". What is still empty or shared after that is numbered by position.
QStringList variantLabels(const QList<Variant> &variants)
{
    QStringList labels;
    for (const Variant &v : variants) {
        QString label = v.height > 0 ? QStringLiteral("%1P").arg(v.height) : bandwidthLabel(v.bandwidth);
        labels << label;
    }
    // Twins are counted in this copy: renaming the first in place would make the second look
    // unique.
    const QStringList plain = labels;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const bool twin = plain[i].isEmpty() || plain.count(plain[i]) > 1;
        if (twin && variants[i].height > 0 && !bandwidthLabel(variants[i].bandwidth).isEmpty())
            labels[i] = QStringLiteral("%1P %2").arg(variants[i].height).arg(bandwidthLabel(variants[i].bandwidth));
    }
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (labels[i].isEmpty() || labels.count(labels[i]) > 1)
            labels[i] = QStringLiteral("清晰度%1").arg(i + 1);
    }
    return labels;
}

// An empty or unknown label selects index 0, so the list must not be empty if the result is used
// as an index.
int variantFor(const QStringList &labels, const QString &wanted)
{
    const qsizetype at = wanted.isEmpty() ? -1 : labels.indexOf(wanted);
    return at < 0 ? 0 : int(at);
}

PlaylistFlattener::PlaylistFlattener(const QUrl &base, qsizetype expectedLines)
    : _addresses(base)
{
    _kept.reserve(expectedLines);
}

std::optional<QUrl> PlaylistFlattener::add(QStringView raw)
{
    const QStringView line = trimmedView(raw);
    if (line.isEmpty())
        return std::nullopt;
    if (line.startsWith(u'#')) {
        QString tag = rewriteUriAttributes(tagText(line), _addresses.base());
        if (startsWithTag(tag, "#EXTINF:")) {
            // A second duration before any address: the first describes nothing.
            if (_afterDuration) {
                for (qsizetype i = _kept.size() - 1; i >= 0; --i) {
                    if (startsWithTag(_kept[i], "#EXTINF:")) {
                        _kept.removeAt(i);
                        break;
                    }
                }
            }
            _afterDuration = true;
        } else if (!_sequenceSeen && startsWithTag(tag, "#EXT-X-MEDIA-SEQUENCE:")) {
            // An unreadable number counts as 0, and later sequence tags are ignored.
            _sequence = parseMediaSequence(tag).value_or(0);
            _sequenceSeen = true;
        } else if (startsWithTag(tag, "#EXT-X-KEY:")) {
            // METHOD=NONE ends all keys in force, then is stored itself, so that restoring the
            // parent's state writes it back.
            if (isNoEncryption(tag))
                _keys.clear();
            _keys.insert(keyFormat(tag), tag);
            _keysOwed = false;
        } else if (startsWithTag(tag, "#EXT-X-MAP:")) {
            _map = tag;
            _mapOwed = false;
        }
        _kept << std::move(tag);
        return std::nullopt;
    }
    AddressResolver::Address absolute = _addresses.resolve(line);
    // Judged on the resolved address, as the segment filter will see it.
    if (absolute.playlist) {
        dropDanglingSegmentTags();
        _afterDuration = false;
        return absoluteAddress(line.toString(), _addresses.base());
    }
    if (!_afterDuration)
        return std::nullopt; // not a segment: wrapped tag text, a template, stray words
    _afterDuration = false;
    if (!absolute.web) {
        // A segment the player must not read goes, and so do the tags that
        // describe it alone: a duration left behind would make the playlist
        // invalid. Keys, maps and discontinuities stay for what follows.
        dropDanglingSegmentTags();
        // The dropped segment still used up a number in the parent, on which the IVs of later
        // segments may depend.
        ++_sequence;
        return std::nullopt;
    }
    settleOwedState();
    // Inlined segments moved this one's position: an IV derived from it is
    // written out as the parent's own numbering gave it.
    if (_inlinedBefore) {
        // With a parent starting at 10, one segment followed by three inlined ones leaves the next
        // at 11, though its place in the flat list would make it 14.
        for (const QString &key : std::as_const(_keys)) {
            if (ivFromSequence(key))
                _kept << withSequenceIv(key, _sequence);
        }
    }
    _kept << std::move(absolute.text);
    ++_sequence;
    return std::nullopt;
}

// Repeated tags share one implicitly shared string instead of allocating anew; the oldest
// remembered entry is overwritten first.
QString PlaylistFlattener::tagText(QStringView line)
{
    for (const QString &recent : _recentTags) {
        if (QStringView(recent) == line)
            return recent;
    }
    QString text = line.toString();
    _recentTags[_nextRecentTag++ % _recentTags.size()] = text;
    return text;
}

void PlaylistFlattener::inlineSegments(const QStringList &block)
{
    if (block.isEmpty())
        return;
    // Of two blocks in a row, the second must start from the parent's state, not from the first
    // one's key or map.
    settleOwedState();
    _kept << block;
    _inlinedBefore = true;
    for (const QString &tag : block) {
        _keysOwed = _keysOwed || startsWithTag(tag, "#EXT-X-KEY:");
        _mapOwed = _mapOwed || startsWithTag(tag, "#EXT-X-MAP:");
    }
}

QStringList PlaylistFlattener::take()
{
    if (_afterDuration)
        dropDanglingSegmentTags(); // a last duration with no address after it
    _afterDuration = false;
    return std::move(_kept);
}

// Runs just before an address or block is appended, since keys and maps apply to the segments
// after them. A key can be switched off with METHOD=NONE, but a map has no such tag, so without a
// parent map the rewrite is abandoned.
void PlaylistFlattener::settleOwedState()
{
    if (_mapOwed) {
        if (_map.isEmpty())
            throw RewriteAbandoned(QStringLiteral("a nested playlist's map would cover the parent's segments"));
        _kept << _map;
    }
    if (_keysOwed) {
        if (_keys.isEmpty())
            _kept << QStringLiteral("#EXT-X-KEY:METHOD=NONE");
        for (const QString &key : std::as_const(_keys))
            _kept << key;
    }
    _keysOwed = _mapOwed = false;
}

// Tags before an address line that turned out not to be a segment: its
// duration and range would otherwise describe whatever comes next.
void PlaylistFlattener::dropDanglingSegmentTags()
{
    // Stops at the last kept address, so earlier segments keep their tags; going backwards, a
    // removal does not shift the entries still to be checked.
    for (qsizetype i = _kept.size() - 1; i >= 0 && _kept[i].startsWith(QLatin1Char('#')); --i) {
        if (startsWithTag(_kept[i], "#EXTINF:") || startsWithTag(_kept[i], "#EXT-X-BYTERANGE:"))
            _kept.removeAt(i);
    }
}

// Returns no value for a master playlist or one that nests another, as nothing is fetched here.
std::optional<QString> cleanMediaPlaylist(const QString &text, const QUrl &base, AdDetector detector)
{
    if (firstVariant(text))
        return std::nullopt;
    PlaylistFlattener flattener(base, text.count(u'\n') + 1);
    for (QStringView line : Lines(text)) {
        if (flattener.add(line))
            return std::nullopt;
    }
    return removeInsertedAds(flattener.take(), detector);
}

} // namespace hls
