#include "core/web_address.h"

namespace web {

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

std::optional<QUrl> parse(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!isWebUrl(url))
        return std::nullopt;
    return url;
}

} // namespace web
