#pragma once

#include <QString>

// Asks the filtered list to show videos of one attribute value.
struct FilterRequest
{
    QString kind;  // "area", "class" or "year"
    QString value; // trimmed, non-empty

    // Trimmed copy, or an invalid request (isValid() false) when the kind is
    // none of the three words or the value is blank.
    FilterRequest normalized() const;
    bool isValid() const;
};
