/*
 * Provides calendar arithmetic and aggregation for sleep, durations and values per interval. Days
 * are stepped through the calendar, with plain seconds as the fallback where it gives no date, and
 * a sleep day runs from noon to noon. intervalsFrom cuts a range into consecutive half-open
 * intervals and intervalIndex finds the one holding a date; the calculate methods fill these
 * intervals. Sleep samples become one result per noon-based day in sleepResultsFromSamples, and
 * sleepQueryWithStartDate merges those days when longer intervals are asked for.
 */
#include "_QSQueryUtilities.h"

#include "QSCategorySample.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "QSSampleQuery.h"
#include "QSStatisticsCollectionQuery.h"

#include <algorithm>
#include <map>

namespace {

// The hour is set rather than added: when the clocks change in the morning, midnight plus 12 hours
// is 11:00 or 13:00. The addition serves only as the fallback.
BSDate noonOf(const BSCalendar& calendar, const BSDate& date)
{
    return calendar.dateBySettingHour(12, 0, 0, calendar.startOfDayForDate(date))
        .value_or(calendar.startOfDayForDate(date) + 12 * 3600);
}

// Consecutive intervals of calendar steps from start, the last reaching end.
std::vector<BSDateInterval> intervalsFrom(
    const BSCalendar& calendar, BSDate start, BSDate end, const BSDateComponents& components)
{
    std::vector<BSDateInterval> intervals;
    BSDate from = start;
    for (int64_t k = 1; from < end && intervals.size() < 1'000'000; ++k) {
        // Each bound is counted from start with a growing k, not from the previous bound, so
        // monthly steps from 31 January can return to the 31st in March after the shorter
        // February.
        const BSDate to = _QSQueryUtilities::_nextIntervalStart(calendar, start, components, k);
        // Steps that do not move forward, such as empty components or a failed calendar step, end
        // the loop here; otherwise it would add intervals up to the cap. If the very first step
        // fails, the list stays empty.
        if (to <= from) {
            break;
        }
        // The last interval is not cut at end: daily steps over 36 hours give two full days, the
        // second reaching 12 hours past end.
        intervals.push_back(BSDateInterval::intervalWithStartDate(from, to));
        from = to;
    }
    return intervals;
}

// Index of the interval holding date, or intervals.size().
size_t intervalIndex(const std::vector<BSDateInterval>& intervals, const BSDate& date)
{
    // Finds the first interval that starts after date, which leaves the one before it as the sole
    // candidate. The intervals have to be sorted by start.
    auto it = std::upper_bound(intervals.begin(), intervals.end(), date,
        [](const BSDate& value, const BSDateInterval& interval) { return value < interval.startDate; });
    if (it == intervals.begin()) {
        return intervals.size();
    }
    --it;
    // A date equal to an interval's end belongs to the next one, so no date is counted twice.
    return date < it->endDate() ? static_cast<size_t>(it - intervals.begin()) : intervals.size();
}

// Quantities are converted to the type's canonical unit, which makes samples of one type
// comparable. Category samples give their raw value, and other samples give none.
std::optional<double> sampleValue(const QSSample& sample)
{
    if (const auto* quantity = dynamic_cast<const QSQuantitySample*>(&sample)) {
        return quantity->quantity().tryDoubleValueForUnit(quantity->quantityType()->canonicalUnit());
    }
    if (const auto* category = dynamic_cast<const QSCategorySample*>(&sample)) {
        return static_cast<double>(category->value());
    }
    return std::nullopt;
}

} // namespace

BSDate QSStartOfDayForDate(const BSDate& date) { return BSCalendar::currentCalendar().startOfDayForDate(date); }

// Adds one calendar day to start without moving it to midnight, so the result is an end of day
// only if start is a start of day.
BSDate QSEndOfDayWithStart(const BSDate& start)
{
    const BSCalendar calendar = BSCalendar::currentCalendar();
    return calendar.dateByAddingComponents(qs_oneDay(), start).value_or(start + 86400);
}

BSDate QSSleepStartDateForDate(const BSDate& date)
{
    return qs_startOfSleepDayForDate(BSCalendar::currentCalendar(), date);
}

BSDate QSDateMidpoint(const BSDate& first, const BSDate& second) { return first + (second - first) / 2; }

BSDateComponents qs_oneDay()
{
    BSDateComponents components;
    components.setDay(1);
    return components;
}

// Noon itself opens the new sleep day: 08:00 on 5 March belongs to the one from noon on 4 March,
// and 12:00 on 5 March to the one that begins at that moment.
BSDate qs_startOfSleepDayForDate(const BSCalendar& calendar, const BSDate& date)
{
    const BSDate noon = noonOf(calendar, date);
    return date >= noon ? noon : qs_yesterdayAtNoonForDate(calendar, date);
}

// The time of day in date has no influence: both 01:00 and 23:00 on 5 March give noon on 4 March.
BSDate qs_yesterdayAtNoonForDate(const BSCalendar& calendar, const BSDate& date)
{
    const BSDate yesterday
        = calendar.dateByAddingUnit(BSCalendarUnitDay, -1, calendar.startOfDayForDate(date)).value_or(date - 86400);
    return noonOf(calendar, yesterday);
}

BSDate qs_startOfTomorrowForDate(const BSCalendar& calendar, const BSDate& date)
{
    const BSDate today = calendar.startOfDayForDate(date);
    return calendar.dateByAddingComponents(qs_oneDay(), today).value_or(today + 86400);
}

BSDate qs_startOfMonthForDate(const BSCalendar& calendar, const BSDate& date)
{
    return calendar.startOfMonthForDate(date);
}

BSDateComponents qs_activitySummaryDateComponentsFromDate(const BSCalendar& calendar, const BSDate& date)
{
    // Only the time zone is taken over from the caller's calendar. Day boundaries thus follow the
    // user's zone, while era, year, month and day are Gregorian numbers whichever calendar is in
    // use.
    BSCalendar gregorian(BSCalendarIdentifierGregorian);
    gregorian.setTimeZone(calendar.timeZone());
    return gregorian.components(BSCalendarUnitEra | BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay, date);
}

std::optional<BSTimeInterval> _QSSleepQueryResult::preferredDuration() const
{
    const auto& intervals = preferredDateIntervals();
    // No intervals means no data, which is kept apart from a duration of zero.
    if (intervals.empty()) {
        return std::nullopt;
    }
    return _QSQueryUtilities::totalDurationFromCoalescedDateIntervals(intervals);
}

BSDate _QSQueryUtilities::_nextIntervalStart(
    const BSCalendar& calendar, BSDate start, const BSDateComponents& components, int64_t k)
{
    // When the calendar gives no date, start is returned, which intervalsFrom reads as no progress
    // and stops.
    return QSDateByAddingIntervalSteps(calendar, start, components, k).value_or(start);
}

// After sorting by start, one pass is enough, since an interval can only overlap the last merged
// one. Touching intervals join too: 22:00-23:00, 22:30-22:45 and 23:00-24:00 become 22:00-24:00.
// Taking the later end matters for the contained 22:30-22:45, which would otherwise shorten the
// result.
std::vector<BSDateInterval> _QSQueryUtilities::coalesceDateIntervals(std::vector<BSDateInterval> intervals)
{
    std::sort(
        intervals.begin(), intervals.end(), [](const auto& a, const auto& b) { return a.startDate < b.startDate; });
    std::vector<BSDateInterval> merged;
    for (const auto& interval : intervals) {
        if (!merged.empty() && interval.startDate <= merged.back().endDate()) {
            const BSDate end = std::max(merged.back().endDate(), interval.endDate());
            merged.back() = BSDateInterval::intervalWithStartDate(merged.back().startDate, end);
        } else {
            merged.push_back(interval);
        }
    }
    return merged;
}

std::vector<BSDateInterval> _QSQueryUtilities::coalesceTimePeriodsFromSamples(
    const std::vector<QSSampleRef>& samples, std::optional<BSDate> strictStartDate, std::optional<BSDate> strictEndDate)
{
    std::vector<BSDateInterval> intervals;
    for (const auto& sample : samples) {
        if (!sample) {
            continue;
        }
        BSDate start = sample->startDate();
        BSDate end = sample->endDate();
        if (strictStartDate) {
            start = std::max(start, *strictStartDate);
        }
        if (strictEndDate) {
            end = std::min(end, *strictEndDate);
        }
        // Clipping turns a sample outside the strict bounds into one that ends at or before its
        // start, so it is dropped here together with zero-length samples.
        if (end > start) {
            intervals.push_back(BSDateInterval::intervalWithStartDate(start, end));
        }
    }
    return coalesceDateIntervals(std::move(intervals));
}

// A plain sum: overlapping intervals would count twice, so the input has to be coalesced first.
BSTimeInterval _QSQueryUtilities::totalDurationFromCoalescedDateIntervals(const std::vector<BSDateInterval>& intervals)
{
    BSTimeInterval total = 0;
    for (const auto& interval : intervals) {
        total += interval.duration;
    }
    return total;
}

std::vector<_QSSleepQueryResult> _QSQueryUtilities::sleepResultsFromSamples(
    const std::vector<QSSampleRef>& samples, const BSCalendar& calendar)
{
    // Each sample belongs to the noon-based day of its end (a night counts for the day it ends).
    std::map<BSDate, std::pair<std::vector<BSDateInterval>, std::vector<BSDateInterval>>> days;
    for (const auto& sample : samples) {
        const auto* category = dynamic_cast<const QSCategorySample*>(sample.get());
        // The cast also yields null for a null sample, so this one test drops null entries,
        // samples of other classes, awake periods and samples without length.
        if (!category || category->value() == QSCategoryValueSleepAnalysisAwake
            || !(sample->endDate() > sample->startDate())) {
            continue;
        }
        // The subtracted millisecond puts a sample that ends exactly at noon on 5 March into the
        // day that began at noon on 4 March, not into the one just starting.
        const BSDate dayStart = qs_startOfSleepDayForDate(calendar, sample->endDate() - 0.001);
        // The map is ordered by day start, so the results come out by date and callers can take
        // front() or back() as the first or last night. Values other than asleep and awake count
        // as in bed.
        auto& [inBed, asleep] = days[dayStart];
        (category->value() == QSCategoryValueSleepAnalysisAsleep ? asleep : inBed)
            .push_back(BSDateInterval::intervalWithStartDate(sample->startDate(), sample->endDate()));
    }
    std::vector<_QSSleepQueryResult> results;
    for (auto& [dayStart, periods] : days) {
        _QSSleepQueryResult result;
        // Noon is set again after the step, because the fallback of 86400 seconds can land an hour
        // off when the clocks change.
        const BSDate dayEnd
            = noonOf(calendar, calendar.dateByAddingComponents(qs_oneDay(), dayStart).value_or(dayStart + 86400));
        result.resultInterval = BSDateInterval::intervalWithStartDate(dayStart, dayEnd);
        // The two kinds are coalesced separately, since time asleep normally lies within time in
        // bed and must not merge with it.
        result.inBedDateIntervals = coalesceDateIntervals(std::move(periods.first));
        result.asleepDateIntervals = coalesceDateIntervals(std::move(periods.second));
        results.push_back(std::move(result));
    }
    return results;
}

std::shared_ptr<QSQuery> _QSQueryUtilities::sleepQueryWithStartDate(std::optional<BSDate> startDate,
    std::optional<BSDate> endDate, const BSDateComponents& intervalComponents, const BSCalendar& calendar,
    const std::shared_ptr<QSHealthStore>&, SleepCompletion completion)
{
    auto type = QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSleepAnalysis);
    // The query is only built here; the caller has to execute it. The completion then runs from
    // the results handler, which captures copies of the calendar and the interval components
    // because it outlives this call.
    return std::make_shared<QSSampleQuery>(type,
        QSQuery::predicateForSamplesWithStartDate(startDate, endDate, QSQueryOptionNone), 0,
        std::vector<QSSortDescriptor>{QSSortDescriptor{QSSampleSortIdentifierStartDate, true}},
        [calendar, intervalComponents, startDate, completion = std::move(completion)](
            const auto&, const std::vector<QSSampleRef>& samples, const BSErrorRef& error) {
            if (!completion) {
                return;
            }
            if (error) {
                completion({}, error);
                return;
            }
            auto daily = sleepResultsFromSamples(samples, calendar);
            const BSDate dayStart = calendar.startOfDayForDate(BSDate(0));
            // Measures one step from a fixed day to see whether the intervals are longer than a
            // day. The extra hour keeps a one-day step across a 25-hour day from counting as
            // longer.
            const bool longer = _nextIntervalStart(calendar, dayStart, intervalComponents, 1) - dayStart > 86400 + 3600;
            // A night is the smallest unit, so daily or shorter intervals get the nights as they
            // are.
            if (!longer || daily.empty()) {
                completion(daily, nullptr);
                return;
            }
            // Longer intervals: one result per interval with its nights merged.
            const BSDate from = qs_startOfSleepDayForDate(calendar, startDate.value_or(daily.front().startDate()));
            // The grouping starts from a noon, as the nights do, so that nights and interval
            // bounds line up.
            auto grouped = arrayByCoalescingObjects<_QSSleepQueryResult, _QSSleepQueryResult>(
                daily, from, intervalComponents, calendar,
                [](const std::vector<_QSSleepQueryResult>& group, BSDate intervalStart,
                    BSDate intervalEnd) -> std::optional<_QSSleepQueryResult> {
                    _QSSleepQueryResult merged;
                    merged.resultInterval = BSDateInterval::intervalWithStartDate(intervalStart, intervalEnd);
                    for (const auto& day : group) {
                        merged.inBedDateIntervals.insert(merged.inBedDateIntervals.end(),
                            day.inBedDateIntervals.begin(), day.inBedDateIntervals.end());
                        merged.asleepDateIntervals.insert(merged.asleepDateIntervals.end(),
                            day.asleepDateIntervals.begin(), day.asleepDateIntervals.end());
                    }
                    return merged;
                },
                [](const _QSSleepQueryResult& result) { return result.startDate(); });
            completion(grouped, nullptr);
        });
}

std::vector<_QSIntervalTotal> _QSQueryUtilities::calculateTotalDurationsWithTimePeriods(
    const std::vector<BSDateInterval>& timePeriods, BSDate startDate, BSDate endDate,
    const BSDateComponents& intervalComponents, bool floorToYesterdayAtNoon, const BSCalendar& calendar)
{
    // Both bounds move back to a noon, so the sleep day still running at endDate is left out: an
    // end at 08:00 on 5 March becomes noon on 4 March.
    if (floorToYesterdayAtNoon) {
        startDate = qs_startOfSleepDayForDate(calendar, startDate);
        endDate = qs_startOfSleepDayForDate(calendar, endDate);
    }
    const auto intervals = intervalsFrom(calendar, startDate, endDate, intervalComponents);
    std::vector<_QSIntervalTotal> totals;
    // totals runs parallel to intervals, so one index serves both. Intervals without any period
    // stay in the result with 0.
    for (const auto& interval : intervals) {
        totals.push_back({interval.startDate, interval.endDate(), 0});
    }
    // Overlapping periods are merged first, so shared time counts once.
    for (const auto& period : coalesceDateIntervals(timePeriods)) {
        // Starts at the interval holding the period's start, or at the first one if the period
        // began earlier, and spreads the time until an interval no longer overlaps. With hourly
        // intervals from 10:00, a period from 10:40 to 12:10 adds 1200, 3600 and 600 seconds.
        for (size_t i = intervalIndex(intervals, std::max(period.startDate, startDate)); i < intervals.size(); ++i) {
            const BSDate from = std::max(period.startDate, intervals[i].startDate);
            const BSDate to = std::min(period.endDate(), intervals[i].endDate());
            if (to <= from) {
                break;
            }
            totals[i].value += to - from;
        }
    }
    return totals;
}

std::vector<_QSIntervalTotal> _QSQueryUtilities::coalesceTotalDurations(const std::vector<_QSIntervalTotal>& totals,
    BSDate startDate, const BSDateComponents& intervalComponents, const BSCalendar& calendar)
{
    // Totals are grouped by their start date and added whole; one that crosses a bound of the
    // coarser intervals is not split.
    return arrayByCoalescingObjects<_QSIntervalTotal, _QSIntervalTotal>(
        totals, startDate, intervalComponents, calendar,
        [](const std::vector<_QSIntervalTotal>& group, BSDate from, BSDate to) -> std::optional<_QSIntervalTotal> {
            _QSIntervalTotal sum{from, to, 0};
            for (const auto& total : group) {
                sum.value += total.value;
            }
            return sum;
        },
        [](const _QSIntervalTotal& total) { return total.startDate; });
}

// Averages over the entries that have a sum, so days without data do not pull the result down:
// 100, none and 300 give 200. A single sum that cannot be converted to the unit voids the whole
// average, and no sums at all give no value.
std::optional<double> _QSQueryUtilities::averageSumFromStatistics(
    const std::vector<QSStatistics>& statistics, const QSUnit& unit)
{
    double total = 0;
    size_t count = 0;
    for (const auto& item : statistics) {
        if (!item.sumQuantity()) {
            continue;
        }
        auto value = item.sumQuantity()->tryDoubleValueForUnit(unit);
        if (!value) {
            return std::nullopt;
        }
        total += *value;
        ++count;
    }
    return count == 0 ? std::nullopt : std::optional(total / static_cast<double>(count));
}

bool _QSQueryUtilities::shouldUseDailyAverageWithDateComponents(
    const BSDateComponents& intervalComponents, const QSSampleTypeRef& sampleType)
{
    auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(sampleType);
    if (!quantityType || quantityType->aggregationStyle() != QSQuantityAggregationStyleCumulative) {
        return false;
    }
    // A component may be unset, which is a special value and not 0, so both have to count as
    // absent.
    auto set = [](int64_t value) { return value != BSDateComponentUndefined && value != 0; };
    const int64_t days = intervalComponents.day();
    // One day gives false and seven days give true. Hours are not looked at, so an interval of 48
    // hours also gives false.
    return set(intervalComponents.year()) || set(intervalComponents.month()) || set(intervalComponents.weekOfYear())
        || (set(days) && days > 1);
}

std::vector<_QSIntervalTotal> _QSQueryUtilities::calculateCountStatisticsWithSamples(
    const std::vector<QSSampleRef>& samples, BSDate startDate, BSDate endDate,
    const BSDateComponents& intervalComponents, const BSCalendar& calendar)
{
    std::vector<_QSIntervalTotal> counts;
    // Intervals without samples are missing from the counts rather than listed with 0, because the
    // called method removes them.
    for (const auto& included :
        calculateIncludedValuesWithSamples(samples, startDate, endDate, intervalComponents, calendar)) {
        counts.push_back({included.startDate, included.endDate, static_cast<double>(included.values.size())});
    }
    return counts;
}

std::vector<_QSQueryUtilities::IncludedValues> _QSQueryUtilities::calculateIncludedValuesWithSamples(
    const std::vector<QSSampleRef>& samples, BSDate startDate, BSDate endDate,
    const BSDateComponents& intervalComponents, const BSCalendar& calendar)
{
    const auto intervals = intervalsFrom(calendar, startDate, endDate, intervalComponents);
    std::vector<IncludedValues> byInterval(intervals.size());
    for (size_t i = 0; i < intervals.size(); ++i) {
        byInterval[i].startDate = intervals[i].startDate;
        byInterval[i].endDate = intervals[i].endDate();
    }
    for (const auto& sample : samples) {
        // The last interval can reach past endDate, so samples from there on are excluded here.
        // Those before startDate need no test, as intervalIndex finds no interval for them.
        if (!sample || sample->startDate() >= endDate) {
            continue;
        }
        // A sample goes whole into the interval of its start, even if it runs on into the next.
        const size_t index = intervalIndex(intervals, sample->startDate());
        if (index < intervals.size()) {
            // A sample without a value, such as a workout, is entered as 0, so that the number of
            // values still equals the number of samples.
            byInterval[index].values.push_back(sampleValue(*sample).value_or(0));
        }
    }
    // Empty intervals are removed only after the loop, since the indexes used there refer to
    // positions in intervals.
    std::erase_if(byInterval, [](const IncludedValues& values) { return values.values.empty(); });
    return byInterval;
}
