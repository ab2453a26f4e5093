// The playback preferences as a preferences file may hold them, written by
// this release, the first one or anything else: the skip points of every
// video the file names, under their keys and their first names, the volume
// and the next-episode switch.
#include "core/errors.h"
#include "core/preferences_store.h"
#include "fuzz_support.h"
#include "services/playback/playback_preferences.h"

#include <QSet>
#include <cmath>

namespace {

using Video = std::pair<QString, QString>; // source, id

// Every way a key of one of the given shapes could name a source and video:
// the source ends at one of the dots. Bounded, as a file may hold anything.
void namedVideos(const QString &key, const QString &prefix, const QString &suffix, QSet<Video> &out)
{
    if (!key.startsWith(prefix) || !key.endsWith(suffix) || key.size() < prefix.size() + suffix.size())
        return;
    const QString rest = key.mid(prefix.size(), key.size() - prefix.size() - suffix.size());
    for (qsizetype dot = rest.indexOf(QLatin1Char('.')); dot >= 0 && out.size() < 64;
         dot = rest.indexOf(QLatin1Char('.'), dot + 1))
        out.insert({rest.left(dot), rest.mid(dot + 1)});
}

bool positive(const std::optional<qint64> &ms)
{
    return !ms || *ms > 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    const QString path = fuzz::preferencesFile(QStringLiteral("playback-preferences"), data, size);
    PreferencesStore store(path);

    if (const std::optional<double> volume = PlaybackPreferences::desktopVolume(store))
        FUZZ_CHECK(std::isfinite(*volume) && *volume >= 0.0 && *volume <= 1.0);
    PlaybackPreferences::autoPlayNext(store);

    QSet<Video> videos{{QStringLiteral("s1"), QStringLiteral("v1")}};
    for (const QString &key : store.keys()) {
        for (const char *kind : {"opening", "ending"}) {
            const QString name = QString::fromLatin1(kind);
            namedVideos(key, QStringLiteral("streaming.skip.") + name + QStringLiteral(".v1."), QString(), videos);
            namedVideos(key, QStringLiteral("streaming.skip.") + name + QLatin1Char('.'), QStringLiteral(".v1"), videos);
        }
    }
    for (const auto &[source, id] : videos) {
        const PlaybackPreferences::SkipPoints points = PlaybackPreferences::skipPoints(store, source, id);
        FUZZ_CHECK(positive(points.openingEndMs) && positive(points.endingLengthMs));
        // A point found under its first name now lives under its key: the
        // second read gives the same, from there.
        const PlaybackPreferences::SkipPoints again = PlaybackPreferences::skipPoints(store, source, id);
        FUZZ_CHECK(again.openingEndMs == points.openingEndMs && again.endingLengthMs == points.endingLengthMs);
        if (points.openingEndMs)
            FUZZ_CHECK(store.getInt(PlaybackPreferences::openingKey(source, id)) == points.openingEndMs);
        if (points.endingLengthMs)
            FUZZ_CHECK(store.getInt(PlaybackPreferences::endingKey(source, id)) == points.endingLengthMs);
    }

    // What is written reads back, after a restart too.
    try {
        PlaybackPreferences::setOpeningEnd(store, QStringLiteral("s1"), QStringLiteral("v1"), 90'000);
        PlaybackPreferences::setAutoPlayNext(store, false);
    } catch (const StateError &) {
        return 0; // an unreadable file kept in place refuses every write
    }
    PreferencesStore reopened(path);
    FUZZ_CHECK(PlaybackPreferences::skipPoints(reopened, QStringLiteral("s1"), QStringLiteral("v1")).openingEndMs
               == std::optional<qint64>(90'000));
    FUZZ_CHECK(!PlaybackPreferences::autoPlayNext(reopened));
    return 0;
}
