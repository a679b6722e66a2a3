#pragma once

#include "QSChartCache.h"
#include "QSGraphSeriesDataSource.h"

#include <functional>
#include <memory>

// A graph series' data source that reads its points from a chart cache (one cache may serve
// several series and screens), and tells its series when the cache changes.
class QSCacheBackedChartSeriesDataSource final
    : public QSGraphSeriesDataSource,
      public QSChartCacheObserver,
      public std::enable_shared_from_this<QSCacheBackedChartSeriesDataSource> {
public:
    QSCacheBackedChartSeriesDataSource() = default;
    ~QSCacheBackedChartSeriesDataSource() override;

    [[nodiscard]] const std::shared_ptr<QSChartCache>& chartCache() const { return _chartCache; }
    void setChartCache(std::shared_ptr<QSChartCache> cache);

    [[nodiscard]] std::vector<QSGraphSeriesDataBlock> blocksForDateRange(
        const BSDate& startDate, const BSDate& endDate, int64_t zoom, bool fetchMissing) override;
    [[nodiscard]] BSDateComponents pointIntervalComponentsForZoom(int64_t zoom) const override;
    void setDataDidChangeHandler(std::function<void()> handler) override { _handler = std::move(handler); }

    void chartCacheDidUpdateResults(QSChartCache& cache) override;

private:
    std::shared_ptr<QSChartCache> _chartCache;
    std::function<void()> _handler;
};
