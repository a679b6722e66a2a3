#pragma once

#include "BSCalendar.h"
#include "BSDateComponents.h"
#include "BSDateInterval.h"
#include "BSError.h"
#include "QSObjectType.h"
#include "QSSample.h"
#include "QSStatistics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSHealthStore;
class QSQuery;

// Days: a calendar day runs from midnight to midnight; a noon-based (sleep) day of D runs from
// noon of D-1 to noon of D, so a night belongs to the day it ends on. Every function below
// agrees on that.

// Midnight starting the day of `date` in the current calendar.
[[nodiscard]] BSDate QSStartOfDayForDate(const BSDate& date);
// The end of the day that starts at `start` (the next midnight; 23 or 25 hours on a change of
// daylight saving time).
[[nodiscard]] BSDate QSEndOfDayWithStart(const BSDate& start);
// The start of the noon-based day holding `date`: the last noon at or before it.
[[nodiscard]] BSDate QSSleepStartDateForDate(const BSDate& date);
[[nodiscard]] BSDate QSDateMidpoint(const BSDate& first, const BSDate& second);

// Calendar additions.
[[nodiscard]] BSDateComponents qs_oneDay();
[[nodiscard]] BSDate qs_startOfSleepDayForDate(const BSCalendar& calendar, const BSDate& date);
[[nodiscard]] BSDate qs_yesterdayAtNoonForDate(const BSCalendar& calendar, const BSDate& date);
[[nodiscard]] BSDate qs_startOfTomorrowForDate(const BSCalendar& calendar, const BSDate& date);
[[nodiscard]] BSDate qs_startOfMonthForDate(const BSCalendar& calendar, const BSDate& date);
// Gregorian era, year, month and day of the local day of `date` (activity summaries).
[[nodiscard]] BSDateComponents qs_activitySummaryDateComponentsFromDate(const BSCalendar& calendar, const BSDate& date);

// One noon-based day of sleep: the in-bed and asleep periods of its samples, coalesced. The
// preferred periods are the asleep ones when there are any, else the in-bed ones.
struct _QSSleepQueryResult {
    BSDateInterval resultInterval; // the noon-based day
    std::vector<BSDateInterval> inBedDateIntervals;
    std::vector<BSDateInterval> asleepDateIntervals;

    [[nodiscard]] BSDate startDate() const { return resultInterval.startDate; }
    [[nodiscard]] const std::vector<BSDateInterval>& preferredDateIntervals() const
    {
        return asleepDateIntervals.empty() ? inBedDateIntervals : asleepDateIntervals;
    }
    // nullopt when the day holds no sleep at all (never a sleep of zero seconds).
    [[nodiscard]] std::optional<BSTimeInterval> preferredDuration() const;
    // The preferred duration and the category value it counts (1 asleep, 0 in bed); false when
    // the day holds no sleep.
    bool _calculatePreferredDuration(BSTimeInterval* duration, int64_t* categoryValue) const
    {
        const auto total = preferredDuration();
        if (!total) return false;
        if (duration) *duration = *total;
        if (categoryValue) *categoryValue = asleepDateIntervals.empty() ? 0 : 1;
        return true;
    }
};

// A total over one interval.
struct _QSIntervalTotal {
    BSDate startDate;
    BSDate endDate;
    double value = 0;
};

class _QSQueryUtilities final {
public:
    using SleepCompletion
        = std::function<void(const std::vector<_QSSleepQueryResult>& results, const BSErrorRef& error)>;

    // A query (to execute on `healthStore`) of the sleep samples from start to end (either open),
    // answered as one result per noon-based day that holds sleep, first to last, regrouped by
    // `intervalComponents` when those are longer than a day (periods of one group are merged).
    [[nodiscard]] static std::shared_ptr<QSQuery> sleepQueryWithStartDate(std::optional<BSDate> startDate,
        std::optional<BSDate> endDate, const BSDateComponents& intervalComponents, const BSCalendar& calendar,
        const std::shared_ptr<QSHealthStore>& healthStore, SleepCompletion completion);
    // The sleep results of samples (what the sleep query does with its samples).
    [[nodiscard]] static std::vector<_QSSleepQueryResult> sleepResultsFromSamples(
        const std::vector<QSSampleRef>& samples, const BSCalendar& calendar);

    // The samples' time periods with overlaps merged, ascending, cut to the strict dates given.
    [[nodiscard]] static std::vector<BSDateInterval> coalesceTimePeriodsFromSamples(
        const std::vector<QSSampleRef>& samples, std::optional<BSDate> strictStartDate,
        std::optional<BSDate> strictEndDate);
    [[nodiscard]] static std::vector<BSDateInterval> coalesceDateIntervals(std::vector<BSDateInterval> intervals);
    [[nodiscard]] static BSTimeInterval totalDurationFromCoalescedDateIntervals(
        const std::vector<BSDateInterval>& intervals);
    // Time covered by the periods in each interval (calendar steps from start) up to end; with
    // `floorToYesterdayAtNoon` start and end move back to the start of their noon-based days
    // (midnight of D becomes noon of D-1), so each interval holds whole nights.
    [[nodiscard]] static std::vector<_QSIntervalTotal> calculateTotalDurationsWithTimePeriods(
        const std::vector<BSDateInterval>& timePeriods, BSDate startDate, BSDate endDate,
        const BSDateComponents& intervalComponents, bool floorToYesterdayAtNoon,
        const BSCalendar& calendar = BSCalendar::currentCalendar());
    // Regroups totals into consecutive intervals of `intervalComponents` from start (summed).
    [[nodiscard]] static std::vector<_QSIntervalTotal> coalesceTotalDurations(
        const std::vector<_QSIntervalTotal>& totals, BSDate startDate, const BSDateComponents& intervalComponents,
        const BSCalendar& calendar = BSCalendar::currentCalendar());
    // The average of the daily sums that have a sum, in `unit`; nullopt without any.
    [[nodiscard]] static std::optional<double> averageSumFromStatistics(
        const std::vector<QSStatistics>& statistics, const QSUnit& unit);
    // Charts of cumulative types over intervals longer than a day show the average daily sum.
    [[nodiscard]] static bool shouldUseDailyAverageWithDateComponents(
        const BSDateComponents& intervalComponents, const QSSampleTypeRef& sampleType);
    // How many samples start in each interval (intervals without any are left out).
    [[nodiscard]] static std::vector<_QSIntervalTotal> calculateCountStatisticsWithSamples(
        const std::vector<QSSampleRef>& samples, BSDate startDate, BSDate endDate,
        const BSDateComponents& intervalComponents, const BSCalendar& calendar = BSCalendar::currentCalendar());
    // The values (quantities in the canonical unit, category values) of the samples starting in
    // each interval, by interval.
    struct IncludedValues {
        BSDate startDate;
        BSDate endDate;
        std::vector<double> values;
    };
    [[nodiscard]] static std::vector<IncludedValues> calculateIncludedValuesWithSamples(
        const std::vector<QSSampleRef>& samples, BSDate startDate, BSDate endDate,
        const BSDateComponents& intervalComponents, const BSCalendar& calendar = BSCalendar::currentCalendar());

    // Groups date-ordered objects into consecutive intervals of `intervalComponents` from
    // `startDate` and combines each non-empty group (objects, interval start, interval end);
    // a combination that gives nothing is left out. `dateOf` gives an object's date.
    template <class T, class R>
    [[nodiscard]] static std::vector<R> arrayByCoalescingObjects(const std::vector<T>& objects, BSDate startDate,
        const BSDateComponents& intervalComponents, const BSCalendar& calendar,
        const std::function<std::optional<R>(const std::vector<T>& objects, BSDate intervalStart, BSDate intervalEnd)>&
            combiningBlock,
        const std::function<BSDate(const T&)>& dateOf)
    {
        std::vector<R> result;
        std::vector<T> group;
        BSDate intervalStart = startDate;
        BSDate intervalEnd = _nextIntervalStart(calendar, startDate, intervalComponents, 1);
        int64_t step = 1;
        auto flush = [&] {
            if (!group.empty()) {
                if (auto combined = combiningBlock(group, intervalStart, intervalEnd)) {
                    result.push_back(std::move(*combined));
                }
                group.clear();
            }
        };
        for (const auto& object : objects) {
            const BSDate date = dateOf(object);
            if (date < startDate) {
                continue;
            }
            while (date >= intervalEnd) {
                flush();
                intervalStart = intervalEnd;
                intervalEnd = _nextIntervalStart(calendar, startDate, intervalComponents, ++step);
            }
            group.push_back(object);
        }
        flush();
        return result;
    }

    // The start of interval `k` of calendar steps from `start` (k steps added at once).
    [[nodiscard]] static BSDate _nextIntervalStart(
        const BSCalendar& calendar, BSDate start, const BSDateComponents& components, int64_t k);
};
