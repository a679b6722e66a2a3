/*
 * Runs one sample query over the chart's period and turns the samples into points as soon as they
 * arrive, so the stored value already holds finished chart points. The shared base builds the
 * query and hands samples and period to `generateChartPointsFromSamples`, which each kind of chart
 * implements its own way: total durations, runs of samples, horizontal lines, stacked categories
 * or counts. `generateChartPoints` then only reads the stored points back. Samples come sorted by
 * ascending start date, which the run building relies on.
 */
#include "KZPortraitSampleQueryChartDataProvider.h"

#include "KZChartPointNumeric.h"
#include "KZControllerManager.h"
#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "QSAdditions.h"
#include "QSCategorySample.h"
#include "QSDataUnitChartingRules.h"
#include "QSDateCache.h"
#include "QSMetadata.h"
#include "QSSampleQuery.h"
#include "QSUIFunctions.h"
#include "_QSQueryUtilities.h"

#include <algorithm>

namespace {
constexpr int64_t KZDataUnitOvulationTestResult = 78;
constexpr int64_t KZDataUnitMenstruation = 80;

// The sort is stable, so points with equal dates keep the order in which they were made.
void sortByDate(KZChartPointArray& points)
{
    std::stable_sort(points.begin(), points.end(),
        [](const KZChartPointRef& a, const KZChartPointRef& b) { return a->xValue() < b->xValue(); });
}
} // namespace

std::shared_ptr<QSFetchOperation> KZPortraitSampleQueryChartDataProvider::fetchOperationWithCompletion(
    FetchCompletion completion)
{
    // Samples arrive after this method has returned, so the query's completion holds a weak
    // pointer rather than keeping the provider alive.
    std::weak_ptr<KZPortraitDataProvider> weakSelf = weak_from_this();
    return KZHealthQueryFetchOperation(
        controllerManager(), std::move(completion), [this, weakSelf](const KZFetchResultReport& report) {
            auto query = _queryWithCompletion([weakSelf, report](const std::vector<QSSampleRef>& samples,
                                                  const QSValueRange<BSDate>& period, const BSErrorRef& error) {
                // The static cast is valid because the weak pointer was taken from this very
                // object.
                auto self = std::static_pointer_cast<KZPortraitSampleQueryChartDataProvider>(weakSelf.lock());
                if (!self) {
                    // Still completes the operation, so its fetch slot is freed.
                    report(std::any(), error);
                    return;
                }
                // A failed query still gives the points of no samples, with its error.
                report(std::any(
                           self->generateChartPointsFromSamples(error ? std::vector<QSSampleRef>() : samples, period)),
                    error);
            });
            return std::vector<std::shared_ptr<QSQuery>>{query};
        });
}

std::shared_ptr<QSQuery> KZPortraitSampleQueryChartDataProvider::_queryWithCompletion(std::function<void(
        const std::vector<QSSampleRef>& samples, const QSValueRange<BSDate>& period, const BSErrorRef& error)>
        completion)
{
    const auto& unit = KZPortraitDataProvider::dataUnit();
    // The period is fixed here and travels with the completion, so the points are built for the
    // same dates that the query asked for. Units whose day starts at noon get a period that does
    // too.
    const auto period = KZDateRangeForTimeScope(
        *controllerManager()->dateCache(), timeScope(), unit->chartingRules()->shouldStartDayAtNoon());
    // A sample must match both the unit's own predicate for this scope and the date range.
    auto predicate = QSUIPredicateMatchingPredicates(unit->chartingPredicateForTimeScope(timeScope()),
        QSQuery::predicateForSamplesWithStartDate(period.minValue(), period.maxValue(), 0));
    return std::make_shared<QSSampleQuery>(unit->sampleType(), predicate, 0,
        std::vector<QSSortDescriptor>{QSSortDescriptor::sortDescriptorWithKey(QSSampleSortIdentifierStartDate, true)},
        [period, completion = std::move(completion)](const std::shared_ptr<QSSampleQuery>&,
            const std::vector<QSSampleRef>& samples, const BSErrorRef& error) { completion(samples, period, error); });
}

const KZSampleQueryChartValue* KZPortraitSampleQueryChartDataProvider::_storedChartValue()
{
    // Gives null until a fetch has stored a chart value, and `generateChartPoints` then reports
    // nullopt rather than an empty chart.
    return std::any_cast<KZSampleQueryChartValue>(&value());
}

std::optional<KZChartPointArrays> KZPortraitSampleQueryChartDataProvider::generateChartPoints()
{
    const auto* stored = _storedChartValue();
    if (!stored) return std::nullopt;
    return stored->chartPoints;
}

// Cumulative duration.

bool KZPortraitTimePeriodCumulativeDurationDataProvider::_shouldUseEndDateForTimeScope(int64_t timeScope) const
{
    return KZPortraitDataProvider::dataUnit()->chartingRules()->shouldStartDayAtNoon() && timeScope != KZTimeScopeYear;
}

// Totals the time covered by the samples per interval. When the interval calls for daily averages,
// totals are made per day first and then coalesced into the interval, and the average is taken
// from the days. Otherwise the totals are made per interval directly and the average stays unset.
KZSampleQueryChartValue KZPortraitTimePeriodCumulativeDurationDataProvider::generateChartPointsFromSamples(
    const std::vector<QSSampleRef>& samples, const QSValueRange<BSDate>& period) const
{
    // Starts with one empty series, which is returned as it is when the period lacks a bound. The
    // call to `front()` below depends on that series being there.
    KZSampleQueryChartValue result{{KZChartPointArray()}, std::nullopt};
    if (!period.minValue() || !period.maxValue()) return result;
    const BSDate start = *period.minValue();
    const BSDate end = *period.maxValue();
    const auto& unit = KZPortraitDataProvider::dataUnit();
    const auto& rules = unit->chartingRules();
    const BSDateComponents interval = rules->intervalComponentsForTimeScope(timeScope());
    const bool noon = rules->shouldStartDayAtNoon();
    // Samples become time periods before anything is added up, and both branches below total these
    // same periods.
    const auto periods = _QSQueryUtilities::coalesceTimePeriodsFromSamples(samples, start, end);
    std::vector<_QSIntervalTotal> totals;
    if (_QSQueryUtilities::shouldUseDailyAverageWithDateComponents(interval, unit->sampleType())) {
        const auto daily
            = _QSQueryUtilities::calculateTotalDurationsWithTimePeriods(periods, start, end, qs_oneDay(), noon);
        totals = _QSQueryUtilities::coalesceTotalDurations(daily, start, interval);
        // Guards the division. Day totals of 6, 8 and 7 hours give 21 / 3 = 7 hours. The average
        // weighs each day equally, which averaging the coalesced points might not do when
        // intervals hold different numbers of days.
        if (!daily.empty()) {
            double sum = 0;
            for (const auto& day : daily) sum += day.value;
            result.average = sum / static_cast<double>(daily.size());
        }
    } else {
        totals = _QSQueryUtilities::calculateTotalDurationsWithTimePeriods(periods, start, end, interval, noon);
    }
    const bool useEnd = _shouldUseEndDateForTimeScope(timeScope());
    auto& points = result.chartPoints.front();
    for (const auto& total : totals) {
        points.push_back(KZChartPointNumeric::chartPointWithXValue(
            useEnd ? total.endDate : QSUIMidDate(total.startDate, total.endDate), total.value));
    }
    sortByDate(points);
    return result;
}

std::optional<double> KZPortraitTimePeriodCumulativeDurationDataProvider::generateAverageValue()
{
    const auto* stored = _storedChartValue();
    // The average made from day totals wins. The base class takes over when none was stored, as
    // with direct interval totals.
    if (stored && stored->average) return stored->average;
    return KZPortraitChartDataProvider::generateAverageValue();
}

std::optional<std::string> KZPortraitTimePeriodCumulativeDurationDataProvider::averageSecondaryValueFormatString()
{
    return KZLocalizedString("DAILY_AVERAGE %@");
}

// Samples exist.

KZSampleQueryChartValue KZPortraitSamplesExistChartDataProvider::generateChartPointsFromSamples(
    const std::vector<QSSampleRef>& samples, const QSValueRange<BSDate>&) const
{
    KZChartPointArray points;
    std::optional<BSDate> runEnd;
    for (size_t i = 0; i < samples.size();) {
        const auto& sample = samples[i];
        // No run is open, so this sample starts one. The end point waits until it is known how far
        // the run reaches.
        if (!runEnd) {
            points.push_back(KZChartPointNumeric::chartPointWithXValue(sample->startDate(), 0));
            runEnd = sample->endDate();
            ++i;
            continue;
        }
        if (sample->startDate() - *runEnd <= QSMaximumGapForConsecutiveSections) {
            runEnd = sample->endDate();
            ++i;
            continue;
        }
        // The run ends here; the same sample opens the next one.
        points.push_back(KZChartPointNumeric::chartPointWithXValue(*runEnd, 0));
        // The index isn't advanced here, so the next pass sees the same sample with no open run.
        // Each sample is visited at most twice, so the loop ends.
        runEnd.reset();
    }
    // The last run has no later sample to close it. Without samples no run is open and nothing is
    // added.
    if (runEnd) points.push_back(KZChartPointNumeric::chartPointWithXValue(*runEnd, 0));
    // Accents use y 1, which sets them apart from the run points at y 0 in the same series.
    auto accents = accentPointsFromSamples(*KZPortraitDataProvider::dataUnit(), samples, 1);
    points.insert(points.end(), accents.begin(), accents.end());
    return {{std::move(points)}, std::nullopt};
}

// Marks single samples at their start date, for two data units only; other units get no accents.
// The caller picks the height.
KZChartPointArray accentPointsFromSamples(
    const QSDataUnit& dataUnit, const std::vector<QSSampleRef>& samples, int64_t accentYValue)
{
    KZChartPointArray points;
    const int64_t identifier = dataUnit.dataUnitIdentifier();
    if (identifier != KZDataUnitOvulationTestResult && identifier != KZDataUnitMenstruation) return points;
    for (const auto& sample : samples) {
        bool accent = false;
        if (identifier == KZDataUnitOvulationTestResult) {
            // A sample that isn't a category sample gives null here and is passed over.
            const auto* category = dynamic_cast<const QSCategorySample*>(sample.get());
            accent = category && category->value() == 2;
        } else {
            // For this unit the mark comes from the sample's metadata, not from its category
            // value.
            accent = sample->metadata()[QSMetadataKeyMenstrualCycleStart].boolValue();
        }
        if (accent)
            points.push_back(
                KZChartPointNumeric::chartPointWithXValue(sample->startDate(), static_cast<double>(accentYValue)));
    }
    return points;
}

// Horizontal lines and stacked categories.

KZChartPointArray KZPortraitTimePeriodHorizontalLineChartDataProvider::createChartPointsFromStartDate(
    const std::optional<BSDate>& startDate, const std::optional<BSDate>& endDate, double yValue)
{
    if (!startDate || !endDate) return {};
    return {KZChartPointNumeric::chartPointWithXValue(*startDate, yValue),
        KZChartPointNumeric::chartPointWithXValue(*endDate, yValue)};
}

namespace {
// A start and an end point per coalesced period of the samples, through `makePair`.
template <class MakePair>
void appendPeriodPoints(
    KZChartPointArray& points, const std::vector<QSSampleRef>& samples, double yValue, MakePair makePair)
{
    // No date bounds are passed, so the periods come from the samples alone. The pair maker may
    // return an empty array, which adds nothing.
    for (const auto& period : _QSQueryUtilities::coalesceTimePeriodsFromSamples(samples, std::nullopt, std::nullopt)) {
        auto pair = makePair(period.startDate, period.endDate(), yValue);
        points.insert(points.end(), pair.begin(), pair.end());
    }
}
} // namespace

KZSampleQueryChartValue KZPortraitTimePeriodHorizontalLineChartDataProvider::generateChartPointsFromSamples(
    const std::vector<QSSampleRef>& samples, const QSValueRange<BSDate>&) const
{
    KZChartPointArray points;
    // All periods share height 0, so the chart shows when something was recorded but not its
    // value.
    appendPeriodPoints(points, samples, 0, &createChartPointsFromStartDate);
    return {{std::move(points)}, std::nullopt};
}

// Groups samples by category value, keeping their order within a group. The map is sorted, so
// callers meet the values in ascending order. Samples of other kinds are left out.
std::map<int64_t, std::vector<QSSampleRef>> KZPortraitStackedCategoryValueChartDataProvider::_filterSamplesByValue(
    const std::vector<QSSampleRef>& samples)
{
    std::map<int64_t, std::vector<QSSampleRef>> groups;
    for (const auto& sample : samples) {
        if (const auto* category = dynamic_cast<const QSCategorySample*>(sample.get()))
            groups[category->value()].push_back(sample);
    }
    return groups;
}

KZSampleQueryChartValue KZPortraitStackedCategoryValueChartDataProvider::generateChartPointsFromSamples(
    const std::vector<QSSampleRef>& samples, const QSValueRange<BSDate>&) const
{
    KZChartPointArray points;
    // Periods are coalesced within one group at a time, so samples of different values don't
    // merge. Values 3, 1, 3 give the segments of value 1 at height 1 first, then those of value 3
    // at height 3.
    for (const auto& [categoryValue, group] : _filterSamplesByValue(samples)) {
        appendPeriodPoints(points, group, static_cast<double>(categoryValue), &_createChartPointsFromStartDate);
    }
    return {{std::move(points)}, std::nullopt};
}

// Count.

KZSampleQueryChartValue KZPortraitCountChartDataProvider::generateChartPointsFromSamples(
    const std::vector<QSSampleRef>& samples, const QSValueRange<BSDate>& period) const
{
    KZChartPointArray points;
    // Without both bounds there are no intervals to count in, and the result is one empty series.
    if (period.minValue() && period.maxValue()) {
        const auto interval
            = KZPortraitDataProvider::dataUnit()->chartingRules()->intervalComponentsForTimeScope(timeScope());
        for (const auto& count : _QSQueryUtilities::calculateCountStatisticsWithSamples(
                 samples, *period.minValue(), *period.maxValue(), interval)) {
            // Each count is plotted in the middle of its interval.
            points.push_back(
                KZChartPointNumeric::chartPointWithXValue(QSUIMidDate(count.startDate, count.endDate), count.value));
        }
    }
    sortByDate(points);
    return {{std::move(points)}, std::nullopt};
}
