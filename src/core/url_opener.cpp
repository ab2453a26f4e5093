#include "core/url_opener.h"

#include "core/web_address.h"

#include <QDesktopServices>

UrlOpener::UrlOpener(QObject *parent)
    : QObject(parent)
    , _handler([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
}

bool UrlOpener::open(const QString &address)
{
    const auto url = web::parse(address);
    if (!url)
        return false;
    openUrl(*url);
    return true;
}

void UrlOpener::openUrl(const QUrl &url)
{
    if (_handler)
        _handler(url);
}
