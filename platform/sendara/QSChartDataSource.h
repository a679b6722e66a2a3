#pragma once

#include "QSChartCache.h"
#include "QSDataUnit.h"
#include "QSHealthStore.h"
#include "QSPredicate.h"
#include "QSQuery.h"

#include <functional>
#include <memory>
#include <vector>

// What the health-UI framework's chart-cache data sources share: the data unit and store they
// read, the interval of a point at each zoom (the data unit's charting interval for the time
// scope of the same number), and the fetch operation that runs a block's store queries and
// completes with its points.
class QSChartDataSource : public QSChartCacheDataSource, public std::enable_shared_from_this<QSChartDataSource> {
public:
    ~QSChartDataSource() override = default;

    [[nodiscard]] const QSDataUnitRef& dataUnit() const { return _dataUnit; }
    [[nodiscard]] const std::shared_ptr<QSHealthStore>& healthStore() const { return _healthStore; }
    [[nodiscard]] BSDateComponents pointIntervalComponentsForZoom(int64_t zoom) const override;

    [[nodiscard]] std::shared_ptr<QSFetchOperation> fetchOperationForBlockPath(
        const QSGraphSeriesDataBlockPath& path, BlockCompletion completion) override;

protected:
    QSChartDataSource(QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore);

    using Report = std::function<void(QSGraphSeriesPointArrayRef points, const BSErrorRef& error)>;
    // The block's store queries (one per block, two for blood pressure), made with the fetch and
    // run when it starts; their handlers report the block's points to `report`, which ends the
    // fetch the first time it is called.
    [[nodiscard]] virtual std::vector<std::shared_ptr<QSQuery>> _queriesForBlock(
        const BSDate& startDate, const BSDate& endDate, int64_t zoom, Report report)
        = 0;
    // Samples that overlap [start, end) of the block.
    [[nodiscard]] static QSPredicateRef _predicateForBlock(const BSDate& startDate, const BSDate& endDate);
    // A point of an interval, drawn at its middle.
    [[nodiscard]] static QSGraphSeriesPoint _pointForInterval(const BSDate& startDate, const BSDate& endDate);

private:
    QSDataUnitRef _dataUnit;
    std::shared_ptr<QSHealthStore> _healthStore;
};
