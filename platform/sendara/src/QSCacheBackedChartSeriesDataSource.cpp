/*
 * Supplies a chart with data blocks taken from a cache it observes, and passes the cache's change
 * notices to a handler. Without a cache it returns no blocks and takes point intervals from the
 * zoom level's configuration.
 */
#include "QSCacheBackedChartSeriesDataSource.h"

#include "QSGraphZoomLevelConfiguration.h"

QSCacheBackedChartSeriesDataSource::~QSCacheBackedChartSeriesDataSource()
{
    if (_chartCache) {
        _chartCache->removeObserver(this);
    }
}

void QSCacheBackedChartSeriesDataSource::setChartCache(std::shared_ptr<QSChartCache> cache)
{
    if (_chartCache) {
        _chartCache->removeObserver(this);
    }
    _chartCache = std::move(cache);
    if (_chartCache) {
        // shared_from_this needs an owning shared_ptr, so a cache cannot be set from a
        // constructor.
        _chartCache->addObserver(shared_from_this());
    }
}

std::vector<QSGraphSeriesDataBlock> QSCacheBackedChartSeriesDataSource::blocksForDateRange(
    const BSDate& startDate, const BSDate& endDate, int64_t zoom, bool fetchMissing)
{
    std::vector<QSGraphSeriesDataBlock> blocks;
    if (!_chartCache) {
        return blocks;
    }
    for (const auto& path : QSGraphSeriesDataBlockPathsFromDate(startDate, endDate, zoom)) {
        // A path without points is left out, so the result may have gaps; path.index tells which
        // block each entry is.
        if (auto points = _chartCache->cachedResultsForBlockPath(path, fetchMissing)) {
            blocks.push_back({path.index, std::move(points)});
        }
    }
    return blocks;
}

BSDateComponents QSCacheBackedChartSeriesDataSource::pointIntervalComponentsForZoom(int64_t zoom) const
{
    if (_chartCache) {
        return _chartCache->pointIntervalComponentsForZoom(zoom);
    }
    return QSGraphZoomLevelConfiguration::configurationForZoomLevel(zoom).pointIntervalComponents();
}

void QSCacheBackedChartSeriesDataSource::chartCacheDidUpdateResults(QSChartCache&)
{
    if (_handler) {
        _handler();
    }
}
