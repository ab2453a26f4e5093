#pragma once

#include "core/errors.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <optional>

// Reading and rewriting the text of HLS playlists. Pure functions: nothing here
// touches the network or the disk, so the playlist service and the benchmarks
// share them.
namespace hls {

// "\r\n", "\n" and "\r" each end a line.
QStringList splitLines(const QString &text);

// The trimmed line opens with the tag, in any letter case.
bool startsWithTag(const QString &line, const char *tag);
// A tag that belongs to the segment after it (duration, key, map, gap, ...).
bool isSegmentTag(const QString &line);
// Exactly #EXT-X-DISCONTINUITY: not #EXT-X-DISCONTINUITY-SEQUENCE, which
// belongs to the playlist, not to a segment.
bool isDiscontinuity(const QString &line);
// An address of a media segment: not a tag, not a nested playlist.
bool isMediaLine(const QString &line);
// An address whose path ends in ".m3u8".
bool isPlaylistAddress(const QString &text);
// The text opens with #EXTM3U after any white space.
bool looksLikePlaylist(const QString &text);

// The attribute list of a tag line: what follows its first ':'.
QStringView attributesOf(const QString &tagLine);
// One attribute's value, unquoted; "" when absent.
QString attribute(const QString &tagLine, const char *name);
// Keys of different formats apply side by side; each lasts until the next
// key of its own format.
QString keyFormat(const QString &keyLine);
bool isNoEncryption(const QString &keyLine);
// A key without an IV: the player derives it from the segment's media
// sequence number, which moves when segments before it go or come.
bool ivFromSequence(const QString &keyLine);
QString withSequenceIv(const QString &keyLine, quint64 sequence);
std::optional<quint64> parseMediaSequence(const QString &line);

// A nested media playlist reduced to what may be inlined into its parent:
// its segments and their tags, without the header, the end marker or
// anything else that belongs to a whole playlist. Segments under a key
// without an IV get the IV their own sequence number gave them, written out.
QStringList segmentsForInlining(const QStringList &lines);

// http or https with a host: the only addresses a rewritten playlist may hand
// to the player, and the only ones the client fetches for it.
bool isWebAddress(const QUrl &url);
// The line as an absolute address, resolved against the playlist's own.
QUrl absoluteAddress(const QString &text, const QUrl &base);

// The rewrite cannot produce a playlist that plays as the original would, or
// was made to work past its limits: the player gets the original address.
class RewriteAbandoned : public FormatError
{
public:
    using FormatError::FormatError;
};

// A key or initialisation section the client must not fetch for the player
// (skd:, file:, ...). Its segments cannot play without it, so the whole
// rewrite gives up rather than hand over a playlist that cannot play.
class UnplayableKeyError : public RewriteAbandoned
{
public:
    using RewriteAbandoned::RewriteAbandoned;
};

// The tag line with every URI attribute, quoted or not, made absolute and
// quoted. Keys and maps may also carry their payload inline (data:), kept as
// it is. Throws UnplayableKeyError for a key or map address that is not on
// the web, and RewriteAbandoned for any other tag's, or for an attribute list
// whose quotes do not balance. Lines without a URI attribute come back as
// they are.
QString rewriteUriAttributes(const QString &line, const QUrl &base);

// Which lines are media segments: only the address line that follows an
// #EXTINF (tags may come between them). Wrapped tag text, templates and
// nested playlist lines are not segments.
QList<bool> segmentLines(const QStringList &lines);

// An advertising marker: #EXT-X-CUE-OUT, #EXT-X-CUE-IN (and -CONT), or a
// date range that carries a SCTE-35 signal.
bool isAdvertisingMarker(const QString &line);

// The directory a media line lives in, as "scheme://host[:port]/dir" (default
// ports left out, scheme and host in lower case); just the path for a relative
// address, "" when there is no path.
QString mediaDirectory(const QString &line);

namespace detail {
// The two ways mediaDirectory() reads an address, exposed so that they can be
// checked against each other: the quick scan of plain addresses (nullopt when
// it declines) and the full parse.
std::optional<QString> plainMediaDirectory(QStringView line);
QString parsedMediaDirectory(const QString &line);
} // namespace detail

} // namespace hls
