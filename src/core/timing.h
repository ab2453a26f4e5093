#pragma once

#include <QtGlobal>
#include <chrono>
#include <functional>

// Every duration the client waits for lives here, so that tests can shrink all
// of them at once through setTimeScale() instead of sleeping for real.
namespace timing {

using Ms = std::chrono::milliseconds;

// Network limits.
inline constexpr Ms apiListFetchTimeout{6'000};
inline constexpr Ms pingTimeout{3'000};
inline constexpr Ms recoveryCheckTimeout{6'000};
inline constexpr Ms requestTimeout{8'000};
inline constexpr Ms reportTimeout{8'000};

// Periodic work.
inline constexpr Ms sourceRefreshCheckInterval{300'000};

// Wall-clock spans compared against stored moments. They are never scaled:
// tests move the injected clock instead.
inline constexpr Ms scanMinimumAge{6 * 60 * 60 * 1000};
// Spacing of unforced scans after the first, second, third and every later
// failure in a row.
inline constexpr Ms scanBackoffSteps[] = {Ms{5 * 60 * 1000}, Ms{15 * 60 * 1000}, Ms{30 * 60 * 1000},
                                          Ms{60 * 60 * 1000}};
Ms scanBackoff(qint64 consecutiveFailures);

// Playlist preparation.
inline constexpr Ms hlsProbeTimeout{8'000};
inline constexpr Ms hlsPlaylistTimeout{15'000};
// One limit on the whole rewrite, however many playlists it fetches.
inline constexpr Ms hlsRewriteDeadline{30'000};

// Advertisement pack: requests, and the hourly refresh while the client runs.
inline constexpr Ms adPackTimeout{12'000};
inline constexpr Ms adImageTimeout{15'000};
inline constexpr Ms adClickTimeout{4'000};
inline constexpr Ms adRefreshInterval{60 * 60 * 1000};
// Temporary playlists left by a run that ended without removing them go
// when older than this (wall clock, never scaled), looked for this long
// after start-up.
inline constexpr Ms stalePlaylistAge{24 * 60 * 60 * 1000};
inline constexpr Ms stalePlaylistCheckDelay{5'000};
// Wall-clock spans of the pack cache on disk, never scaled like the ones above.
inline constexpr Ms adPackMaxAge{60 * 60 * 1000};
inline constexpr Ms adUnusedImageAge{24 * 60 * 60 * 1000};

// Syncing the library with a WebDAV server: each request's limit, the quiet
// time after a change before it is sent, the round while the program runs,
// and the waits after a failure, doubling from the first to the last.
inline constexpr Ms syncRequestTimeout{20'000};
// The system's credential store answers at once or not at all: its own D-Bus
// calls would wait 25 s each.
inline constexpr Ms credentialStoreTimeout{4'000};
inline constexpr Ms syncChangeDelay{5'000};
inline constexpr Ms syncInterval{10 * 60 * 1000};
inline constexpr Ms syncFirstRetry{30'000};
inline constexpr Ms syncLongestRetry{10 * 60 * 1000};

// Screens and widgets.
// A search across all sources waits this long for each source's answer.
inline constexpr Ms allSourcesSearchLimit{8'000};
// How long "换源" measures the other sources' copies of a title, from the press.
inline constexpr Ms sourceSwitchDeadline{8'000};
inline constexpr Ms posterRetryDelay{3'000};
// Opening an episode: the slow-loading notice, the time-out without a
// duration, and the pause before the one automatic retry.
inline constexpr Ms metadataSlowNotice{10'000};
inline constexpr Ms metadataTimeout{20'000};
inline constexpr Ms autoRetryDelay{1'200};
// An episode opened on one line after another, each that never answers:
// the whole open has this long; a line after the first waits this long at
// most, and is not tried with less than the shortest left; then the
// failure shows.
inline constexpr Ms lineFallbackBudget{40'000};
inline constexpr Ms lineFallbackTimeout{8'000};
inline constexpr Ms lineFallbackShortestTimeout{4'000};
// A player failure that names no cause: the address is asked this long.
inline constexpr Ms playerFailureCheckTimeout{3'000};
// One second of the pre-roll countdown.
inline constexpr Ms prerollTick{1'000};
// One second of the countdown before the next episode plays by itself, and
// how long the notice of a skipped opening or ending stays.
inline constexpr Ms nextEpisodeTick{1'000};
inline constexpr Ms skipNoticeDuration{3'000};
// Least spacing of the progress saves that position reports trigger.
inline constexpr Ms progressSaveSpacing{10'000};
// Player controls: hidden after this long without activity while playing;
// the volume indicator stays this long.
inline constexpr Ms controlsHideDelay{3'000};
inline constexpr Ms volumeIndicatorDuration{900};
// A player is made ahead of the next opening this long after start-up and
// after each opening, when nothing else is going on.
inline constexpr Ms playerSpareDelay{2'000};
// The player's library is mapped this long after the home screen first shows
// its posters, while the person looks at them: the first click then finds it.
inline constexpr Ms playerLibraryIdleDelay{1'500};
// An episode's preparation waits for the player's library to be mapped at
// most this long, then goes ahead anyway.
inline constexpr Ms playerLibraryWait{5'000};
// After a player closes, its threads have ended by then and their memory can
// go back to the system.
inline constexpr Ms memoryTrimDelay{1'000};
// A transient message bar.
inline constexpr Ms messageBarDuration{4'000};
// libmpv logs the detail of a failure after its end-file event; the player
// collects those lines this long before it reports the failure. Real time,
// never scaled: it waits on libmpv, not on the client.
inline constexpr Ms playerErrorSettle{300};

// Test hook: every timer and time-out is multiplied by this factor. Product
// code never calls setTimeScale().
void setTimeScale(double factor);
double timeScale();

// A duration as it should be armed on a timer, after scaling (at least 1 ms).
int scaled(Ms duration);

// Wall clock in milliseconds since the Unix epoch. Stored moments (scan
// back-off, pack age) read it through an injectable function.
using Clock = std::function<qint64()>;
qint64 systemNowMs();
Clock systemClock();

} // namespace timing
