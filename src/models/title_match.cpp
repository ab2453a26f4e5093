#include "models/title_match.h"

#include <QRegularExpression>

namespace title_match {

namespace {

int chineseNumber(const QString &text)
{
    static const QString digits = QStringLiteral("零一二三四五六七八九");
    // 十, 十二, 二十, 二十三; 两 as 二.
    int value = 0;
    int pending = 0;
    for (QChar c : text) {
        if (c == QChar(u'两'))
            c = QChar(u'二');
        if (c == QChar(u'十')) {
            value += (pending == 0 ? 1 : pending) * 10;
            pending = 0;
            continue;
        }
        const qsizetype d = digits.indexOf(c);
        if (d < 0)
            return 0;
        pending = int(d);
    }
    return value + pending;
}

int seasonNumber(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : chineseNumber(text);
}

// Full-width forms folded to their plain ones (the ideographic space to a
// space).
QString folded(const QString &name)
{
    return name.normalized(QString::NormalizationForm_KC).trimmed();
}

// The season written at the end, in the ways catalogues write it.
const QRegularExpression &seasonSuffix()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:第\\s*([0-9]{1,3}|[零一二三四五六七八九十两]{1,4})\\s*季"
                       "|season\\s*([0-9]{1,3})|(?<![a-z0-9])s([0-9]{1,2}))[\\s\\p{P}]*$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString withoutSpacesOrPunctuation(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace() && !c.isPunct() && !c.isSymbol())
            out += c;
    }
    return out;
}

bool validYear(const QString &year)
{
    static const QRegularExpression fourDigits(QStringLiteral("^[0-9]{4}$"));
    return fourDigits.match(year).hasMatch();
}

} // namespace

Title parse(const QString &name)
{
    QString text = folded(name).toLower();
    Title title;
    const QRegularExpressionMatch m = seasonSuffix().match(text);
    if (m.hasMatch()) {
        const QString number = !m.captured(1).isEmpty() ? m.captured(1)
                             : !m.captured(2).isEmpty() ? m.captured(2)
                                                        : m.captured(3);
        const int season = seasonNumber(number);
        // Only a title is left: "第一季" on its own is a name, not a season.
        const QString rest = withoutSpacesOrPunctuation(text.left(m.capturedStart()));
        if (season > 0 && !rest.isEmpty()) {
            title.season = season;
            text = text.left(m.capturedStart());
        }
    }
    title.base = withoutSpacesOrPunctuation(text);
    if (title.base.isEmpty())
        title.base = text; // a name of punctuation alone is compared as it is
    return title;
}

QString searchKeyword(const QString &name)
{
    const QString text = folded(name);
    const QRegularExpressionMatch m = seasonSuffix().match(text);
    if (!m.hasMatch())
        return text;
    const QString kept = text.left(m.capturedStart()).trimmed();
    return withoutSpacesOrPunctuation(kept).isEmpty() ? text : kept;
}

bool sameTitle(const QString &name, const QString &year, const QString &otherName, const QString &otherYear)
{
    const Title a = parse(name);
    const Title b = parse(otherName);
    if (a.base.isEmpty() || a.base != b.base || a.season != b.season)
        return false;
    const QString y1 = year.trimmed();
    const QString y2 = otherYear.trimmed();
    return !(validYear(y1) && validYear(y2) && y1 != y2);
}

} // namespace title_match
