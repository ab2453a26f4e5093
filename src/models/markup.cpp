/*
 * Turns text with HTML markup into plain text in a fixed order: script and style blocks go first,
 * line-breaking tags become line ends, remaining tags are dropped, and only then are character
 * references decoded. Decoding after the removal lets an escaped "&lt;" survive as a visible "<".
 */
#include "models/markup.h"

#include <QHash>
#include <QRegularExpression>

namespace markup {

namespace {

QString decodeReference(const QString &name)
{
    static const QHash<QString, QString> named{
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},  {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("middot"), QStringLiteral("·")}, {QStringLiteral("hellip"), QStringLiteral("…")},
        {QStringLiteral("mdash"), QStringLiteral("—")}, {QStringLiteral("ndash"), QStringLiteral("–")},
        {QStringLiteral("ldquo"), QStringLiteral("“")}, {QStringLiteral("rdquo"), QStringLiteral("”")},
    };
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
        // For "#x41" the digits start at index 2 and give 0x41, "A"; "#65" starts at 1 and gives
        // the same.
        const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
        // Only characters that can stand in text; anything else stays as written.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || (code < 0x20 && code != '\n'))
            return QLatin1Char('&') + name + QLatin1Char(';');
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    // Names match in any case, so "AMP" works; an unknown name is returned with its "&" and ";"
    // restored.
    const auto it = named.constFind(name.toLower());
    return it != named.constEnd() ? *it : QLatin1Char('&') + name + QLatin1Char(';');
}

} // namespace

QString toPlainText(const QString &text)
{
    if (!text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('&')))
        return text.trimmed();
    static const QRegularExpression breaks(QStringLiteral("<\\s*(?:br|/p|/div|/li|/h[1-6])\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The back-reference pairs an opening with its own closing name, and the lazy match stops at
    // the nearest one, so text between two scripts stays.
    static const QRegularExpression hidden(QStringLiteral("<\\s*(script|style)\\b[^>]*>.*?<\\s*/\\s*\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::DotMatchesEverythingOption);
    // A tag begins with a name (or "/", "!"): "3 < 5 and 7 > 6" is text.
    static const QRegularExpression tags(QStringLiteral("<[!/]?[a-zA-Z][^<>]*>"));
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});"));
    static const QRegularExpression blankLines(QStringLiteral("\\n[ \\t]*(?:\\n[ \\t]*)+"));

    // A synopsis shows a dozen lines; a huge one is not worth the patterns'
    // time on the UI thread.
    constexpr qsizetype kMaxInput = 20'000;
    QString s = text.left(kMaxInput);
    // Must precede the tag removal, which would strip the script tags and leave their code as
    // text.
    s.remove(hidden);
    // Also before the tag removal, which would take these tags without leaving a line end.
    s.replace(breaks, QStringLiteral("\n"));
    s.remove(tags);
    // Decoded in one pass, so that "&amp;lt;" reads "&lt;", not "<".
    QString out;
    out.reserve(s.size());
    qsizetype from = 0;
    for (auto it = reference.globalMatch(s); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the previous reference and this one; from sits just past the
        // last reference handled.
        out += QStringView(s).mid(from, m.capturedStart() - from);
        out += decodeReference(m.captured(1));
        from = m.capturedEnd();
    }
    out += QStringView(s).mid(from);
    // Runs of blank lines shrink to one, including those that decoded "&#10;" references made.
    out.replace(blankLines, QStringLiteral("\n\n"));
    return out.trimmed();
}

} // namespace markup
