/*
 * Hands web addresses and local folders to a replaceable handler, by default the desktop's; open()
 * and openFolder() vet their input, then both go through openUrl().
 */
#include "core/url_opener.h"

#include "core/web_address.h"

#include <QClipboard>
#include <QDir>
#include <QDesktopServices>
#include <QGuiApplication>

UrlOpener::UrlOpener(QObject *parent)
    : QObject(parent)
    , _handler([](const QUrl &url) { return QDesktopServices::openUrl(url); })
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

// True means the folder exists; a refusal by the handler shows only through notOpened.
bool UrlOpener::openFolder(const QString &path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return false;
    openUrl(QUrl::fromLocalFile(QDir(path).absolutePath()));
    return true;
}

void UrlOpener::openUrl(const QUrl &url)
{
    if (_handler && _handler(url))
        return;
    const QString address = url.toString(QUrl::FullyEncoded);
    // The clipboard needs a GUI application; without one only the signal goes out.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(address);
    emit notOpened(address);
}
