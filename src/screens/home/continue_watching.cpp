/*
 * Builds the list of episodes that can be resumed by walking the selected source's history and
 * looking up each episode's kept place in the preferences. The list is made anew on each reload
 * and replaced as a whole; without a library, preferences or a source it becomes empty.
 */
#include "screens/home/continue_watching.h"

#include "services/library/local_library.h"
#include "services/playback/playback_preferences.h"

#include <algorithm>

void ContinueWatching::setPreferences(PreferencesStore *prefs)
{
    if (_prefs == prefs)
        return;
    _prefs = prefs;
    emit preferencesChanged();
    settingsChanged();
}

void ContinueWatching::reload()
{
    QVariantList entries;
    if (library() && _prefs && !sourceId().isEmpty()) {
        for (const LocalHistoryEntry &e : library()->history(sourceId())) {
            // Counts the entries kept, not those visited, so episodes skipped for having no place
            // do not use up the limit.
            if (entries.size() >= kMaxEntries)
                break;
            // Watched to its end, an episode keeps no place: nothing to continue.
            const std::optional<qint64> place =
                PlaybackPreferences::progress(*_prefs, e.video.source, e.video.id, e.episode);
            if (!place || *place <= 0)
                continue;
            // The length stored beside the place is preferred; the history's own duration serves
            // only when none was stored.
            const qint64 length = PlaybackPreferences::progressDuration(*_prefs, e.video.source, e.video.id, e.episode)
                                      .value_or(e.durationMs);
            QString episodeName = PlaybackPreferences::progressName(*_prefs, e.video.source, e.video.id, e.episode);
            // Episodes count from 0, so episode 0 without a stored name reads 第1集.
            if (episodeName.isEmpty())
                episodeName = QStringLiteral("第%1集").arg(e.episode + 1);
            // A place of 300000 in a length of 1200000 gives 0.25, and a place beyond the length
            // is held at 1. A length of 0 is never divided by; it gives -1.
            entries << QVariantMap{{"video", QVariant::fromValue(e.video)},
                                   {"episode", e.episode},
                                   {"name", e.video.name},
                                   {"image", e.video.image},
                                   {"episodeName", episodeName},
                                   {"progress", length > 0 ? std::clamp(double(*place) / double(length), 0.0, 1.0)
                                                           : -1.0}};
        }
    }
    _entries = std::move(entries);
    emit entriesChanged();
}
