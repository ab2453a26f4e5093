#pragma once

#include "core/errors.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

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

bool isWebAddress(const QUrl &url);
// The line as an absolute address, resolved against the playlist's own.
QUrl absoluteAddress(const QString &text, const QUrl &base);
// A key or initialisation section the client must not fetch for the player
// (skd:, file:, ...). Its segments cannot play without it, so the whole
// rewrite gives up rather than hand over a playlist that cannot play.
class UnplayableKeyError : public FormatError
{
public:
    using FormatError::FormatError;
};

// An #EXT-X-KEY or #EXT-X-MAP line with every URI made absolute. data: URIs
// stay as they are: they carry the key inline. Throws UnplayableKeyError for
// any other address that is not on the web.
QString rewriteKeyOrMap(const QString &line, const QUrl &base);

// The directory a media line lives in, as "scheme://host[:port]/dir" (default
// ports left out, scheme and host in lower case); just the path for a relative
// address, "" when there is no path.
QString mediaDirectory(const QString &line);

} // namespace hls
