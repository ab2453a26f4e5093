#pragma once

#include <QString>

// Addresses as users, API lists and recovery codes write them, brought to the
// one form the client stores and compares: a scheme (https when none was
// given), no run of trailing slashes, the expected path, one final "/".
namespace nodeaddress {

// A catalogue node: ends in "/api/provide/". Blank text gives "".
QString normalizeApi(const QString &text);
// An API-list document: ends in "/api_list/". Blank text gives "".
QString normalizeDirectory(const QString &text);

} // namespace nodeaddress
