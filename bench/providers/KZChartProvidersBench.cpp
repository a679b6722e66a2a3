// Speed of the chart providers on a year of demo data with 1,000,000 heart-rate readings added:
// each scope's chart points of steps and of heart rate from the store (goal: under 50 ms each),
// and the year of activity summaries (goal: under 20 ms). Each beside the same points made with
// SQLite alone.
#include "BSBenchPairs.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "HDDemoDataGenerator.h"
#include "KZChartProviderTestSupport.h"
#include "KZControllerManager.h"
#include "KZFormatting.h"
#include "KZPortraitActivitySummaryChartDataProvider.h"
#include "KZUpdateController.h"
#include "QSActivitySummary.h"
#include "QSActivitySummaryQuery.h"
#include "QSBareActivitySummaries.h"
#include "QSBenchStatement.h"
#include "QSDataUnitChartingRules.h"
#include "QSDataUnitController.h"
#include "QSDateCache.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "QSStatisticsCollectionQuery.h"
#include "QSUnitController.h"
#include "_QSQueryUtilities.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

constexpr int64_t KZBenchHeartRateSamples = 1'000'000;

struct KZChartBenchProfile {
    BSTestHealthProfile profile;
    // The run's preferences and caches stay out of the user's home.
    BSTestScopedHome home{"zovida-chart-providers-bench-home"};
    std::shared_ptr<KZControllerManager> manager;

    KZChartBenchProfile()
    {
        HDGenerateDemoDataOrAbort(profile.path().string(), 365);
        manager = std::make_shared<KZControllerManager>();
        // A reading every 31.5 seconds over the year.
        const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate);
        const QSUnit beats = QSUnit::unitFromString("count/min");
        const BSDate start = BSDate::now() - 365 * 86400.0;
        const double step = 365 * 86400.0 / KZBenchHeartRateSamples;
        std::vector<QSObjectRef> batch;
        for (int64_t i = 0; i < KZBenchHeartRateSamples; ++i) {
            const BSDate at = start + static_cast<double>(i) * step;
            batch.push_back(QSQuantitySample::quantitySampleWithType(
                type, QSQuantity(beats, 55.0 + static_cast<double>(i % 50)), at, at));
            if (batch.size() == 20'000 || i + 1 == KZBenchHeartRateSamples) {
                std::atomic<bool> done{false};
                manager->healthStore()->saveObjects(batch, [&](bool success, const BSErrorRef&) {
                    if (!success) std::abort();
                    done = true;
                });
                if (!BSRunLoop::main().runUntil([&] { return done.load(); }, 120)) std::abort();
                batch.clear();
            }
        }
    }
};

std::unique_ptr<KZChartBenchProfile> KZSharedChartProfileStorage;

KZChartBenchProfile& KZSharedChartProfile()
{
    if (!KZSharedChartProfileStorage) KZSharedChartProfileStorage = std::make_unique<KZChartBenchProfile>();
    return *KZSharedChartProfileStorage;
}

// state.range(0): data unit; state.range(1): time scope.
void BM_ChartPointsOfAScope(benchmark::State& state)
{
    auto& shared = KZSharedChartProfile();
    auto dataUnit = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(state.range(0));
    size_t points = 0;
    for (auto _ : state) {
        auto provider = KZTestChartDataProvider(shared.manager, dataUnit, state.range(1));
        if (!BSRunLoop::main().runUntil(
                [&] { return provider->hasLoadedData() && provider->chartPoints().has_value(); }, 30)) {
            state.SkipWithError("no chart points");
            break;
        }
        points = provider->chartPoints()->empty() ? 0 : provider->chartPoints()->front().size();
        state.PauseTiming();
        shared.manager->updateController()->removeObserver(provider, dataUnit->sampleType());
        provider.reset();
        state.ResumeTiming();
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ChartPointsOfAScope)
    ->ArgNames({"dataUnit", "scope"})
    ->ArgsProduct({{7, 6}, {KZTimeScopeHour, KZTimeScopeDay, KZTimeScopeWeek, KZTimeScopeMonth, KZTimeScopeYear}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// The bare baseline of a minimum-maximum chart: SQLite alone, the statement prepared once, and
// a C loop over the period's rows in the start-date index, keeping each interval's minimum and
// maximum; a point for each interval with readings, its values in the unit shown.
class KZBareMinMaxPoints {
public:
    KZBareMinMaxPoints(const std::string& directory, std::vector<double> boundaries, double unitFactor)
        : _statement(directory,
            "SELECT start_date, quantity FROM samples WHERE data_type = ?1 AND start_date >= ?2 AND start_date < ?3"
            " ORDER BY start_date;")
        , _boundaries(std::move(boundaries))
        , _unitFactor(unitFactor)
    {
    }

    struct Point {
        double x;
        double minimum;
        double maximum;
    };

    const std::vector<Point>& run(int64_t type)
    {
        points.clear();
        sqlite3_stmt* statement = _statement.bindTypeAndRange(type, _boundaries.front(), _boundaries.back());
        size_t interval = 0;
        bool open = false;
        Point point{};
        const auto close = [&] {
            if (open) points.push_back(point);
            open = false;
        };
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const double start = sqlite3_column_double(statement, 0);
            const double value = sqlite3_column_double(statement, 1) * _unitFactor;
            if (start >= _boundaries[interval + 1]) {
                close();
                while (start >= _boundaries[interval + 1]) ++interval;
            }
            if (!open) {
                point = {(_boundaries[interval] + _boundaries[interval + 1]) / 2, value, value};
                open = true;
            } else {
                point.minimum = std::min(point.minimum, value);
                point.maximum = std::max(point.maximum, value);
            }
        }
        close();
        _statement.reset();
        return points;
    }

    std::vector<Point> points;

private:
    QSBenchStatement _statement;
    std::vector<double> _boundaries;
    double _unitFactor;
};

// A provider's point and a bare one agree: the same date (to the millisecond) and value (to the
// last bits, which the two ways of adding up may differ in).
bool KZSameDate(const KZChartPointRef& point, double x)
{
    return std::abs(point->xValue().timeIntervalSinceReferenceDate() - x) < 1e-3;
}
bool KZSameValue(double value, double bare) { return std::abs(value - bare) <= 1e-9 * std::max(1.0, std::abs(value)); }

// Whether the provider's points are the bare ones: the same dates, minima and maxima.
bool KZBarePointsMatch(const std::vector<KZBareMinMaxPoints::Point>& bare, const KZChartPointArray& points)
{
    if (bare.size() != points.size()) return false;
    for (size_t i = 0; i < bare.size(); ++i) {
        if (!KZSameDate(points[i], bare[i].x)
            || !KZSameValue(points[i]->yValueForKey("min").doubleValue(), bare[i].minimum)
            || !KZSameValue(points[i]->yValueForKey("max").doubleValue(), bare[i].maximum))
            return false;
    }
    return true;
}

// The edges of the intervals of `components` from the start of a period, those inside it.
std::vector<double> KZBenchEdgesInside(const QSValueRange<BSDate>& period, const BSDateComponents& components)
{
    BSErrorRef error;
    const auto edges = QSIntervalBoundaries(
        BSCalendar::currentCalendar(), *period.minValue(), components, *period.minValue(), *period.maxValue(), &error);
    std::vector<double> inside;
    for (const BSDate& edge : edges.value_or(std::vector<BSDate>())) {
        if (edge <= *period.maxValue()) inside.push_back(edge.timeIntervalSinceReferenceDate());
    }
    return inside;
}

// The provider's points of `dataUnit` at `scope` beside `runBare`, in interleaved pairs: each
// pair makes a provider anew and waits for its points (it is let go outside the time). The run
// stops with an error unless `matches` finds the provider's first point array the bare one;
// "points" is `pointCount()` after the last pair.
template <class RunBare, class Matches, class PointCount>
void KZRunProviderPointPairs(benchmark::State& state, const QSDataUnitRef& dataUnit, int64_t scope, RunBare runBare,
    Matches matches, PointCount pointCount)
{
    auto& shared = KZSharedChartProfile();
    BSBenchPair pair;
    for (auto _ : state) {
        std::shared_ptr<KZPortraitChartDataProvider> provider;
        bool loaded = false;
        pair.run(
            [&] {
                provider = KZTestChartDataProvider(shared.manager, dataUnit, scope);
                loaded = BSRunLoop::main().runUntil(
                    [&] { return provider->hasLoadedData() && provider->chartPoints().has_value(); }, 30);
            },
            runBare);
        if (!loaded || provider->chartPoints()->empty() || !matches(provider->chartPoints()->front())) {
            state.SkipWithError("the points are not the bare ones");
            break;
        }
        state.counters["points"] = static_cast<double>(pointCount());
        state.PauseTiming();
        shared.manager->updateController()->removeObserver(provider, dataUnit->sampleType());
        provider.reset();
        state.ResumeTiming();
    }
    pair.report(state, "ms");
}

// Day, week, month and year (the hour has no period and reads nothing).
void KZEveryScopeWithAPeriod(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("scope")
        ->Arg(KZTimeScopeDay)
        ->Arg(KZTimeScopeWeek)
        ->Arg(KZTimeScopeMonth)
        ->Arg(KZTimeScopeYear)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(10);
}

// The heart-rate points of a scope (state.range(0)) beside the bare points of the same period
// and intervals, in interleaved pairs. The hour has no period and reads nothing: no baseline.
void BM_HeartRateChartPointsOfAScopeVersusBare(benchmark::State& state)
{
    auto& shared = KZSharedChartProfile();
    auto dataUnit = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(6);
    const int64_t scope = state.range(0);
    // The period and intervals the statistics provider asks for.
    const auto period = KZDateRangeForTimeScope(
        *shared.manager->dateCache(), scope, dataUnit->chartingRules()->shouldStartDayAtNoon());
    const auto type = std::static_pointer_cast<const QSQuantityType>(dataUnit->sampleType());
    const double unitFactor
        = QSQuantity(type->canonicalUnit(), 1).doubleValueForUnit(QSUnit::unitFromString("count/min"));
    KZBareMinMaxPoints bare(shared.profile.path().string(),
        KZBenchEdgesInside(period, dataUnit->chartingRules()->intervalComponentsForTimeScope(scope)), unitFactor);
    KZRunProviderPointPairs(
        state, dataUnit, scope, [&] { (void)bare.run(type->code()); },
        [&](const KZChartPointArray& points) { return KZBarePointsMatch(bare.points, points); },
        [&] { return bare.points.size(); });
}
BENCHMARK(BM_HeartRateChartPointsOfAScopeVersusBare)->Apply(KZEveryScopeWithAPeriod);

// The bare baseline of a cumulative chart: SQLite alone, each statement prepared once. The
// sources' ranks (ordered ones first, then the local device, then by ID), then a C sweep over the
// period's rows in start-date order: at each moment the highest-ranked source with samples under
// way counts, its samples spread evenly over their time; an interval with any sample has a point.
class KZBareCumulativePoints {
public:
    struct Point {
        double x;
        double value;
    };

    // `groups`: when not empty, the intervals' sums are averaged over each group of intervals
    // between these edges (the daily average per month).
    KZBareCumulativePoints(const std::string& directory, std::vector<double> boundaries, std::vector<double> groups)
        : _ranks(directory,
            "SELECT src.ROWID, so.position, src.is_local_device FROM unprotected.sources src"
            " LEFT JOIN unprotected.source_order so ON so.source_id = src.ROWID AND so.data_type = ?1;")
        , _rows(directory,
              "SELECT s.start_date, s.end_date, s.quantity, o.source_id FROM samples s"
              " JOIN objects o ON o.data_id = s.data_id WHERE s.data_type = ?1 AND s.start_date <= ?3"
              " AND s.start_date >= ?2 - ifnull((SELECT max_duration FROM sample_duration_bounds WHERE data_type ="
              " ?1), 0) ORDER BY s.start_date;")
        , _boundaries(std::move(boundaries))
        , _groups(std::move(groups))
    {
    }

    const std::vector<Point>& run(int64_t type)
    {
        rankSources(type);
        _sums.assign(_boundaries.size() - 1, 0.0);
        _counts.assign(_boundaries.size() - 1, 0);
        _levels.assign(_rankOf.size() + 1, Level{});
        _heap.clear();
        _time = _boundaries.front();
        _cursor = 0;
        sqlite3_stmt* rows = _rows.bindTypeAndRange(type, _boundaries.front(), _boundaries.back());
        while (sqlite3_step(rows) == SQLITE_ROW) {
            const double start = sqlite3_column_double(rows, 0);
            const double end = sqlite3_column_double(rows, 1);
            const double quantity = sqlite3_column_double(rows, 2);
            const auto found = sqlite3_column_type(rows, 3) == SQLITE_NULL
                ? _rankOf.end()
                : _rankOf.find(sqlite3_column_int64(rows, 3));
            const size_t rank = found == _rankOf.end() ? _rankOf.size() : found->second;
            advanceTo(start);
            countOverlaps(start, end);
            if (end <= start) {
                if (topRank() >= rank) addInstant(start, quantity);
                continue;
            }
            const double rate = quantity / (end - start);
            _heap.push_back({end, rank, rate});
            std::push_heap(_heap.begin(), _heap.end(), std::greater<>());
            _levels[rank].rate += rate;
            _levels[rank].count += 1;
        }
        _rows.reset();
        advanceTo(_boundaries.back());
        makePoints();
        return points;
    }

    std::vector<Point> points;

private:
    struct Active {
        double end;
        size_t rank;
        double rate;
        bool operator>(const Active& other) const { return end > other.end; }
    };
    struct Level {
        double rate = 0;
        int64_t count = 0;
    };

    void rankSources(int64_t type)
    {
        // (not ordered, position, not the local device, ID): smaller ranks higher.
        std::vector<std::tuple<int, int64_t, int, int64_t>> keys;
        sqlite3_stmt* ranks = _ranks.statement();
        sqlite3_bind_int64(ranks, 1, type);
        while (sqlite3_step(ranks) == SQLITE_ROW) {
            const bool ordered = sqlite3_column_type(ranks, 1) != SQLITE_NULL;
            keys.emplace_back(ordered ? 0 : 1, ordered ? sqlite3_column_int64(ranks, 1) : 0,
                sqlite3_column_int64(ranks, 2) != 0 ? 0 : 1, sqlite3_column_int64(ranks, 0));
        }
        _ranks.reset();
        std::sort(keys.begin(), keys.end());
        _rankOf.clear();
        for (size_t i = 0; i < keys.size(); ++i) _rankOf[std::get<3>(keys[i])] = i;
    }

    size_t topRank() const
    {
        size_t rank = 0;
        while (rank < _levels.size() && _levels[rank].count == 0) ++rank;
        return rank;
    }

    size_t intervalOf(double time) const
    {
        const auto it = std::upper_bound(_boundaries.begin(), _boundaries.end(), time);
        if (it == _boundaries.begin()) return _sums.size();
        const auto index = static_cast<size_t>(it - _boundaries.begin()) - 1;
        return index == _sums.size() && time == _boundaries.back() ? index - 1 : index;
    }

    void addInstant(double at, double quantity)
    {
        if (const size_t index = intervalOf(at); index < _sums.size()) _sums[index] += quantity;
    }

    void countOverlaps(double start, double end)
    {
        if (end > start && end <= _boundaries.front()) return;
        for (size_t index = intervalOf(std::max(start, _boundaries.front())); index < _counts.size(); ++index) {
            _counts[index] += 1;
            if (_boundaries[index + 1] >= end) break;
        }
    }

    void advanceTo(double time)
    {
        while (!_heap.empty() && _heap.front().end <= time) {
            const Active done = _heap.front();
            integrate(done.end);
            std::pop_heap(_heap.begin(), _heap.end(), std::greater<>());
            _heap.pop_back();
            Level& level = _levels[done.rank];
            level.rate = --level.count == 0 ? 0 : level.rate - done.rate;
        }
        integrate(time);
    }

    // The top source's rate from the last moment to `time`, split at the interval edges.
    void integrate(double time)
    {
        if (time <= _time) return;
        const size_t top = topRank();
        if (top < _levels.size()) {
            const double rate = _levels[top].rate;
            double from = std::max(_time, _boundaries.front());
            const double to = std::min(time, _boundaries.back());
            while (_cursor < _sums.size() && _boundaries[_cursor + 1] <= from) ++_cursor;
            while (from < to && _cursor < _sums.size()) {
                const double edge = std::min(to, _boundaries[_cursor + 1]);
                _sums[_cursor] += rate * (edge - from);
                from = edge;
                if (from >= _boundaries[_cursor + 1]) ++_cursor;
            }
        }
        _time = time;
    }

    void makePoints()
    {
        points.clear();
        if (_groups.empty()) {
            for (size_t i = 0; i < _sums.size(); ++i) {
                if (_counts[i] > 0) points.push_back({(_boundaries[i] + _boundaries[i + 1]) / 2, _sums[i]});
            }
            return;
        }
        size_t group = 0;
        double total = 0;
        size_t days = 0;
        const auto flush = [&] {
            if (days > 0)
                points.push_back({(_groups[group] + _groups[group + 1]) / 2, total / static_cast<double>(days)});
            total = 0;
            days = 0;
        };
        for (size_t i = 0; i < _sums.size(); ++i) {
            if (_counts[i] == 0) continue;
            while (_boundaries[i] >= _groups[group + 1]) {
                flush();
                ++group;
            }
            total += _sums[i];
            ++days;
        }
        flush();
    }

    QSBenchStatement _ranks;
    QSBenchStatement _rows;
    std::vector<double> _boundaries;
    std::vector<double> _groups;
    std::unordered_map<int64_t, size_t> _rankOf;
    std::vector<double> _sums;
    std::vector<int64_t> _counts;
    std::vector<Level> _levels;
    std::vector<Active> _heap;
    double _time = 0;
    size_t _cursor = 0;
};

// The step points of a scope (state.range(0)) beside the bare points of the same period and
// intervals, in interleaved pairs (the hour, without a period, reads nothing).
void BM_StepChartPointsOfAScopeVersusBare(benchmark::State& state)
{
    auto& shared = KZSharedChartProfile();
    auto dataUnit = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(7);
    const int64_t scope = state.range(0);
    const auto period = KZDateRangeForTimeScope(
        *shared.manager->dateCache(), scope, dataUnit->chartingRules()->shouldStartDayAtNoon());
    const BSDateComponents interval = dataUnit->chartingRules()->intervalComponentsForTimeScope(scope);
    const bool dailyAverage
        = _QSQueryUtilities::shouldUseDailyAverageWithDateComponents(interval, dataUnit->sampleType());
    const auto type = std::static_pointer_cast<const QSQuantityType>(dataUnit->sampleType());
    KZBareCumulativePoints bare(shared.profile.path().string(),
        KZBenchEdgesInside(period, dailyAverage ? qs_oneDay() : interval),
        dailyAverage ? KZBenchEdgesInside(period, interval) : std::vector<double>());
    KZRunProviderPointPairs(
        state, dataUnit, scope, [&] { (void)bare.run(type->code()); },
        [&](const KZChartPointArray& points) {
            if (points.size() != bare.points.size()) return false;
            for (size_t i = 0; i < bare.points.size(); ++i) {
                if (!KZSameDate(points[i], bare.points[i].x)
                    || !KZSameValue(points[i]->yValue().doubleValue(), bare.points[i].value))
                    return false;
            }
            return true;
        },
        [&] { return bare.points.size(); });
}
BENCHMARK(BM_StepChartPointsOfAScopeVersusBare)->Apply(KZEveryScopeWithAPeriod);

// The bare baseline of the year of activity summaries: the cache read with SQLite alone (see
// QSBareActivitySummaries), then the charts' values in plain loops: each month's averages for
// the year, and a set per day of the month, the week and today. The month and day edges are
// taken as day indices before timing; days are taken as 86,400 s from the first one's start.
class KZBareActivityPoints {
public:
    struct Set {
        double x;
        double move;
        double moveGoal;
        double exercise;
        double exerciseGoal;
        double stand;
        double standGoal;
    };

    struct Edges {
        int64_t from;
        int64_t to;
        // The first day index of each month from the one holding `from`, and past `to`.
        std::vector<int64_t> monthStarts;
        // The 15th of each of those months.
        std::vector<double> fifteenths;
        int64_t firstDayOfMonth;
        int64_t firstDayOfWeek;
        int64_t today;
        double endOfMonth;
        double fromDayStart;
        double energyFactor;
    };

    KZBareActivityPoints(const std::string& directory, Edges edges)
        : _summaries(directory)
        , _edges(std::move(edges))
    {
    }

    void run()
    {
        year.clear();
        month.clear();
        week.clear();
        day.clear();
        const auto& rows = _summaries.run(_edges.from, _edges.to);
        size_t monthIndex = 0;
        for (size_t first = 0; first < rows.size();) {
            while (rows[first].index >= _edges.monthStarts[monthIndex + 1]) ++monthIndex;
            Set sum{_edges.fifteenths[monthIndex], 0, 0, 0, 0, 0, 0};
            size_t last = first;
            for (; last < rows.size() && rows[last].index < _edges.monthStarts[monthIndex + 1]; ++last) {
                const auto& row = rows[last];
                sum.move += row.move * _edges.energyFactor;
                sum.moveGoal += row.moveGoal * _edges.energyFactor;
                sum.exercise += row.exercise;
                sum.exerciseGoal += row.exerciseGoal;
                sum.stand += row.stand;
                sum.standGoal += row.standGoal;
            }
            const auto n = static_cast<double>(last - first);
            year.push_back({sum.x, sum.move / n, sum.moveGoal / n, sum.exercise / n, sum.exerciseGoal / n,
                sum.stand / n, sum.standGoal / n});
            first = last;
        }
        for (const auto& row : rows) {
            const double dayStart = _edges.fromDayStart + static_cast<double>(row.index - _edges.from) * 86400;
            if (_edges.endOfMonth <= dayStart) break;
            const Set set{dayStart + 43200, row.move * _edges.energyFactor, row.moveGoal * _edges.energyFactor,
                row.exercise, row.exerciseGoal, row.stand, row.standGoal};
            if (row.index >= _edges.today) day.push_back(set);
            if (row.index >= _edges.firstDayOfWeek) week.push_back(set);
            if (row.index >= _edges.firstDayOfMonth) month.push_back(set);
        }
    }

    std::vector<Set> year;
    std::vector<Set> month;
    std::vector<Set> week;
    std::vector<Set> day;

private:
    QSBareActivitySummaries _summaries;
    Edges _edges;
};

// The edges the provider partitions by, from its own calendar, date cache and energy unit.
KZBareActivityPoints::Edges KZBareActivityEdges(const KZControllerManager& manager)
{
    const BSCalendar calendar = BSCalendar::calendarWithIdentifier(BSCalendarIdentifierGregorian);
    const auto& dateCache = *manager.dateCache();
    const auto period = KZDateRangeForTimeScope(dateCache, KZTimeScopeYear, false);
    const auto range
        = QSActivitySummaryIndexRangeOfPredicate(QSQuery::predicateForActivitySummariesBetweenStartDateComponents(
            qs_activitySummaryDateComponentsFromDate(calendar, *period.minValue()),
            qs_activitySummaryDateComponentsFromDate(calendar, *period.maxValue())));
    KZBareActivityPoints::Edges edges{};
    edges.from = range->first;
    edges.to = range->second;
    const BSDateComponents first = QSDateComponentsForActivitySummaryIndex(edges.from);
    int64_t year = first.year();
    int64_t month = first.month();
    while (edges.monthStarts.empty() || edges.monthStarts.back() <= edges.to) {
        edges.monthStarts.push_back(QSActivitySummaryIndexForComponents(year, month, 1));
        BSDateComponents fifteenth;
        fifteenth.setYear(year);
        fifteenth.setMonth(month);
        fifteenth.setDay(15);
        edges.fifteenths.push_back(calendar.dateFromComponents(fifteenth)->timeIntervalSinceReferenceDate());
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    edges.firstDayOfMonth = QSActivitySummaryIndexForDate(calendar, dateCache.startOfMonth(false));
    edges.firstDayOfWeek = QSActivitySummaryIndexForDate(calendar, dateCache.startOfWeek(false));
    edges.today = QSActivitySummaryIndexForDate(calendar, dateCache.startOfDay(false));
    edges.endOfMonth = dateCache.endOfMonth(false).timeIntervalSinceReferenceDate();
    edges.fromDayStart = calendar.dateFromComponents(first)->timeIntervalSinceReferenceDate();
    auto energy = manager.dataUnitController()->dataUnitWithIdentifier(8);
    const QSUnit energyUnit = manager.unitController()->unitForDataUnit(energy).value_or(QSUnit::kilocalorieUnit());
    edges.energyFactor = QSQuantity(QSUnit::kilocalorieUnit(), 1).doubleValueForUnit(energyUnit);
    return edges;
}

// Whether the provider's sets of a scope are the bare ones: the same dates and values.
bool KZBareSetsMatch(const std::vector<KZBareActivityPoints::Set>& bare,
    const std::optional<std::vector<KZActivitySummaryChartPointSetRef>>& sets)
{
    if (!sets || sets->size() != bare.size()) return false;
    const auto same = [](const KZChartPointRef& point, double x, double value) {
        return KZSameDate(point, x) && KZSameValue(point->yValue().doubleValue(), value);
    };
    for (size_t i = 0; i < bare.size(); ++i) {
        const auto& set = *(*sets)[i];
        const auto& b = bare[i];
        if (!same(set.activeEnergyBurnedChartPoint(), b.x, b.move)
            || !same(set.activeEnergyGoalChartPoint(), b.x, b.moveGoal)
            || !same(set.exerciseTimeChartPoint(), b.x, b.exercise)
            || !same(set.exerciseTimeGoalChartPoint(), b.x, b.exerciseGoal)
            || !same(set.standHoursChartPoint(), b.x, b.stand)
            || !same(set.standHoursGoalChartPoint(), b.x, b.standGoal))
            return false;
    }
    return true;
}

// The year's summaries made into the provider's sets: whether they came.
bool KZFillActivitySummaries(KZPortraitActivitySummaryChartDataProvider& provider)
{
    (void)provider.activitySummaryChartPointsForTimeScope(KZTimeScopeYear);
    return BSRunLoop::main().runUntil(
        [&] {
            return !provider.activitySummariesAreLoading()
                && provider.activitySummaryChartPointsForTimeScope(KZTimeScopeYear).has_value();
        },
        30);
}

// Beside the bare read of the cache and the same sets, in interleaved pairs. A first fill before
// the pairs leaves the store's cache current: both read it.
void BM_YearOfActivitySummaries(benchmark::State& state)
{
    auto& shared = KZSharedChartProfile();
    if (!KZFillActivitySummaries(*KZPortraitActivitySummaryChartDataProvider::create(shared.manager))) {
        state.SkipWithError("no summaries");
        return;
    }
    KZBareActivityPoints bare(shared.profile.path().string(), KZBareActivityEdges(*shared.manager));
    BSBenchPair pair;
    size_t sets = 0;
    for (auto _ : state) {
        // Made once per process by the provider cache, with its change query: outside the time.
        state.PauseTiming();
        auto provider = KZPortraitActivitySummaryChartDataProvider::create(shared.manager);
        for (int i = 0; i < 10; ++i) BSRunLoop::main().runOnce(0.01);
        state.ResumeTiming();
        bool filled = false;
        pair.run([&] { filled = KZFillActivitySummaries(*provider); }, [&] { bare.run(); });
        if (!filled) {
            state.SkipWithError("no summaries");
            break;
        }
        if (!KZBareSetsMatch(bare.year, provider->activitySummaryChartPointsForTimeScope(KZTimeScopeYear))
            || !KZBareSetsMatch(bare.month, provider->activitySummaryChartPointsForTimeScope(KZTimeScopeMonth))
            || !KZBareSetsMatch(bare.week, provider->activitySummaryChartPointsForTimeScope(KZTimeScopeWeek))
            || !KZBareSetsMatch(bare.day, provider->activitySummaryChartPointsForTimeScope(KZTimeScopeDay))) {
            state.SkipWithError("the bare sets are not the provider's");
            break;
        }
        sets = provider->activitySummariesForTimeScope(KZTimeScopeYear)
                   .value_or(std::vector<QSActivitySummary>())
                   .size();
        state.PauseTiming();
        provider.reset();
        state.ResumeTiming();
    }
    pair.report(state, "ms");
    state.counters["summaries"] = static_cast<double>(sets);
}
BENCHMARK(BM_YearOfActivitySummaries)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
    for (int i = 0; i < 50; ++i) BSRunLoop::main().runOnce(0.01);
    KZSharedChartProfileStorage.reset();
    return 0;
}
