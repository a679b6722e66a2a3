/*
 * Turns a block path into a fetch operation whose queries come from the subclass's
 * _queriesForBlock. The subclass answers through a Report, which completes the operation; the
 * operation's handler then unpacks the points and passes them to the caller's completion.
 */
#include "QSChartDataSource.h"

#include "QSDataUnitChartingRules.h"
#include "QSFetchOperation.h"

#include <mutex>

QSChartDataSource::QSChartDataSource(QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore)
    : _dataUnit(std::move(dataUnit))
    , _healthStore(std::move(healthStore))
{
}

BSDateComponents QSChartDataSource::pointIntervalComponentsForZoom(int64_t zoom) const
{
    // Without charting rules each point covers one day, whatever the zoom.
    if (_dataUnit && _dataUnit->chartingRules()) {
        return _dataUnit->chartingRules()->intervalComponentsForTimeScope(zoom);
    }
    BSDateComponents oneDay;
    oneDay.setDay(1);
    return oneDay;
}

QSPredicateRef QSChartDataSource::_predicateForBlock(const BSDate& startDate, const BSDate& endDate)
{
    return QSQuery::predicateForSamplesWithStartDate(startDate, endDate, QSQueryOptionNone);
}

QSGraphSeriesPoint QSChartDataSource::_pointForInterval(const BSDate& startDate, const BSDate& endDate)
{
    QSGraphSeriesPoint point;
    point.startDate = startDate;
    point.endDate = endDate;
    // The point sits in the middle of its interval: one that lasts 24 hours is drawn 12 hours
    // after its start.
    point.xValue = startDate + (endDate - startDate) / 2;
    return point;
}

std::shared_ptr<QSFetchOperation> QSChartDataSource::fetchOperationForBlockPath(
    const QSGraphSeriesDataBlockPath& path, BlockCompletion completion)
{
    const BSDate start = QSGraphSeriesDataBlockPathStartDate(path);
    const BSDate end = QSGraphSeriesDataBlockPathEndDate(path);
    auto operation = std::make_shared<QSHealthQueryFetchOperation>(_healthStore,
        [completion = std::move(completion)](
            const std::shared_ptr<QSFetchOperation>&, const std::any& result, const BSErrorRef& error) {
            QSGraphSeriesPointArrayRef points;
            // The pointer form of any_cast gives null for another type instead of throwing, so
            // points then stays null.
            if (const auto* delivered = std::any_cast<QSGraphSeriesPointArrayRef>(&result)) {
                points = *delivered;
            }
            completion(std::move(points), error);
        });
    // The queries handed to the operation carry this report, so a strong pointer here could make
    // the operation keep itself alive.
    const std::weak_ptr<QSHealthQueryFetchOperation> weakOperation = operation;
    Report report = [weakOperation](QSGraphSeriesPointArrayRef points, const BSErrorRef& error) {
        if (auto strong = weakOperation.lock()) {
            strong->completedWithResults(std::move(points), error);
        }
    };
    operation->setQueries(_queriesForBlock(start, end, path.zoom, std::move(report)));
    return operation;
}
