#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>
#include <optional>

// The addresses of an HLS playlist made absolute: segment lines, and the URI
// attributes of tags.
namespace hls {

// http or https with a host: the only addresses a rewritten playlist may hand
// to the player, and the only ones the client fetches for it.
bool isWebAddress(const QUrl &url);
// The line as an absolute address, resolved against the playlist's own.
QUrl absoluteAddress(const QString &text, const QUrl &base);

namespace detail {
// How QUrl writes a web base's directory ("scheme://authority/dir/") and
// origin ("scheme://authority"); nullopt for any other base.
struct PlainBase
{
    QString directory;
    QString origin;
};
std::optional<PlainBase> plainBase(const QUrl &base);
// absoluteAddress() of a plain line, fully encoded, joined as text: a relative
// path, a path from the root or an http(s) address, each of letters, digits
// and the characters QUrl never encodes, without dot segments, query or
// fragment. nullopt when the line is anything else.
std::optional<QString> plainAbsoluteAddress(QStringView line, const PlainBase &base);
} // namespace detail

// absoluteAddress() for every address of one playlist, as the rewrite writes
// it out. A playlist holds thousands; the plain ones are joined as text to the
// base's directory or origin, found once, and only the rest are parsed.
class AddressResolver
{
public:
    explicit AddressResolver(const QUrl &base);

    struct Address
    {
        QString text;          // absoluteAddress(line, base), fully encoded
        bool web = false;      // isWebAddress() of it
        bool playlist = false; // isPlaylistAddress() of the text
    };
    Address resolve(QStringView line) const;
    const QUrl &base() const { return _base; }

private:
    QUrl _base;
    std::optional<detail::PlainBase> _plain;
};

// The tag line with every URI attribute, quoted or not, made absolute and
// quoted. Keys and maps may also carry their payload inline (data:), kept as
// it is. Throws UnplayableKeyError for a key or map address that is not on
// the web, and RewriteAbandoned for any other tag's, or for an attribute list
// whose quotes do not balance. Lines without a URI attribute come back as
// they are.
QString rewriteUriAttributes(const QString &line, const QUrl &base);

namespace detail {
// The characters and hosts QUrl writes back as they are written, which the
// quick joins and scans of plain addresses may take without a parse.
bool isPlainUrlChar(char16_t u);
bool isPlainHost(QStringView host);
} // namespace detail

} // namespace hls
