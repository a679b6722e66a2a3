// The chart-cache data sources: statistics per interval for quantity types and blood pressure,
// and the sample-based ones.
#include "QSBloodPressureDataSource.h"
#include "QSCategorySample.h"
#include "QSDailySleepSeriesDataSource.h"
#include "QSEnumeratedValueDataSource.h"
#include "QSHorizontalSingleLineDataSource.h"
#include "QSHorizontalTimePeriodDataSource.h"
#include "QSQuantityTypeDataSource.h"
#include "QSSampleQuery.h"
#include "QSSampleTypeCountDataSource.h"
#include "QSStatisticsCollectionQuery.h"
#include "QSTimePeriodSeriesDataSource.h"
#include "QSUnitController.h"
#include "QSWorkout.h"
#include "_QSQueryUtilities.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace {

// Keeps the statistics whose start lies in the block, with the start included and the end
// excluded. Two neighbouring blocks therefore never both draw the interval that begins on their
// common edge: for a block from Monday 00:00 to Tuesday 00:00, the hour at Monday 23:00 stays and
// the one at Tuesday 00:00 goes to the next block. A missing collection gives an empty list.
std::vector<QSStatistics> statisticsWithin(
    const std::optional<QSStatisticsCollection>& collection, const BSDate& start, const BSDate& end)
{
    std::vector<QSStatistics> within;
    if (!collection) {
        return within;
    }
    for (const auto& statistics : collection->statistics()) {
        if (statistics.startDate() >= start && statistics.startDate() < end) {
            within.push_back(statistics);
        }
    }
    return within;
}

// The array becomes const here, so it can be passed on by pointer without copying the points.
QSGraphSeriesPointArrayRef share(QSGraphSeriesPointArray points)
{
    return std::make_shared<const QSGraphSeriesPointArray>(std::move(points));
}

} // namespace

// MARK: - Quantity types

QSQuantityTypeDataSource::QSQuantityTypeDataSource(std::shared_ptr<QSUnitController> unitController, uint64_t options,
    QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore)
    : QSChartDataSource(std::move(dataUnit), std::move(healthStore))
    , _unitController(std::move(unitController))
    , _options(options)
{
}

// Builds the point in the form the options ask for, testing the sum first, then the range, then
// falling back to the average. An interval without the needed quantity gives no point, so the
// chart shows a gap there and not a zero.
std::optional<QSGraphSeriesPoint> QSQuantityTypeDataSource::_pointForStatistics(
    const QSStatistics& statistics, const QSUnit& unit) const
{
    QSGraphSeriesPoint point = _pointForInterval(statistics.startDate(), statistics.endDate());
    if (_options & QSStatisticsOptionCumulativeSum) {
        if (!statistics.sumQuantity()) {
            return std::nullopt;
        }
        point.value = statistics.sumQuantity()->doubleValueForUnit(unit);
    } else if (_options & (QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax)) {
        // Either of the two options selects the range form, and both ends must be present.
        if (!statistics.minimumQuantity() || !statistics.maximumQuantity()) {
            return std::nullopt;
        }
        point.minValue = statistics.minimumQuantity()->doubleValueForUnit(unit);
        point.maxValue = statistics.maximumQuantity()->doubleValueForUnit(unit);
        // The value is the middle of the range: a minimum of 60 and a maximum of 100 give 80.
        point.value = (*point.minValue + *point.maxValue) / 2;
    } else {
        if (!statistics.averageQuantity()) {
            return std::nullopt;
        }
        point.value = statistics.averageQuantity()->doubleValueForUnit(unit);
    }
    if (_userInfoCreationBlock) {
        point.userInfo = _userInfoCreationBlock(statistics);
    }
    return point;
}

// Asks for one statistics collection whose intervals are counted from the block's start, so the
// first interval begins exactly on the block edge.
std::vector<std::shared_ptr<QSQuery>> QSQuantityTypeDataSource::_queriesForBlock(
    const BSDate& startDate, const BSDate& endDate, int64_t zoom, Report report)
{
    const auto type = std::dynamic_pointer_cast<const QSQuantityType>(dataUnit()->objectType());
    // An object type that is not a quantity still has to be answered, or the block would stay
    // pending in the cache. It gets an empty array and no query.
    if (!type) {
        report(share({}), nullptr);
        return {};
    }
    // The unit is taken now, on the main queue, where the unit controller lives.
    const QSUnit unit = (_unitController ? _unitController->unitForDataUnit(dataUnit()) : std::nullopt)
                            .value_or(type->canonicalUnit());
    auto query = std::make_shared<QSStatisticsCollectionQuery>(
        type, _predicateForBlock(startDate, endDate), _options, startDate, pointIntervalComponentsForZoom(zoom));
    // The handler calls methods through this, so keepAlive holds the data source for as long as
    // the handler exists.
    query->setInitialResultsHandler(
        [this, keepAlive = shared_from_this(), unit, startDate, endDate, report](
            const std::shared_ptr<QSStatisticsCollectionQuery>&,
            const std::optional<QSStatisticsCollection>& collection, const BSErrorRef& error) {
            // An error is reported with null points, which makes the cache store nothing, so a
            // later request can try again.
            if (error) {
                report(nullptr, error);
                return;
            }
            QSGraphSeriesPointArray points;
            for (const auto& statistics : statisticsWithin(collection, startDate, endDate)) {
                if (auto point = _pointForStatistics(statistics, unit)) {
                    points.push_back(std::move(*point));
                }
            }
            report(share(std::move(points)), nullptr);
        });
    return {query};
}

// MARK: - Blood pressure

QSBloodPressureDataSource::QSBloodPressureDataSource(QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore)
    : QSChartDataSource(std::move(dataUnit), std::move(healthStore))
{
}

// Runs one query for systolic and one for diastolic readings and merges them into a single report.
// Each handler stores its collection in the shared state, and whichever answers second builds the
// points.
std::vector<std::shared_ptr<QSQuery>> QSBloodPressureDataSource::_queriesForBlock(
    const BSDate& startDate, const BSDate& endDate, int64_t zoom, Report report)
{
    // The mutex guards the other fields while the handlers write them. After the second answer
    // nothing writes any more, so finish reads them without the lock. The count relies on each
    // handler being called once.
    struct Shared {
        std::mutex mutex;
        int answered = 0;
        BSErrorRef error;
        std::optional<QSStatisticsCollection> systolic;
        std::optional<QSStatisticsCollection> diastolic;
    };
    auto shared = std::make_shared<Shared>();
    const QSUnit mmHg = QSUnit::unitFromString("mmHg");
    const auto finish = [this, keepAlive = shared_from_this(), shared, mmHg, startDate, endDate, report] {
        // One failed query fails the whole block, even if the other succeeded; a half-filled block
        // would otherwise be cached as complete.
        if (shared->error) {
            report(nullptr, shared->error);
            return;
        }
        // One point per interval that holds either kind of reading.
        std::map<BSDate, std::pair<std::optional<QSStatistics>, std::optional<QSStatistics>>> byInterval;
        // Systolic and diastolic statistics of one interval meet under the same key, and the
        // ordered map yields the points by date.
        for (const auto& statistics : statisticsWithin(shared->systolic, startDate, endDate)) {
            byInterval[statistics.startDate()].first = statistics;
        }
        for (const auto& statistics : statisticsWithin(shared->diastolic, startDate, endDate)) {
            byInterval[statistics.startDate()].second = statistics;
        }
        QSGraphSeriesPointArray points;
        for (const auto& [start, pair] : byInterval) {
            const auto& [systolic, diastolic] = pair;
            // An entry exists only because one of the two loops filled it, so diastolic is present
            // whenever systolic is not.
            const QSStatistics& any = systolic ? *systolic : *diastolic;
            QSGraphSeriesPoint point = _pointForInterval(start, any.endDate());
            // The systolic range goes to the primary fields and the diastolic range to the
            // secondary ones. Each is filled only when both of its ends exist, so a point may
            // carry just one of them.
            if (systolic && systolic->minimumQuantity() && systolic->maximumQuantity()) {
                point.minValue = systolic->minimumQuantity()->doubleValueForUnit(mmHg);
                point.maxValue = systolic->maximumQuantity()->doubleValueForUnit(mmHg);
            }
            if (diastolic && diastolic->minimumQuantity() && diastolic->maximumQuantity()) {
                point.secondaryMinValue = diastolic->minimumQuantity()->doubleValueForUnit(mmHg);
                point.secondaryMaxValue = diastolic->maximumQuantity()->doubleValueForUnit(mmHg);
            }
            // Intervals without a complete range of either kind are left out and show as a gap.
            if (!point.minValue && !point.secondaryMinValue) {
                continue;
            }
            point.value = point.maxValue.value_or(*point.secondaryMaxValue);
            if (_userInfoCreationBlock) {
                point.userInfo = _userInfoCreationBlock(systolic, diastolic);
            }
            points.push_back(std::move(point));
        }
        report(share(std::move(points)), nullptr);
    };
    std::vector<std::shared_ptr<QSQuery>> queries;
    for (const bool isSystolic : {true, false}) {
        const auto type
            = QSObjectType::quantityTypeForIdentifier(isSystolic ? "QSQuantityTypeIdentifierBloodPressureSystolic"
                                                                 : "QSQuantityTypeIdentifierBloodPressureDiastolic");
        // Both queries take the same anchor and interval length. The merge depends on this,
        // because it matches the two kinds by exact start date.
        auto query = std::make_shared<QSStatisticsCollectionQuery>(type, _predicateForBlock(startDate, endDate),
            QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax, startDate,
            pointIntervalComponentsForZoom(zoom));
        query->setInitialResultsHandler(
            [shared, isSystolic, finish](const std::shared_ptr<QSStatisticsCollectionQuery>&,
                const std::optional<QSStatisticsCollection>& collection, const BSErrorRef& error) {
                bool done = false;
                {
                    std::lock_guard lock(shared->mutex);
                    (isSystolic ? shared->systolic : shared->diastolic) = collection;
                    // The first error is kept; a second one does not replace it.
                    if (error && !shared->error) {
                        shared->error = error;
                    }
                    // The count changes under the lock, so exactly one handler sees 2: the first
                    // answer makes it 1 and leaves done false, the second makes it 2.
                    done = ++shared->answered == 2;
                }
                // finish is called after the lock is released, so the mutex is not held while the
                // points are built and reported.
                if (done) {
                    finish();
                }
            });
        queries.push_back(std::move(query));
    }
    return queries;
}

// MARK: - Sample-based sources

QSSampleChartDataSource::QSSampleChartDataSource(QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore)
    : QSChartDataSource(std::move(dataUnit), std::move(healthStore))
{
    // The parameter has the same name as the accessor and has already been moved from, so this->
    // is needed to reach the stored unit.
    if (this->dataUnit()) {
        _sampleType = this->dataUnit()->sampleType();
    }
}

// Common path of the sample-based sources: one query for the block's samples, whose result the
// subclass turns into points in _pointsFromSamples. A source without a sample type answers with an
// empty array.
std::vector<std::shared_ptr<QSQuery>> QSSampleChartDataSource::_queriesForBlock(
    const BSDate& startDate, const BSDate& endDate, int64_t zoom, Report report)
{
    if (!_sampleType) {
        report(share({}), nullptr);
        return {};
    }
    // A subclass can move the start of the query back to catch samples that begin before the
    // block. The handler still receives the real block dates, so the subclass must drop what falls
    // outside them.
    QSPredicateRef predicate = _predicateForBlock(_queryStartDateForBlockStart(startDate), endDate);
    // The extra predicate can only narrow the query, since both conditions have to hold.
    if (_queryPredicate) {
        predicate = QSPredicate::andPredicateWithSubpredicates({predicate, _queryPredicate});
    }
    // Samples are requested in ascending order of start date, and the sources that make one point
    // per sample keep that order.
    auto query = std::make_shared<QSSampleQuery>(_sampleType, predicate, 0,
        std::vector<QSSortDescriptor>{QSSortDescriptor::sortDescriptorWithKey(QSSampleSortIdentifierStartDate, true)},
        [this, keepAlive = shared_from_this(), startDate, endDate, zoom, report](
            const std::shared_ptr<QSSampleQuery>&, const std::vector<QSSampleRef>& samples, const BSErrorRef& error) {
            if (error) {
                report(nullptr, error);
                return;
            }
            report(share(_pointsFromSamples(samples, startDate, endDate, zoom)), nullptr);
        });
    return {query};
}

QSSampleTypeCountDataSource::QSSampleTypeCountDataSource(
    QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore)
    : QSSampleChartDataSource(std::move(dataUnit), std::move(healthStore))
{
}

// Makes one point per interval from the count the helper returns. A total of zero, if returned, is
// kept, unlike in the duration source below.
QSGraphSeriesPointArray QSSampleTypeCountDataSource::_pointsFromSamples(
    const std::vector<QSSampleRef>& samples, const BSDate& startDate, const BSDate& endDate, int64_t zoom) const
{
    QSGraphSeriesPointArray points;
    for (const auto& total : _QSQueryUtilities::calculateCountStatisticsWithSamples(
             samples, startDate, endDate, pointIntervalComponentsForZoom(zoom))) {
        // Totals are kept by the same half-open rule as the statistics, so an interval on the edge
        // belongs to one block.
        if (total.startDate < startDate || total.startDate >= endDate) {
            continue;
        }
        QSGraphSeriesPoint point = _pointForInterval(total.startDate, total.endDate);
        point.value = total.value;
        if (_userInfoCreationBlock) {
            point.userInfo = _userInfoCreationBlock(total.value);
        }
        points.push_back(std::move(point));
    }
    return points;
}

QSTimePeriodSeriesDataSource::QSTimePeriodSeriesDataSource(
    QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore)
    : QSSampleChartDataSource(std::move(dataUnit), std::move(healthStore))
{
}

QSGraphSeriesPointArray QSTimePeriodSeriesDataSource::_pointsFromSamples(
    const std::vector<QSSampleRef>& samples, const BSDate& startDate, const BSDate& endDate, int64_t zoom) const
{
    // The periods are coalesced before they are totalled because summing raw samples counts shared
    // time twice: 8:00 to 9:00 and 8:30 to 9:30 add up to 2 hours but cover only 1.5.
    const auto periods = _QSQueryUtilities::coalesceTimePeriodsFromSamples(samples, startDate, endDate);
    QSGraphSeriesPointArray points;
    for (const auto& total : _QSQueryUtilities::calculateTotalDurationsWithTimePeriods(
             periods, startDate, endDate, pointIntervalComponentsForZoom(zoom), false)) {
        // Written as a negated comparison so that NaN is dropped along with zero and negative
        // totals.
        if (!(total.value > 0) || total.startDate < startDate || total.startDate >= endDate) {
            continue;
        }
        QSGraphSeriesPoint point = _pointForInterval(total.startDate, total.endDate);
        point.value = total.value;
        if (_userInfoCreationBlock) {
            point.userInfo = _userInfoCreationBlock(total.value);
        }
        points.push_back(std::move(point));
    }
    return points;
}

namespace {

// Reduces a sample to the number used for filtering and drawing: the value of a category sample or
// the activity type of a workout. Other samples give 0, which the callers then treat like any
// other value.
int64_t valueOfSample(const QSSample& sample)
{
    if (const auto* category = dynamic_cast<const QSCategorySample*>(&sample)) {
        return category->value();
    }
    if (const auto* workout = dynamic_cast<const QSWorkout*>(&sample)) {
        return static_cast<int64_t>(workout->workoutActivityType());
    }
    return 0;
}

// A sample's period cut to the block, so that a block draws only its own part of a period.
std::optional<std::pair<BSDate, BSDate>> periodWithin(
    const QSSample& sample, const BSDate& startDate, const BSDate& endDate)
{
    // For a block from 10:00 to 20:00, a sample from 8:00 to 12:00 becomes 10:00 to 12:00.
    const BSDate start = std::max(sample.startDate(), startDate);
    const BSDate end = std::min(sample.endDate(), endDate);
    // An empty result means the sample lies outside the block. In the same block, a sample from
    // 8:00 to 10:00 is cut to zero length at the edge and dropped, as it was already drawn in the
    // block before. A sample that is itself a single moment, such as 10:00 to 10:00, is kept.
    if (end < start || (end == start && sample.startDate() < startDate)) {
        return std::nullopt;
    }
    return std::make_pair(start, end);
}

} // namespace

QSHorizontalTimePeriodDataSource::QSHorizontalTimePeriodDataSource(
    QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore)
    : QSSampleChartDataSource(std::move(dataUnit), std::move(healthStore))
{
}

// Makes one point per sample, each spanning the part of the sample inside the block. The zoom is
// not used, because the samples' own periods set the widths.
QSGraphSeriesPointArray QSHorizontalTimePeriodDataSource::_pointsFromSamples(
    const std::vector<QSSampleRef>& samples, const BSDate& startDate, const BSDate& endDate, int64_t) const
{
    QSGraphSeriesPointArray points;
    for (const auto& sample : samples) {
        const int64_t value = valueOfSample(*sample);
        // An empty _valueOrder lets every value through; otherwise a sample whose value is not
        // listed is skipped.
        if (!_valueOrder.empty() && std::find(_valueOrder.begin(), _valueOrder.end(), value) == _valueOrder.end()) {
            continue;
        }
        const auto period = periodWithin(*sample, startDate, endDate);
        if (!period) {
            continue;
        }
        // The midpoint is taken from the cut period, so the point stays inside its block even when
        // the middle of the sample does not.
        QSGraphSeriesPoint point = _pointForInterval(period->first, period->second);
        point.reportsDateRange = true;
        point.categoryValue = value;
        point.value = static_cast<double>(value);
        if (_userInfoCreationBlock) {
            // The block gets the uncut dates. A sample from 22:00 to 02:00 split at midnight gives
            // two points, and both carry 22:00 to 02:00.
            point.userInfo = _userInfoCreationBlock(value, sample->startDate(), sample->endDate());
        }
        points.push_back(std::move(point));
    }
    return points;
}

QSHorizontalSingleLineDataSource::QSHorizontalSingleLineDataSource(
    QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore)
    : QSSampleChartDataSource(std::move(dataUnit), std::move(healthStore))
{
}

// Works like the time period source above, but the choice of values is left to _includesValue,
// which a subclass can narrow.
QSGraphSeriesPointArray QSHorizontalSingleLineDataSource::_pointsFromSamples(
    const std::vector<QSSampleRef>& samples, const BSDate& startDate, const BSDate& endDate, int64_t) const
{
    QSGraphSeriesPointArray points;
    for (const auto& sample : samples) {
        const int64_t value = valueOfSample(*sample);
        const auto period = periodWithin(*sample, startDate, endDate);
        if (!period || !_includesValue(value)) {
            continue;
        }
        QSGraphSeriesPoint point = _pointForInterval(period->first, period->second);
        point.reportsDateRange = true;
        point.categoryValue = value;
        point.value = static_cast<double>(value);
        if (_userInfoCreationBlock) {
            point.userInfo = _userInfoCreationBlock(value);
        }
        points.push_back(std::move(point));
    }
    return points;
}

// The range test relies on the flow values being numbered between these two constants; a value
// numbered above heavy would be left out.
bool QSHorizontalSingleLineDataSourceMenstruation::_includesValue(int64_t value) const
{
    return value >= QSCategoryValueMenstrualFlowUnspecified && value <= QSCategoryValueMenstrualFlowHeavy;
}

QSDailySleepSeriesDataSource::QSDailySleepSeriesDataSource(
    QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore)
    : QSSampleChartDataSource(std::move(dataUnit), std::move(healthStore))
{
}

// Without the earlier start, the first day of a block would miss the part of its night that was
// recorded before midnight.
BSDate QSDailySleepSeriesDataSource::_queryStartDateForBlockStart(const BSDate& startDate) const
{
    // A night that ends in the block starts at the noon before it.
    return QSSleepStartDateForDate(startDate);
}

// Makes up to two points per day, one for time in bed and one for time asleep. The zoom is
// ignored, so a point covers one day at every zoom level.
QSGraphSeriesPointArray QSDailySleepSeriesDataSource::_pointsFromSamples(
    const std::vector<QSSampleRef>& samples, const BSDate& startDate, const BSDate& endDate, int64_t) const
{
    QSGraphSeriesPointArray points;
    for (const auto& day : _QSQueryUtilities::sleepResultsFromSamples(samples, BSCalendar::currentCalendar())) {
        // The night belongs to the calendar day it ends on; draw it there.
        const BSDate dayEnd = day.resultInterval.endDate();
        // Stepping back by 1 keeps an interval that ends exactly at midnight on the day that is
        // ending: one that ends on Wednesday at 00:00 counts for Tuesday.
        const BSDate calendarDay = QSStartOfDayForDate(dayEnd - 1);
        // The query starts before the block, so it can also return a night that belongs to the day
        // before; that one is dropped here.
        if (calendarDay < startDate || calendarDay >= endDate) {
            continue;
        }
        // Both points share the same day and differ in categoryValue, which tells them apart.
        for (const int64_t stage : {QSCategoryValueSleepAnalysisInBed, QSCategoryValueSleepAnalysisAsleep}) {
            const auto& periods
                = stage == QSCategoryValueSleepAnalysisInBed ? day.inBedDateIntervals : day.asleepDateIntervals;
            const double seconds = _QSQueryUtilities::totalDurationFromCoalescedDateIntervals(periods);
            if (!(seconds > 0)) {
                continue;
            }
            QSGraphSeriesPoint point = _pointForInterval(calendarDay, QSEndOfDayWithStart(calendarDay));
            point.categoryValue = stage;
            point.value = seconds;
            if (_userInfoCreationBlock) {
                point.userInfo = _userInfoCreationBlock(stage, seconds);
            }
            points.push_back(std::move(point));
        }
    }
    return points;
}

QSEnumeratedValueDataSource::QSEnumeratedValueDataSource(
    QSDataUnitRef dataUnit, std::shared_ptr<QSHealthStore> healthStore)
    : QSSampleChartDataSource(std::move(dataUnit), std::move(healthStore))
{
}

// Makes one point per interval that tells which of the values listed in _order occurred in it.
// Values that are not listed are ignored, so an empty _order gives no points.
QSGraphSeriesPointArray QSEnumeratedValueDataSource::_pointsFromSamples(
    const std::vector<QSSampleRef>& samples, const BSDate& startDate, const BSDate& endDate, int64_t zoom) const
{
    QSGraphSeriesPointArray points;
    for (const auto& included : _QSQueryUtilities::calculateIncludedValuesWithSamples(
             samples, startDate, endDate, pointIntervalComponentsForZoom(zoom))) {
        if (included.startDate < startDate || included.startDate >= endDate) {
            continue;
        }
        // The set removes duplicates and sorts by position in _order. With an order of 3, 1, 2 and
        // the values 2, 3, 2, the positions found are 2, 0, 2, and the set holds 0 and 2.
        std::set<int64_t> positions;
        for (const double value : included.values) {
            const auto found = std::find(_order.begin(), _order.end(), static_cast<int64_t>(value));
            if (found != _order.end()) {
                positions.insert(static_cast<int64_t>(found - _order.begin()));
            }
        }
        if (positions.empty()) {
            continue;
        }
        const std::vector<int64_t> values(positions.begin(), positions.end());
        QSGraphSeriesPoint point = _pointForInterval(included.startDate, included.endDate);
        // The value is the number of distinct listed values, 2 in the example above. The info
        // block receives their positions in _order, not the values themselves.
        point.value = static_cast<double>(values.size());
        if (_userInfoCreationBlock) {
            point.userInfo = _userInfoCreationBlock(values);
        }
        points.push_back(std::move(point));
    }
    return points;
}
