#pragma once

#include <QString>

// Whether two catalogues' records name the same title. Catalogues write the
// same film differently: full-width letters and digits, spaces, punctuation
// between the words, a season written "第一季", "第1季", "S1" or not at all.
namespace title_match {

struct Title
{
    QString base;   // folded: half-width, lower case, no spaces or punctuation
    int season = 1; // a title without a season is its first
};

Title parse(const QString &name);
// The name to search other catalogues by: without its season, so that
// catalogues that write the season otherwise (or not at all) answer too.
QString searchKeyword(const QString &name);
// The same title and season; and the same year when both give one.
bool sameTitle(const QString &name, const QString &year, const QString &otherName, const QString &otherYear);

} // namespace title_match
