/*
 * Both normalisers share one routine and differ only in the path they require.
 */
#include "services/catalogue/node_address.h"

namespace nodeaddress {
namespace {

QString normalizeWithPath(const QString &text, const QString &path)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return {};
    if (!s.contains(QStringLiteral("://")))
        s.prepend(QStringLiteral("https://"));
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    if (!s.endsWith(path))
        s += path;
    return s + QLatin1Char('/');
}

} // namespace

QString normalizeApi(const QString &text)
{
    return normalizeWithPath(text, QStringLiteral("/api/provide"));
}

QString normalizeDirectory(const QString &text)
{
    return normalizeWithPath(text, QStringLiteral("/api_list"));
}

} // namespace nodeaddress
