#pragma once

#include <QString>
#include <QStringList>

// Values fixed when the client is built (CMake cache variables).
namespace BuildConfig {

QStringList builtinApiLists();
QStringList builtinDownloadUrls();
QString defaultReleasePage();
QString appVersion();
QString buildNumber();

// Splits a ","-separated text into addresses: trimmed, non-empty, scheme http
// or https with a host, later duplicates dropped, order kept.
QStringList splitAddressList(const QString &text);

} // namespace BuildConfig
