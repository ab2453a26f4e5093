#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Keys and their IVs in HLS playlists, and what a nested playlist gives its
// parent when it is inlined.
namespace hls {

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

} // namespace hls
