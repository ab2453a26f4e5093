#include "models/source.h"

bool MutableSource::hasNode(const QString &url) const
{
    for (const ApiNode &node : nodes) {
        if (node.url == url)
            return true;
    }
    return false;
}
