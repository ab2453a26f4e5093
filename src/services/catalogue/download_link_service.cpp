/*
 * Download pages come from one of two places: a web support address is turned into the "download"
 * host of its domain, and if that fails the built-in addresses are filtered and returned. The
 * functions keep no state.
 */
#include "services/catalogue/download_link_service.h"

#include "core/build_config.h"
#include "core/web_address.h"


std::optional<QUrl> DownloadLinkService::fromSupport(const QString &text)
{
    const QUrl support(text.trimmed(), QUrl::StrictMode);
    if (!web::isWebUrl(support))
        return std::nullopt;
    // Only the last two labels survive: a.b.test gives download.b.test. A host with a single label
    // has no domain to build on and yields nothing.
    const QStringList labels = support.host().toLower().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (labels.size() < 2)
        return std::nullopt;
    // Built from nothing, so the port, path and query of the support address are left behind.
    QUrl page;
    page.setScheme(support.scheme().toLower());
    page.setHost(QStringLiteral("download.") + labels.at(labels.size() - 2) + QLatin1Char('.') + labels.last());
    page.setPath(QStringLiteral("/"));
    return page;
}

QList<QUrl> DownloadLinkService::fallbackUrls(const QStringList &builtin)
{
    QList<QUrl> out;
    // Repeats are recognised by the parsed address's text; the first one keeps its place.
    QStringList seen;
    for (const QString &text : builtin) {
        const QUrl url(text, QUrl::StrictMode);
        if (!web::isWebUrl(url))
            continue;
        const QString form = url.toString();
        if (seen.contains(form))
            continue;
        seen << form;
        out << url;
    }
    return out;
}

QList<QUrl> DownloadLinkService::fallbackUrls()
{
    return fallbackUrls(BuildConfig::builtinDownloadUrls());
}

QList<QUrl> DownloadLinkService::resolve(const QString &freshSupport, const QStringList &builtin)
{
    if (const auto derived = fromSupport(freshSupport))
        return {*derived};
    return fallbackUrls(builtin);
}

QList<QUrl> DownloadLinkService::resolve(const QString &freshSupport)
{
    return resolve(freshSupport, BuildConfig::builtinDownloadUrls());
}
