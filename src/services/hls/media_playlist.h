#pragma once

#include "services/hls/ad_detection.h"
#include "services/hls/playlist_text.h"
#include "services/hls/playlist_addresses.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <array>
#include <cstddef>
#include <optional>

// One media playlist made ready for the player, as far as that needs no
// network: every address absolute, segments the player must not read gone
// with their tags. The playlist service feeds it the lines it reads and
// inlines the nested playlists it names; the benchmarks time it directly.
namespace hls {

// Only the first variant of a master playlist is ever played, and it must be
// fetched: the first line after the first #EXT-X-STREAM-INF that is neither
// empty nor a tag, trimmed; "" when none follows. nullopt for a playlist
// that is not a master.
std::optional<QStringView> firstVariant(QStringView text);

// One stream of a master playlist, as its #EXT-X-STREAM-INF says.
struct Variant
{
    QString uri;           // the address line after the tag, trimmed, as written
    qint64 bandwidth = 0;  // bits per second; 0 when absent or unreadable
    int height = 0;        // from RESOLUTION ("1280x720"); 0 when absent or unreadable
};
// The variants in the order listed, the first kMaxVariants of them; a tag
// no address follows is left out. Empty for a playlist that is not a master.
inline constexpr int kMaxVariants = 20;
QList<Variant> variants(QStringView text);
// What a person picks them by, one per variant: "720P" from the height, else
// the bandwidth ("2.8M", "800K"), else "清晰度N"; two that would read alike
// are told apart by their bandwidth, then by their place.
QStringList variantLabels(const QList<Variant> &variants);
// The variant to play for a label chosen before: the one of that label,
// else the first.
int variantFor(const QStringList &labels, const QString &wanted);

class PlaylistFlattener
{
public:
    // expectedLines: how many lines are coming, to keep room for them.
    explicit PlaylistFlattener(const QUrl &base, qsizetype expectedLines = 0);

    // The next line as read. A line naming another playlist is not kept: its
    // address comes back for the caller to fetch and hand to inlineSegments().
    // Throws what rewriteUriAttributes() throws.
    std::optional<QUrl> add(QStringView raw);
    // The segments of the nested playlist add() returned last, as
    // segmentsForInlining() gives them; empty when it could not be read.
    // Throws RewriteAbandoned when the nested playlist's map would cover the
    // parent's segments after it.
    void inlineSegments(const QStringList &block);
    // The playlist's lines as kept. Ends the flattening.
    QStringList take();

private:
    QString tagText(QStringView line);
    void settleOwedState();
    void dropDanglingSegmentTags();

    AddressResolver _addresses;
    QStringList _kept;
    // Durations and discontinuities repeat word for word: the text of a
    // recent tag is shared rather than copied again.
    std::array<QString, 4> _recentTags;
    std::size_t _nextRecentTag = 0;
    // The parent's own keys and map, put back for what follows an inlined
    // playlist that brought its own: the player would otherwise apply the
    // nested ones to the parent's next segments.
    QMap<QString, QString> _keys; // by key format
    QString _map;
    bool _keysOwed = false;
    bool _mapOwed = false;
    quint64 _sequence = 0;
    bool _sequenceSeen = false;
    bool _inlinedBefore = false;
    bool _afterDuration = false;
};

// The whole cleaning of a media playlist that names no other playlist, as the
// playlist service does it: addresses made absolute against the base,
// inserted advertising removed, discontinuities tidied. nullopt for a master
// playlist or one that nests others, which only the service can fetch.
// Throws what rewriteUriAttributes() throws.
std::optional<QString> cleanMediaPlaylist(const QString &text, const QUrl &base,
                                          AdDetector detector = AdDetector::Runs);

} // namespace hls
