#include "BSFormatterCache.h"
#include "BSICUSupport.h"
#include "BSLocale.h"
#include "BSNotificationCenter.h"
#include "BSTimeZone.h"

// The cache goes first, so observers that format in their callback already get fresh formatters.
void BSPostCurrentLocaleDidChange()
{
    BSFormatterCache::sharedCache().purgeLocaleDependent();
    BSNotificationCenter::defaultCenter().post(BSCurrentLocaleDidChangeNotification);
}

void BSPostSystemTimeZoneDidChange()
{
    BSFormatterCache::sharedCache().purgeTimeZoneDependent();
    BSNotificationCenter::defaultCenter().post(BSSystemTimeZoneDidChangeNotification);
}
