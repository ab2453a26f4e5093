/*
 * Clears the image caches whose callbacks are set, then the advertisement cache, without
 * suspending on the way.
 */
#include "services/cache_maintenance_service.h"

#include "services/ads/ad_service.h"

QCoro::Task<> CacheMaintenanceService::clearNonCoreCaches(AdService &ads, ImageCaches images)
{
    if (images.clearMemory)
        images.clearMemory();
    if (images.clearDisk)
        images.clearDisk();
    ads.clearCache();
    co_return;
}
