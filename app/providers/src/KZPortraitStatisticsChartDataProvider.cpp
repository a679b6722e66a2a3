/*
 * Fetches statistics for a quantity over the chart's period and turns them into points and an
 * average. When the scope calls for daily averages, the query asks for one-day statistics and the
 * coarser chart intervals are made from them later, when points are generated. The stored value
 * therefore holds the statistics as fetched, and conversion to the preferred unit waits until
 * points or averages are built. An absent result and an empty one are kept apart throughout: the
 * first means no data to draw from, the second an empty chart.
 */
#include "KZPortraitStatisticsChartDataProvider.h"

#include "KZChartPointDictionary.h"
#include "KZChartPointNumeric.h"
#include "KZControllerManager.h"
#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "QSDataUnitChartingRules.h"
#include "QSDateCache.h"
#include "QSStatisticsCollectionQuery.h"
#include "QSUnitController.h"
#include "_QSQueryUtilities.h"

// Gives nullopt when the quantity or the preferred unit is missing or when the two don't fit. The
// compatibility test comes before the conversion, which needs a matching unit. The data unit then
// adjusts the number for display.
std::optional<double> KZChartValueForQuantity(
    const std::optional<QSQuantity>& quantity, const QSDataUnitRef& dataUnit, const QSUnitController& unitController)
{
    if (!quantity) return std::nullopt;
    const auto unit = unitController.unitForDataUnit(dataUnit);
    if (!unit || !quantity->isCompatibleWithUnit(*unit)) return std::nullopt;
    return dataUnit->adjustedValueForDaemonValue(quantity->doubleValueForUnit(*unit));
}

std::shared_ptr<QSFetchOperation> KZPortraitStatisticsChartDataProvider::fetchOperationWithCompletion(
    FetchCompletion completion)
{
    return KZHealthQueryFetchOperation(
        controllerManager(), std::move(completion), [this](const KZFetchResultReport& report) {
            auto query = _queryWithCompletion(
                [report](const std::optional<std::vector<QSStatistics>>& statistics, const BSErrorRef& error) {
                    // Absent statistics become an empty value, while an empty vector is stored as
                    // a real result with nothing in it.
                    report(statistics ? std::any(*statistics) : std::any(), error);
                });
            // Without a query the completion has already been called while trying to build one, so
            // an empty list is enough here.
            return query ? std::vector<std::shared_ptr<QSQuery>>{query} : std::vector<std::shared_ptr<QSQuery>>{};
        });
}

// Both the query and the later point generation ask this. The two must agree, because a daily
// query leaves day statistics that still have to be grouped.
bool KZPortraitStatisticsChartDataProvider::_shouldUseDailyAverageForTimeScope(int64_t timeScope) const
{
    const auto& unit = KZPortraitDataProvider::dataUnit();
    return _QSQueryUtilities::shouldUseDailyAverageWithDateComponents(
        unit->chartingRules()->intervalComponentsForTimeScope(timeScope), unit->sampleType());
}

// Gives a range only when both bounds exist, so callers can dereference them without a further
// check.
std::optional<QSValueRange<BSDate>> KZPortraitStatisticsChartDataProvider::_period() const
{
    auto manager = controllerManager();
    if (!manager) return std::nullopt;
    auto range = KZDateRangeForTimeScope(*manager->dateCache(), timeScope(),
        KZPortraitDataProvider::dataUnit()->chartingRules()->shouldStartDayAtNoon());
    if (!range.minValue() || !range.maxValue()) return std::nullopt;
    return range;
}

std::shared_ptr<QSQuery> KZPortraitStatisticsChartDataProvider::_queryWithCompletion(StatisticsCompletion completion)
{
    const auto period = _period();
    if (!period) {
        // A scope without a period (the hour) has no statistics of its own.
        completion(std::vector<QSStatistics>(), nullptr);
        return nullptr;
    }
    // A daily average needs the separate days, so the query uses one-day steps even if the chart
    // shows longer intervals. Otherwise the query uses the chart's own interval.
    const BSDateComponents interval = _shouldUseDailyAverageForTimeScope(timeScope())
        ? qs_oneDay()
        : KZPortraitDataProvider::dataUnit()->chartingRules()->intervalComponentsForTimeScope(timeScope());
    return _queryWithStartDate(*period->minValue(), *period->maxValue(), interval, std::move(completion));
}

std::shared_ptr<QSQuery> KZPortraitStatisticsChartDataProvider::_queryWithStartDate(const BSDate& startDate,
    const BSDate& endDate, const BSDateComponents& statisticsInterval, StatisticsCompletion completion)
{
    auto quantityType
        = std::dynamic_pointer_cast<const QSQuantityType>(KZPortraitDataProvider::dataUnit()->sampleType());
    // Statistics can only be queried for quantity types. For other types the completion gets no
    // statistics and no error, and no query is made.
    if (!quantityType) {
        completion(std::nullopt, nullptr);
        return nullptr;
    }
    // The start date is both the lower bound of the samples and the anchor of the intervals, so
    // the statistics line up with the start of the chart.
    auto query = std::make_shared<QSStatisticsCollectionQuery>(quantityType,
        QSQuery::predicateForSamplesWithStartDate(startDate, endDate, 0), _statisticsOptions, startDate,
        statisticsInterval);
    query->setInitialResultsHandler(
        [startDate, endDate, completion = std::move(completion)](const std::shared_ptr<QSStatisticsCollectionQuery>&,
            const std::optional<QSStatisticsCollection>& collection, const BSErrorRef& error) {
            completion(_statisticsByRejectingOutlyingStatisticsFromCollection(collection, startDate, endDate), error);
        });
    return query;
}

std::optional<std::vector<QSStatistics>>
KZPortraitStatisticsChartDataProvider::_statisticsByRejectingOutlyingStatisticsFromCollection(
    const std::optional<QSStatisticsCollection>& collection, const BSDate& startDate, const BSDate& endDate)
{
    // A missing collection stays missing and isn't turned into an empty list.
    if (!collection) return std::nullopt;
    std::vector<QSStatistics> inside;
    for (const auto& statistics : collection->statistics()) {
        // Keeps statistics that lie wholly within the period, bounds included. For 1 to 8 March,
        // the day from 7 to 8 March stays, while an interval from 6 to 13 March is dropped because
        // it runs past the end.
        if (statistics.startDate() >= startDate && statistics.endDate() <= endDate) inside.push_back(statistics);
    }
    return inside;
}

// Groups day statistics into chart intervals and replaces each group with one statistic holding
// its average sum. The average is in the preferred unit but not yet adjusted for display, since
// `KZChartValueForQuantity` does that when the point is made; adjusting here would apply it twice.
std::vector<QSStatistics> KZPortraitStatisticsChartDataProvider::_averageByInterval(
    const BSDateComponents& interval, const BSDate& startDate, const std::vector<QSStatistics>& statistics) const
{
    auto manager = controllerManager();
    const auto& unit = KZPortraitDataProvider::dataUnit();
    const auto preferred = manager ? manager->unitController()->unitForDataUnit(unit) : std::nullopt;
    // A preferred unit can only come from a live manager, so the manager is used below without
    // another check.
    if (!preferred) return {};
    auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(unit->sampleType());
    const QSUnit preferredUnit = *preferred;
    return _QSQueryUtilities::arrayByCoalescingObjects<QSStatistics, QSStatistics>(
        statistics, startDate, interval, manager->dateCache()->calendar(),
        [&](const std::vector<QSStatistics>& group, BSDate intervalStart,
            BSDate intervalEnd) -> std::optional<QSStatistics> {
            const auto average = _QSQueryUtilities::averageSumFromStatistics(group, preferredUnit);
            // A group without an average is left out instead of appearing as zero.
            if (!average) return std::nullopt;
            return QSStatistics(quantityType, intervalStart, intervalEnd, QSQuantity(preferredUnit, *average));
        },
        [](const QSStatistics& object) { return object.startDate(); });
}

const std::vector<QSStatistics>* KZPortraitStatisticsChartDataProvider::_storedStatistics()
{
    return std::any_cast<std::vector<QSStatistics>>(&value());
}

std::optional<std::vector<QSStatistics>> KZPortraitStatisticsChartDataProvider::_generateStatisticsFromValue()
{
    const auto* stored = _storedStatistics();
    if (!stored) return std::nullopt;
    // The stored statistics already have the chart's interval in this case and are used as they
    // are.
    if (!_shouldUseDailyAverageForTimeScope(timeScope())) return *stored;
    const auto period = _period();
    if (!period) return *stored;
    return _averageByInterval(
        KZPortraitDataProvider::dataUnit()->chartingRules()->intervalComponentsForTimeScope(timeScope()),
        *period->minValue(), *stored);
}

// Nothing is cached here: the statistics are grouped and converted again on each call, so a
// changed unit preference takes effect without a new fetch.
std::optional<KZChartPointArrays> KZPortraitStatisticsChartDataProvider::generateChartPoints()
{
    auto points = _chartPointsFromStatistics(_generateStatisticsFromValue());
    if (!points) return std::nullopt;
    return KZChartPointArrays{std::move(*points)};
}

std::optional<KZChartPointArray> KZPortraitStatisticsChartDataProvider::_chartPointsFromStatistics(
    const std::optional<std::vector<QSStatistics>>& statistics)
{
    if (!statistics) return std::nullopt;
    auto make = _chartPointCreationBlock();
    KZChartPointArray points;
    // With no way to make points the series is empty, but it still counts as loaded.
    if (!make) return points;
    points.reserve(statistics->size());
    for (const auto& object : *statistics) points.push_back(make(object));
    return points;
}

// Chooses how one statistic becomes a point. The returned function holds its own references to the
// unit controller and the data unit, so it doesn't need this provider once it is made. The result
// is null when the manager is gone.
std::function<KZChartPointRef(const QSStatistics&)> KZPortraitStatisticsChartDataProvider::_chartPointCreationBlock()
{
    auto manager = controllerManager();
    if (!manager) return nullptr;
    std::shared_ptr<const QSUnitController> unitController = manager->unitController();
    QSDataUnitRef unit = KZPortraitDataProvider::dataUnit();
    switch (_chartStyle) {
    case KZChartStyleMinMax:
        return [unitController, unit](const QSStatistics& statistics) -> KZChartPointRef {
            BSValueDictionary y;
            // A bound that can't be converted leaves its key out, so the chart can tell a missing
            // bound from a value of zero.
            if (auto minimum = KZChartValueForQuantity(statistics.minimumQuantity(), unit, *unitController))
                y.set("min", BSValue(*minimum));
            if (auto maximum = KZChartValueForQuantity(statistics.maximumQuantity(), unit, *unitController))
                y.set("max", BSValue(*maximum));
            return KZChartPointDictionary::chartPointWithXValue(
                QSDateMidpoint(statistics.startDate(), statistics.endDate()), std::move(y));
        };
    case KZChartStyleLine:
    case KZChartStyleScatter:
    case KZChartStyleBar:
    case KZChartStyleHorizontalTimePeriod:
    case KZChartStyleStacked:
    case KZChartStyleHorizontalLine:
    case KZChartStyleDailySleep:
        // The average is preferred and the sum is the fallback, so one function serves both kinds
        // of statistics. If neither can be converted the point is still made, with a date but no
        // value.
        return [unitController, unit](const QSStatistics& statistics) -> KZChartPointRef {
            const auto& quantity
                = statistics.averageQuantity() ? statistics.averageQuantity() : statistics.sumQuantity();
            return KZChartPointNumeric::chartPointWithXValue(
                QSDateMidpoint(statistics.startDate(), statistics.endDate()),
                KZChartValueForQuantity(quantity, unit, *unitController));
        };
    }
    // No point maker for an unknown style: the chart is empty.
    return nullptr;
}

// Quantities that don't add up over time are averaged by the base class. Cumulative ones are
// averaged from the stored sums, before any grouping, so with a daily query the result is an
// average per day and not per chart interval.
std::optional<double> KZPortraitStatisticsChartDataProvider::generateAverageValue()
{
    const auto* stored = _storedStatistics();
    if (!stored || stored->empty()) return std::nullopt;
    const auto& unit = KZPortraitDataProvider::dataUnit();
    auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(unit->sampleType());
    if (quantityType && quantityType->aggregationStyle() != QSQuantityAggregationStyleCumulative) {
        return KZPortraitChartDataProvider::generateAverageValue();
    }
    auto manager = controllerManager();
    const auto preferred = manager ? manager->unitController()->unitForDataUnit(unit) : std::nullopt;
    if (!preferred) return std::nullopt;
    const auto average = _QSQueryUtilities::averageSumFromStatistics(*stored, *preferred);
    if (!average) return std::nullopt;
    // The sums were averaged in the preferred unit without adjustment, so it is applied once here.
    return unit->adjustedValueForDaemonValue(*average);
}

std::optional<std::string> KZPortraitStatisticsChartDataProvider::averageSecondaryValueFormatString()
{
    auto quantityType
        = std::dynamic_pointer_cast<const QSQuantityType>(KZPortraitDataProvider::dataUnit()->sampleType());
    // A type that isn't a quantity counts as not cumulative and gets the plain average label.
    const bool cumulative = quantityType && quantityType->aggregationStyle() == QSQuantityAggregationStyleCumulative;
    return KZLocalizedString(cumulative ? "DAILY_AVERAGE %@" : "AVERAGE %@");
}
