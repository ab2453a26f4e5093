#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The one test for "an address on the web": it parses, its scheme is http or
// https, and it names a host. Everything the client opens, fetches from a
// configuration or shows to the player goes through it.
namespace web {

bool isWebUrl(const QUrl &url);
// The trimmed text as a web address, or nullopt. Read leniently, as a
// browser reads what it is given: catalogues write spaces, "|" and Chinese
// into their addresses unencoded. Hand on toString(QUrl::FullyEncoded).
std::optional<QUrl> parse(const QString &text);

} // namespace web
