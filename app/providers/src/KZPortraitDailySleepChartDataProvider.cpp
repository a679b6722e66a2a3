/*
 * Fetches sleep results for the chart's time scope and turns them into chart points and an
 * average. One query covers the whole scope in one-day steps, and its results become the
 * provider's stored value. The point and average methods read that value back later: the year
 * scope gets a point per month with data, other scopes get a point per result. Times within a
 * point are offsets from the start of the sleep day, not from midnight.
 */
#include "KZPortraitDailySleepChartDataProvider.h"

#include "KZControllerManager.h"
#include "KZFormatting.h"
#include "KZShellBundle.h"
#include "QSUIFunctions.h"

std::shared_ptr<QSFetchOperation> KZPortraitDailySleepChartDataProvider::fetchOperationWithCompletion(
    FetchCompletion completion)
{
    return KZHealthQueryFetchOperation(
        controllerManager(), std::move(completion), [this](const KZFetchResultReport& report) {
            return _queriesWithCompletion(
                [report](const std::vector<_QSSleepQueryResult>& results, const BSErrorRef& error) {
                    // On an error the results are dropped and an empty value is reported, so the
                    // typed read in `_storedResults` finds nothing.
                    report(error ? std::any() : std::any(results), error);
                });
        });
}

std::vector<std::shared_ptr<QSQuery>> KZPortraitDailySleepChartDataProvider::_queriesWithCompletion(
    _QSQueryUtilities::SleepCompletion completion)
{
    auto manager = controllerManager();
    const auto& dateCache = *manager->dateCache();
    // Sleep days start at noon in every scope.
    const auto start = KZStartDateForTimeScope(dateCache, timeScope(), true);
    const auto end = KZEndDateForTimeScope(dateCache, timeScope(), true);
    return {_QSQueryUtilities::sleepQueryWithStartDate(
        start, end, qs_oneDay(), BSCalendar::currentCalendar(), manager->healthStore(), std::move(completion))};
}

// The pointer form of any_cast gives null instead of throwing when the value is empty or of
// another type. The pointer refers into the stored value, so use it before that value is replaced.
// Calling `value()` can also start a fetch.
const std::vector<_QSSleepQueryResult>* KZPortraitDailySleepChartDataProvider::_storedResults()
{
    return std::any_cast<std::vector<_QSSleepQueryResult>>(&value());
}

std::optional<KZChartPointArrays> KZPortraitDailySleepChartDataProvider::generateChartPoints()
{
    const auto* results = _storedResults();
    if (!results) return std::nullopt;
    if (timeScope() == KZTimeScopeYear) {
        auto manager = controllerManager();
        // This is the same noon-based start the query used for the year, so the months are counted
        // from the first day that was fetched.
        const auto start
            = manager ? KZStartDateForTimeScope(*manager->dateCache(), KZTimeScopeYear, true) : std::nullopt;
        // Without a start the months can't be laid out, so the chart gets one empty series. A
        // nullopt is kept for the case where no results are stored.
        if (!start) return KZChartPointArrays{KZChartPointArray()};
        return KZChartPointArrays{_monthlyChartPointsFromQueryResults(*results, *start)};
    }
    return KZChartPointArrays{_dailyChartPointsFromQueryResults(*results)};
}

KZChartPointArray KZPortraitDailySleepChartDataProvider::_dailyChartPointsFromQueryResults(
    const std::vector<_QSSleepQueryResult>& results)
{
    KZChartPointArray points;
    points.reserve(results.size());
    for (const auto& result : results) points.push_back(_chartPointFromQueryResult(result));
    return points;
}

// Flattens the sleep intervals into start and end offsets, two per interval. For a day starting at
// noon, sleep from 23:00 to 02:00 and from 02:30 to 07:00 gives offsets of 11, 14, 14.5 and 19
// hours. A day without intervals still gives a point, with no offsets.
std::shared_ptr<KZDailySleepSeriesChartPoint> KZPortraitDailySleepChartDataProvider::_chartPointFromQueryResult(
    const _QSSleepQueryResult& result)
{
    const BSDate dayStart = result.resultInterval.startDate;
    std::vector<double> offsets;
    for (const auto& interval : result.preferredDateIntervals()) {
        offsets.push_back(interval.startDate - dayStart);
        offsets.push_back(interval.endDate() - dayStart);
    }
    auto point = std::make_shared<KZDailySleepSeriesChartPoint>();
    point->setTimeIntervalOffsets(std::move(offsets));
    // The point sits at the end of the sleep day, so the night from 4 to 5 May is plotted on 5
    // May.
    point->setXValue(result.resultInterval.endDate());
    return point;
}

// Groups results by month and reduces each month to two offsets: the mean start of the first
// interval and the mean end of the last. Nights of 11 to 19 hours and 12 to 21 hours after noon
// give 11.5 and 20. Gaps within a night don't show here, unlike in the daily points.
KZChartPointArray KZPortraitDailySleepChartDataProvider::_monthlyChartPointsFromQueryResults(
    const std::vector<_QSSleepQueryResult>& results, const BSDate& startDate)
{
    BSDateComponents oneMonth;
    oneMonth.setMonth(1);
    return _QSQueryUtilities::arrayByCoalescingObjects<_QSSleepQueryResult, KZChartPointRef>(
        results, startDate, oneMonth, BSCalendar::currentCalendar(),
        [](const std::vector<_QSSleepQueryResult>& month, BSDate monthStart,
            BSDate monthEnd) -> std::optional<KZChartPointRef> {
            // A month without results gives no point, which also keeps the division below from
            // dividing by zero.
            if (month.empty()) return std::nullopt;
            double firstStartSum = 0;
            double lastEndSum = 0;
            for (const auto& result : month) {
                const auto& intervals = result.preferredDateIntervals();
                if (intervals.empty()) continue;
                firstStartSum += intervals.front().startDate - result.startDate();
                lastEndSum += intervals.back().endDate() - result.startDate();
            }
            const auto count = static_cast<double>(month.size());
            auto point = std::make_shared<KZDailySleepSeriesChartPoint>();
            point->setTimeIntervalOffsets({firstStartSum / count, lastEndSum / count});
            point->setXValue(QSUIMidDate(monthStart, monthEnd));
            return point;
        },
        [](const _QSSleepQueryResult& result) { return result.startDate(); });
}

std::optional<double> KZPortraitDailySleepChartDataProvider::generateAverageValue()
{
    const auto* results = _storedResults();
    if (!results || results->empty()) return std::nullopt;
    double sum = 0;
    int64_t count = 0;
    for (const auto& result : *results) {
        const auto& intervals = result.preferredDateIntervals();
        // Days without intervals don't count towards the average: 7 hours, nothing and 8 hours
        // give 15 / 2 = 7.5 hours.
        if (intervals.empty()) continue;
        sum += _QSQueryUtilities::totalDurationFromCoalescedDateIntervals(intervals);
        ++count;
    }
    // Results that all lack intervals average to zero, while having no results at all gave nullopt
    // above.
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

std::optional<std::string> KZPortraitDailySleepChartDataProvider::averageSecondaryValueFormatString()
{
    return KZLocalizedString("DAILY_AVERAGE %@");
}
