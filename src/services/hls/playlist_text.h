#pragma once

#include "core/errors.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstddef>
#include <optional>

// Reading the text of HLS playlists: lines, tags and their attributes, and
// which lines are segments. Pure functions: nothing here touches the network
// or the disk, so the playlist service, the detector and the benchmarks share
// them. Keys and their IVs, addresses, and segment directories each have a
// file of their own beside this one.
namespace hls {

// "\r\n", "\n" and "\r" each end a line.
QStringList splitLines(const QString &text);
// The same lines, one after another, as views into the text, which must
// outlive them: most lines of a playlist are read once and never kept, and
// need neither a copy nor a list.
class Lines
{
public:
    explicit Lines(QStringView text) : _text(text), _returns(text.contains(u'\r')) {}

    class Iterator
    {
    public:
        QStringView operator*() const { return _lines->_text.mid(_start, _stop - _start); }
        Iterator &operator++()
        {
            const QStringView text = _lines->_text;
            if (_stop == text.size()) {
                _start = -1; // that was the last line
                return *this;
            }
            _start = _stop + 1;
            if (text[_stop] == u'\r' && _start < text.size() && text[_start] == u'\n')
                ++_start;
            _stop = _lines->breakFrom(_start);
            return *this;
        }
        bool operator==(const Iterator &other) const { return _start == other._start; }
        bool operator!=(const Iterator &other) const { return _start != other._start; }

    private:
        friend class Lines;
        Iterator(const Lines *lines, qsizetype start)
            : _lines(lines), _start(start), _stop(start < 0 ? -1 : lines->breakFrom(start))
        {
        }
        const Lines *_lines;
        qsizetype _start; // -1 past the last line
        qsizetype _stop;
    };

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, -1); }

private:
    qsizetype breakFrom(qsizetype from) const
    {
        // Without a '\r' anywhere, Qt's vectorised search finds each end.
        if (!_returns) {
            const qsizetype end = _text.indexOf(u'\n', from);
            return end < 0 ? _text.size() : end;
        }
        while (from < _text.size() && _text[from] != u'\n' && _text[from] != u'\r')
            ++from;
        return from;
    }
    QStringView _text;
    bool _returns; // whether any line ends in "\r"
};

// The text without white space around it. Asked several times for every
// line, which mostly has none: that is seen without a call into Qt.
inline QStringView trimmedView(QStringView text)
{
    if (text.isEmpty() || (!text.front().isSpace() && !text.back().isSpace()))
        return text;
    return text.trimmed();
}

namespace detail {
inline bool isAsciiLetter(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
inline bool isAsciiDigit(char16_t u)
{
    return u >= u'0' && u <= u'9';
}
inline char16_t asciiLower(char16_t u)
{
    return u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
}
// Qt's comparison in any letter case, which folds every character.
bool startsWithFolded(QStringView text, QLatin1String prefix);
// The same result for an ASCII prefix. Every line is held against several
// tags, and Qt folds the case of each character through its Unicode tables:
// ASCII text is compared here directly, anything else is left to Qt, which
// folds characters such as the Kelvin sign to ASCII letters.
inline bool startsWithCaseless(QStringView text, QLatin1String prefix)
{
    if (prefix.isEmpty())
        return startsWithFolded(text, prefix);
    if (text.size() < prefix.size())
        return false;
    const char16_t *chars = text.utf16();
    // Tags share their opening "#EXT": a mismatch mostly shows at the end.
    const qsizetype last = prefix.size() - 1;
    if (chars[last] < 0x80 && asciiLower(chars[last]) != asciiLower(char16_t(uchar(prefix.data()[last]))))
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (chars[i] >= 0x80)
            return startsWithFolded(text, prefix);
        if (asciiLower(chars[i]) != asciiLower(char16_t(uchar(prefix.data()[i]))))
            return false;
    }
    return true;
}
} // namespace detail

// The trimmed line opens with the tag, in any letter case. The tag is a
// literal, so its length is known where the comparison is compiled.
template<std::size_t N>
inline bool startsWithTag(QStringView line, const char (&tag)[N])
{
    return detail::startsWithCaseless(trimmedView(line), QLatin1String(tag, qsizetype(N - 1)));
}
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
// Which lines are media segments: only the address line that follows an
// #EXTINF (tags may come between them). Wrapped tag text, templates and
// nested playlist lines are not segments.
QList<bool> segmentLines(const QStringList &lines);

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

namespace detail {
// QStringView::toDouble() of a plain decimal, "digits[.digits]" with at most
// 15 digits and no zero leading other digits, worked out directly: the digits
// and the power of ten are exact in a double, so one division rounds as Qt's
// parser does. nullopt for any other text, which is left to Qt.
std::optional<double> plainDecimal(QStringView text);

} // namespace detail

} // namespace hls
