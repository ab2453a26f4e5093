/*
 * Trims a filter request and tests it; kinds match case-sensitively, so " area " passes and "Area"
 * does not.
 */
#include "models/filter_request.h"

FilterRequest FilterRequest::normalized() const
{
    return FilterRequest{kind.trimmed(), value.trimmed()};
}

bool FilterRequest::isValid() const
{
    const QString k = kind.trimmed();
    return !value.trimmed().isEmpty()
        && (k == QLatin1String("area") || k == QLatin1String("class") || k == QLatin1String("year"));
}
