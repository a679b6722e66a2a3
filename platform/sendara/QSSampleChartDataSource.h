#pragma once

#include "QSChartDataSource.h"
#include "QSSample.h"

#include <vector>

// The data sources that read a block's samples with one sample query and turn them into
// points: counts, time periods, horizontal periods, single lines, sleep, enumerated values.
class QSSampleChartDataSource : public QSChartDataSource {
public:
    [[nodiscard]] const QSSampleTypeRef& sampleType() const { return _sampleType; }
    void setSampleType(QSSampleTypeRef type) { _sampleType = std::move(type); }
    [[nodiscard]] const QSPredicateRef& queryPredicate() const { return _queryPredicate; }
    void setQueryPredicate(QSPredicateRef predicate) { _queryPredicate = std::move(predicate); }

    // The points of the block's samples (date order) at the zoom; runs on the store's queue.
    [[nodiscard]] virtual QSGraphSeriesPointArray _pointsFromSamples(const std::vector<QSSampleRef>& samples,
        const BSDate& startDate, const BSDate& endDate, int64_t zoom) const = 0;

protected:
    QSSampleChartDataSource(QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore);
    [[nodiscard]] std::vector<std::shared_ptr<QSQuery>> _queriesForBlock(
        const BSDate& startDate, const BSDate& endDate, int64_t zoom, Report report) override;
    // Where the block's query starts reading (sleep reads back to the noon before).
    [[nodiscard]] virtual BSDate _queryStartDateForBlockStart(const BSDate& startDate) const { return startDate; }

private:
    QSSampleTypeRef _sampleType;
    QSPredicateRef _queryPredicate;
};
