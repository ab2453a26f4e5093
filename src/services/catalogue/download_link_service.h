#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <optional>

// Where users download the client: a page derived from the service's support
// address when it has one, else the built-in pages.
class DownloadLinkService
{
public:
    static QList<QUrl> resolve(const QString &freshSupport = {});
    static QList<QUrl> resolve(const QString &freshSupport, const QStringList &builtin);
    static QList<QUrl> fallbackUrls();
    static QList<QUrl> fallbackUrls(const QStringList &builtin);
    static std::optional<QUrl> fromSupport(const QString &text);
};
