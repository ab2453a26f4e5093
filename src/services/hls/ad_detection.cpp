// One file for one detector: its rules (markers, runs, shapes, numbering,
// the dominant path) weigh each other's findings and share their guards.
#include "services/hls/ad_detection.h"

#include "services/hls/playlist_text.h"
#include "services/hls/segment_directories.h"

#include <QHash>
#include <cmath>
#include <optional>

namespace hls {

bool isAdvertisingMarker(const QString &line)
{
    const QStringView trimmed = trimmedView(line);
    if (detail::startsWithCaseless(trimmed, QLatin1String("#EXT-X-CUE-OUT"))
        || detail::startsWithCaseless(trimmed, QLatin1String("#EXT-X-CUE-IN")))
        return true;
    return detail::startsWithCaseless(trimmed, QLatin1String("#EXT-X-DATERANGE:"))
        && trimmed.contains(QLatin1String("SCTE35-"), Qt::CaseInsensitive);
}


namespace detail {

FileNameShape fileNameShape(QStringView address)
{
    address = trimmedView(address);
    // One pass: the name runs from the last '/' to a query or fragment.
    qsizetype start = 0, stop = address.size();
    for (qsizetype i = 0; i < address.size(); ++i) {
        const char16_t u = address[i].unicode();
        if (u == u'/') {
            start = i + 1;
        } else if (u == u'?' || u == u'#') {
            stop = i;
            break;
        }
    }
    const QStringView name = address.mid(start, stop - start);
    qsizetype end = name.size();
    while (end > 0 && !name[end - 1].isDigit())
        --end;
    qsizetype begin = end;
    while (begin > 0 && name[begin - 1].isDigit())
        --begin;
    // Fifteen digits still fit a double exactly and cannot overflow a sum.
    if (end == 0 || end - begin > 15)
        return {name, {}, -1};
    qint64 number = 0;
    for (qsizetype i = begin; i < end; ++i)
        number = number * 10 + (name[i].unicode() - u'0');
    return {name.left(begin), name.mid(end), number};
}

} // namespace detail

namespace {

// Advertising breaks seen in practice are 5 to 60 seconds; film between two
// discontinuities is not that short unless a numbering says otherwise.
constexpr double kShortRunSeconds = 60.0;

struct Segment
{
    qsizetype line = 0;
    double seconds = 0; // 0 when its duration does not read
    int directory = -1; // -1 without one
    int stem = -1;
    qint64 number = -1; // -1 without one
    bool breakBefore = false; // a discontinuity since the segment before (the first: always)
};

struct Facts
{
    QList<Segment> segments;
    QList<int> directoryCounts;
    bool durationsReadable = true;
    bool anyBreak = false; // a discontinuity between two segments
    bool outMarker = false;

    double weight(const Segment &s) const { return durationsReadable ? s.seconds : 1.0; }
};

// A segment's duration from the #EXTINF before it; nullopt when unreadable.
std::optional<double> durationOf(const QString &extinf)
{
    QStringView value = attributesOf(extinf);
    if (const qsizetype comma = value.indexOf(u','); comma >= 0)
        value = value.left(comma);
    value = value.trimmed();
    if (const std::optional<double> plain = detail::plainDecimal(value))
        return plain;
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return seconds;
}

bool isOutMarker(const QString &line)
{
    if (startsWithTag(line, "#EXT-X-CUE-OUT"))
        return true; // "-CONT" too: a break already under way
    return startsWithTag(line, "#EXT-X-DATERANGE:") && !attribute(line, "SCTE35-OUT").isEmpty();
}

bool isInMarker(const QString &line)
{
    if (startsWithTag(line, "#EXT-X-CUE-IN"))
        return true;
    return startsWithTag(line, "#EXT-X-DATERANGE:") && !attribute(line, "SCTE35-IN").isEmpty();
}

// How long a break says it lasts, when it says so.
std::optional<double> statedBreakSeconds(const QString &line)
{
    QString value;
    if (startsWithTag(line, "#EXT-X-DATERANGE:")) {
        value = attribute(line, "DURATION");
        if (value.isEmpty())
            value = attribute(line, "PLANNED-DURATION");
    } else if (startsWithTag(line, "#EXT-X-CUE-OUT:")) {
        value = attribute(line, "DURATION");
        if (value.isEmpty())
            value = attributesOf(line).toString();
    }
    bool ok = false;
    const double seconds = value.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return seconds;
}

Facts readFacts(const QStringList &lines, const QList<bool> &isSegment)
{
    Facts facts;
    DirectoryNumbers directories;
    QHash<QString, int> stems;
    // Segments mostly share the previous one's stem: it is looked up only
    // when it changes.
    QStringView previousPrefix, previousSuffix;
    int previousStem = -1;
    qsizetype lastDuration = -1;
    bool pendingBreak = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (!isSegment[i]) {
            if (startsWithTag(line, "#EXTINF:"))
                lastDuration = i;
            else if (isDiscontinuity(line))
                pendingBreak = true;
            else if (!facts.outMarker && (startsWithTag(line, "#EXT-X-CUE") || startsWithTag(line, "#EXT-X-DATERANGE:"))
                     && isOutMarker(line))
                facts.outMarker = true;
            continue;
        }
        Segment s;
        s.line = i;
        const std::optional<double> seconds = lastDuration >= 0 ? durationOf(lines[lastDuration]) : std::nullopt;
        facts.durationsReadable = facts.durationsReadable && seconds.has_value();
        s.seconds = seconds.value_or(0);
        s.directory = directories.numberOf(line);
        if (s.directory >= 0) {
            if (s.directory == facts.directoryCounts.size())
                facts.directoryCounts << 0;
            ++facts.directoryCounts[s.directory];
        }
        const detail::FileNameShape shape = detail::fileNameShape(line);
        if (previousStem < 0 || shape.prefix != previousPrefix || shape.suffix != previousSuffix) {
            const QString key = shape.number < 0 ? shape.prefix.toString()
                                                 : shape.prefix.toString() + u'\0' + shape.suffix.toString();
            previousStem = int(stems.insert(key, stems.value(key, int(stems.size()))).value());
            previousPrefix = shape.prefix;
            previousSuffix = shape.suffix;
        }
        s.stem = previousStem;
        s.number = shape.number;
        s.breakBefore = pendingBreak;
        facts.anyBreak = facts.anyBreak || (pendingBreak && !facts.segments.isEmpty());
        pendingBreak = false;
        facts.segments << s;
    }
    return facts;
}

double totalWeight(const Facts &facts)
{
    double total = 0;
    for (const Segment &s : facts.segments)
        total += facts.weight(s);
    return total;
}

// The directory with the most segments when it holds more than half of them
// and more than any other; -1 when none does.
int dominantDirectory(const Facts &facts)
{
    const QList<int> &counts = facts.directoryCounts;
    int n = 0;
    for (int c : counts)
        n += c;
    if (n == 0 || counts.size() < 2)
        return -1;
    int dominant = 0;
    for (int d = 1; d < counts.size(); ++d) {
        if (counts[d] > counts[dominant])
            dominant = d;
    }
    for (int d = 0; d < counts.size(); ++d) {
        if (d != dominant && counts[d] >= counts[dominant])
            return -1;
    }
    return counts[dominant] > n / 2.0 ? dominant : -1;
}

bool breaksBetween(const QStringList &lines, qsizetype from, qsizetype to)
{
    for (qsizetype i = from + 1; i < to; ++i) {
        if (isDiscontinuity(lines[i]) || isAdvertisingMarker(lines[i]))
            return true;
    }
    return false;
}

// The first rule: runs of segments outside the dominant directory, closed
// off on both sides by a discontinuity, an advertising marker or the edge.
void findByDominantPath(const QStringList &lines, const Facts &facts, AdFinding &finding)
{
    const int dominant = dominantDirectory(facts);
    if (dominant < 0)
        return;
    const QList<Segment> &segments = facts.segments;
    auto isForeign = [&](qsizetype s) { return segments[s].directory >= 0 && segments[s].directory != dominant; };
    for (qsizetype s = 0; s < segments.size();) {
        if (!isForeign(s)) {
            ++s;
            continue;
        }
        qsizetype end = s;
        while (end + 1 < segments.size() && isForeign(end + 1))
            ++end;
        const bool openBefore = s > 0 && !breaksBetween(lines, segments[s - 1].line, segments[s].line);
        const bool openAfter =
            end + 1 < segments.size() && !breaksBetween(lines, segments[end].line, segments[end + 1].line);
        if (!openBefore && !openAfter) {
            for (qsizetype r = s; r <= end; ++r)
                finding.removed[segments[r].line] = true;
            finding.any = true;
        }
        s = end + 1;
    }
    // Every segment from elsewhere counts here, closed off or not:
    // advertising that outweighs the film means the directories cannot be
    // told apart.
    double total = 0, foreign = 0;
    for (qsizetype s = 0; s < segments.size(); ++s) {
        total += facts.weight(segments[s]);
        if (isForeign(s))
            foreign += facts.weight(segments[s]);
    }
    if (finding.any && foreign * 3 >= total) {
        finding.any = false;
        finding.skipped = QStringLiteral("foreign segments are a third or more of the episode");
    }
}

// Markers decide where a playlist has them: the segments from a break's
// start to its end, or until its stated duration has played. A break that
// never ends is not closed off, and stays.
void findByMarkers(const QStringList &lines, const Facts &facts, AdFinding &finding)
{
    bool open = false;
    bool endedByLength = false; // its own IN marker may still follow
    std::optional<double> stated;
    double elapsed = 0;
    QList<qsizetype> spanLines;
    auto close = [&] {
        for (qsizetype line : std::as_const(spanLines)) {
            if (lines[line].startsWith(u'#')) {
                finding.dropped[line] = true;
            } else {
                finding.removed[line] = true;
                finding.any = true;
            }
        }
        spanLines.clear();
        open = false;
    };
    const QList<Segment> &segments = facts.segments;
    qsizetype next = 0; // the next segment to meet
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (next < segments.size() && segments[next].line == i) {
            const Segment &s = segments[next++];
            endedByLength = false;
            if (!open)
                continue;
            spanLines << i;
            elapsed += s.seconds;
            // A little under the stated length: durations are rounded.
            if (stated && facts.durationsReadable && elapsed >= *stated - 0.25) {
                close();
                endedByLength = true;
            }
            continue;
        }
        if (!line.startsWith(u'#'))
            continue;
        if (isOutMarker(line)) {
            if (!open) {
                open = true;
                elapsed = 0;
                stated = startsWithTag(line, "#EXT-X-CUE-OUT-CONT") ? std::nullopt : statedBreakSeconds(line);
            }
            spanLines << i;
        } else if (isInMarker(line) && open) {
            spanLines << i;
            close();
        } else if (isInMarker(line) && endedByLength) {
            finding.dropped[i] = true;
        }
    }
}

// The film's shape: the directory and file-name stem that carry most of the
// duration, or failing that (names without a stable stem) the directory
// alone. Numbering counts only with a stem.
struct FilmShape
{
    int directory = -1;
    int stem = -1; // -1: any stem
    qint64 step = 0; // the film's numbering step; 0 when it has none

    bool matches(const Segment &s) const { return s.directory == directory && (stem < 0 || s.stem == stem); }
};

std::optional<FilmShape> filmShape(const Facts &facts)
{
    const double total = totalWeight(facts);
    // Consecutive segments mostly share their shape: each stretch is added
    // to the shape's weight once.
    QHash<qint64, double> byShape, byDirectory;
    QList<double> directoryWeights(facts.directoryCounts.size(), 0.0);
    qint64 stretchShape = -1;
    double stretchWeight = 0;
    for (const Segment &s : facts.segments) {
        if (s.directory < 0)
            continue;
        const qint64 key = (qint64(s.directory) << 32) | quint32(s.stem);
        if (key != stretchShape) {
            if (stretchShape >= 0)
                byShape[stretchShape] += stretchWeight;
            stretchShape = key;
            stretchWeight = 0;
        }
        stretchWeight += facts.weight(s);
        directoryWeights[s.directory] += facts.weight(s);
    }
    if (stretchShape >= 0)
        byShape[stretchShape] += stretchWeight;
    for (qsizetype d = 0; d < directoryWeights.size(); ++d)
        byDirectory.insert(d, directoryWeights[d]);
    auto largest = [](const QHash<qint64, double> &weights) {
        auto best = weights.cbegin();
        for (auto it = weights.cbegin(); it != weights.cend(); ++it) {
            if (it.value() > best.value() || (it.value() == best.value() && it.key() < best.key()))
                best = it;
        }
        return best;
    };
    FilmShape film;
    if (byShape.isEmpty() || !(total > 0))
        return std::nullopt;
    if (const auto top = largest(byShape); top.value() * 2 > total) {
        film.directory = int(top.key() >> 32);
        film.stem = int(quint32(top.key()));
    } else if (const auto dir = largest(byDirectory); dir.value() * 2 > total) {
        film.directory = int(dir.key());
    } else {
        return std::nullopt;
    }
    if (film.stem >= 0) {
        // The most common forward step between consecutive film segments.
        QHash<qint64, int> steps;
        qint64 previous = -1;
        qint64 lastStep = 0;
        int repeats = 0;
        for (const Segment &s : facts.segments) {
            if (!film.matches(s) || s.number < 0)
                continue;
            if (previous >= 0 && s.number > previous) {
                const qint64 step = s.number - previous;
                if (step != lastStep && repeats > 0) {
                    steps[lastStep] += repeats;
                    repeats = 0;
                }
                lastStep = step;
                ++repeats;
            }
            previous = s.number;
        }
        if (repeats > 0)
            steps[lastStep] += repeats;
        int votes = 0;
        for (auto it = steps.cbegin(); it != steps.cend(); ++it) {
            if (it.value() > votes || (it.value() == votes && it.key() < film.step)) {
                film.step = it.key();
                votes = it.value();
            }
        }
    }
    return film;
}

// The second rule, over the runs between discontinuities. A run is inserted
// when none of it is film-shaped (or its film shape is numbered from
// elsewhere), and either it is short and the film resumes after it where its
// numbering left off, or it lies outside the dominant directory and is short
// or followed by the film. The film's own numbering carried through a run at
// either end of the film means the film moved to another folder or server.
void findByRuns(const Facts &facts, AdFinding &finding)
{
    const std::optional<FilmShape> shape = filmShape(facts);
    const int dominant = dominantDirectory(facts);
    if (!shape && dominant < 0)
        return;
    const QList<Segment> &segments = facts.segments;
    struct Run
    {
        qsizetype first = 0, last = 0;
        double seconds = 0;
        bool foreign = false;
        bool filmBefore = false;              // film in a run before this one
        std::optional<qint64> numberBefore;   // the film's last number before it
        qint64 firstFilmNumber = -1;          // of a film run
        bool startsWithFilm = false;
    };
    QList<Run> runs;
    for (qsizetype s = 0; s < segments.size(); ++s) {
        if (segments[s].breakBefore || runs.isEmpty()) {
            Run run;
            run.first = s;
            runs.append(run);
        }
        runs.last().last = s;
        runs.last().seconds += segments[s].seconds;
    }

    const bool numbered = shape && shape->step > 0;
    const qint64 step = numbered ? shape->step : 0;
    // The first and last film-shaped segment of each run, -1 without one.
    QList<std::pair<qsizetype, qsizetype>> filmIn(runs.size(), {-1, -1});
    for (qsizetype r = 0; r < runs.size(); ++r) {
        for (qsizetype s = runs[r].first; s <= runs[r].last && shape; ++s) {
            if (shape->matches(segments[s])) {
                if (filmIn[r].first < 0)
                    filmIn[r].first = s;
                filmIn[r].second = s;
            }
        }
    }
    // Which run last starts its film with a number.
    QHash<qint64, qsizetype> lastRunStartingAt;
    for (qsizetype r = 0; r < runs.size() && numbered; ++r) {
        if (filmIn[r].first >= 0 && segments[filmIn[r].first].number >= 0)
            lastRunStartingAt.insert(segments[filmIn[r].first].number, r);
    }
    bool filmSeen = false;
    std::optional<qint64> filmNumber;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        Run &run = runs[r];
        run.filmBefore = filmSeen;
        run.numberBefore = filmNumber;
        const auto [firstFilm, lastFilm] = filmIn[r];
        // The film's own shape numbered off its sequence, which a later run
        // takes up where it left off, is inserted too: the same stem in the
        // same folder, numbered from elsewhere. A gap the film never comes
        // back to is the upstream's numbering, not an insertion; so is a
        // number between the film's last one and the one it goes on with,
        // which only the film's own segment can carry (the step being only
        // the most common one).
        bool offNumbering = false;
        const qint64 number = firstFilm >= 0 ? segments[firstFilm].number : -1;
        if (numbered && number >= 0 && filmNumber && (number <= *filmNumber || number > *filmNumber + step)) {
            const auto taken = lastRunStartingAt.constFind(*filmNumber + step);
            offNumbering = taken != lastRunStartingAt.cend() && *taken > r;
        }
        run.foreign = firstFilm < 0 || offNumbering;
        run.startsWithFilm = shape && shape->matches(segments[run.first]);
        if (!run.foreign) {
            filmSeen = true;
            run.firstFilmNumber = segments[firstFilm].number;
            if (numbered && segments[lastFilm].number >= 0)
                filmNumber = segments[lastFilm].number;
        }
    }

    for (qsizetype r = 0; r < runs.size(); ++r) {
        const Run &run = runs[r];
        if (!run.foreign)
            continue;
        // The film after the break, past any further inserted runs.
        const Run *film = nullptr;
        for (qsizetype f = r + 1; f < runs.size() && !film; ++f) {
            if (!runs[f].foreign)
                film = &runs[f];
        }
        const bool resumes = film && film->startsWithFilm
            && (!numbered || !run.numberBefore || film->firstFilmNumber < 0
                || film->firstFilmNumber == *run.numberBefore + step);
        const bool isShort = facts.durationsReadable && run.seconds <= kShortRunSeconds;

        const Segment &first = segments[run.first];
        const Segment &last = segments[run.last];
        const bool carries = numbered && run.numberBefore && first.stem == shape->stem
            && first.number == *run.numberBefore + step;
        const bool leadsIn = numbered && film && last.stem == shape->stem && last.number >= 0
            && film->firstFilmNumber == last.number + step;
        // Between two stretches of film, numbering through a short run is
        // the upstream naming segments by their place in the playlist; at
        // an end of the film it is the film going on elsewhere.
        const bool filmGoesOn = !(run.filmBefore && film) && (carries || leadsIn);

        bool outsideDominant = dominant >= 0;
        for (qsizetype s = run.first; s <= run.last && outsideDominant; ++s)
            outsideDominant = segments[s].directory >= 0 && segments[s].directory != dominant;

        const bool byShape = isShort && resumes && !filmGoesOn;
        const bool byPath = outsideDominant && ((isShort && !filmGoesOn) || (resumes && !carries && !leadsIn));
        if (!byShape && !byPath)
            continue;
        for (qsizetype s = run.first; s <= run.last; ++s)
            finding.removed[segments[s].line] = true;
        finding.any = true;
    }
}

} // namespace

AdFinding findInsertedAds(const QStringList &lines, AdDetector detector)
{
    AdFinding finding;
    finding.isSegment = segmentLines(lines);
    const Facts facts = readFacts(lines, finding.isSegment);
    if (facts.segments.isEmpty())
        return finding;
    finding.removed = QList<bool>(lines.size(), false);
    finding.dropped = QList<bool>(lines.size(), false);
    if (detector == AdDetector::DominantPath)
        findByDominantPath(lines, facts, finding);
    else if (facts.outMarker)
        findByMarkers(lines, facts, finding);
    else if (facts.anyBreak)
        findByRuns(facts, finding);
    if (!finding.any)
        return finding;

    double total = 0, removed = 0;
    for (const Segment &s : facts.segments) {
        total += facts.weight(s);
        if (finding.removed[s.line])
            removed += facts.weight(s);
    }
    if (removed * 3 >= total) {
        finding.any = false;
        finding.skipped = QStringLiteral("advertising would be a third or more of the episode");
    }
    return finding;
}

} // namespace hls
