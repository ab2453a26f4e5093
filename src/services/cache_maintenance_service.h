#pragma once

#include <functional>
#include <qcorotask.h>

class AdService;

// Empties the caches that can be rebuilt: decoded images in memory, posters on
// disk and the advertisement files. Preferences are never touched.
class CacheMaintenanceService
{
public:
    struct ImageCaches
    {
        std::function<void()> clearMemory;
        std::function<void()> clearDisk;
    };
    static QCoro::Task<> clearNonCoreCaches(AdService &ads, ImageCaches images);
};
