// The interactive graph on a year of heart rate (1,000,000 samples, one every 31.5 s): a frame of
// the week zoom scrolled over cached blocks, and one day block of the chart cache from the store
// beside a bare SQLite loop over the same hours.
#include "BSBenchPairs.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "QSBenchLatch.h"
#include "QSBenchStatement.h"
#include "QSCacheBackedChartSeriesDataSource.h"
#include "QSChartCache.h"
#include "QSDataUnitController.h"
#include "QSGraphTestSupport.h"
#include "QSHealthStore.h"
#include "QSOutstandingFetchOperationManager.h"
#include "QSQuantitySample.h"
#include "QSQuantityTypeDataSource.h"
#include "QSUnitController.h"
#include "TKScreen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr int64_t kSamples = 1'000'000;
constexpr double kYearStart = 788'918'400; // 2026-01-01 00:00 UTC
// 31,536,000 seconds shared among 1,000,000 samples gives 31.536 s between readings, about 114 in
// each hour.
constexpr double kStep = 365 * 86400.0 / kSamples;

// The data both benchmarks read. Members are initialised in the order declared, so the profile
// exists before the store is made; the unit controller comes last, in the constructor, once the
// samples are saved.
struct QSGraphBenchProfile {
    BSTestHealthProfile profile;
    std::shared_ptr<QSHealthStore> store = std::make_shared<QSHealthStore>();
    std::shared_ptr<QSUnitController> unitController;
    QSDataUnitRef heartRate = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(6);

    QSGraphBenchProfile()
    {
        const auto type = QSObjectType::quantityTypeForIdentifier("QSQuantityTypeIdentifierHeartRate");
        const QSUnit bpm = QSUnit::unitFromString("count/min");
        std::vector<QSObjectRef> batch;
        for (int64_t i = 0; i < kSamples; ++i) {
            const BSDate at(kYearStart + static_cast<double>(i) * kStep);
            // Values run from about 45 to 111: a slow wave of 25 around 70, plus a sawtooth of 0
            // to 16. One wave takes about 6,283 samples, or 55 hours, so the hourly extremes
            // differ along the year.
            const double value = 70 + 25 * std::sin(static_cast<double>(i) * 0.001) + static_cast<double>(i % 17);
            batch.push_back(QSQuantitySample::quantitySampleWithType(type, QSQuantity(bpm, value), at, at));
            if (batch.size() >= 20'000) {
                save(batch);
                batch.clear();
            }
        }
        // Saves what a last, partly filled batch holds. With 1,000,000 samples in batches of
        // 20,000 the loop has already made 50 full saves, and this one is empty.
        save(batch);
        unitController = QSUnitController::create(store);
    }
    // Blocks until the store reports completion. The callback refers to a latch on this stack
    // frame, so the method must not return before it has run.
    void save(const std::vector<QSObjectRef>& batch)
    {
        QSBenchLatch latch;
        store->saveObjects(batch, [&](bool, const BSErrorRef&) { latch.open(); });
        latch.wait();
    }
    // Each call gives a new, empty cache over the shared store, so blocks fetched by one benchmark
    // cannot speed up the other.
    std::shared_ptr<QSChartCache> makeCache() const
    {
        auto cache = QSChartCache::create();
        cache->setDataSource(std::make_shared<QSQuantityTypeDataSource>(
            unitController, QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax, heartRate, store));
        cache->setOperationManager(QSOutstandingFetchOperationManager::initWithMaxConcurrentFetchOperations(4));
        return cache;
    }
};

// Built on the first call and kept for the process. Both benchmarks call it before their timed
// loops, so writing the samples is never part of a measured time.
QSGraphBenchProfile& shared()
{
    static QSGraphBenchProfile profile;
    return profile;
}

void waitForBlocks(QSChartCache& cache, const std::vector<QSGraphSeriesDataBlockPath>& paths)
{
    // The count is complete before the first fetch is issued, so a callback that comes early
    // cannot bring it to zero too soon.
    size_t left = paths.size();
    for (const auto& path : paths) {
        cache.fetchResultsForBlockPath(path, [&](QSGraphSeriesPointArrayRef, const BSErrorRef&) { --left; });
    }
    (void)BSRunLoop::main().runUntil([&] { return left == 0; }, 120.0);
}

// One frame: a scroll of 30 points and the drawing of the whole view at scale 2.
void graph_frame_week_zoom_cached(benchmark::State& state)
{
    auto& profile = shared();
    auto cache = profile.makeCache();
    const BSDate yearEnd(kYearStart + 365 * 86400.0);
    // Fetches the whole year's blocks ahead of the loop, so that the timed frames draw from the
    // cache instead of waiting for the store.
    waitForBlocks(*cache, QSGraphSeriesDataBlockPathsFromDate(BSDate(kYearStart), yearEnd, QSGraphZoomLevelWeek));
    auto series = QSGraphTestMakeSeries(QSGraphTestMinMax, TKColor::systemRedColor());
    auto source = std::make_shared<QSCacheBackedChartSeriesDataSource>();
    source->setChartCache(cache);
    series->setDataSource(source);
    series->setAxisScalingRule(profile.heartRate->chartingRules()->axisScalingRule());
    auto delegate = std::make_shared<QSGraphTestDelegate>();
    delegate->series = {series};
    const TKSize size{667, 375};
    auto graph = QSGraphTestMakeGraphView(QSGraphZoomLevelWeek, size);
    graph->setDelegate(delegate);
    graph->setAxisRange({BSDate(kYearStart), yearEnd});
    // Layout and the first scaling of the y axis are done here, without animation, to keep this
    // setup out of the timed frames.
    graph->layoutIfNeeded();
    graph->forceYAxisAutoScaleAnimated(false);
    double direction = 30;
    for (auto _ : state) {
        const auto before = graph->visibleDateRange();
        graph->_handleScroll({}, static_cast<TKFloat>(direction), 0);
        // An unchanged range means that the scroll has met an end of the axis. The sign flips, so
        // the next frame moves the other way and the loop can run for any number of iterations.
        if (graph->visibleDateRange() == before) {
            direction = -direction;
        }
        // A new context for each frame, 1334 by 750 pixels at scale 2, so making the bitmap is
        // part of the frame's time.
        TKGraphicsContext context(size, true, 2);
        graph->renderInContext(context);
        benchmark::DoNotOptimize(context.scale());
    }
    state.counters["blocks"] = static_cast<double>(cache->_cachedBlockCount());
}
BENCHMARK(graph_frame_week_zoom_cached)->Unit(benchmark::kMillisecond);

// The bare baseline of a day block: SQLite alone, the statement prepared once, and a C loop
// over the day's rows in the start-date index, keeping each hour's minimum and maximum.
class QSBareHourlyMinMax {
public:
    explicit QSBareHourlyMinMax(const std::string& directory)
        : _statement(directory,
            "SELECT start_date, quantity FROM samples WHERE data_type = ?1 AND start_date >= ?2"
            " AND start_date < ?3 ORDER BY start_date;")
    {
    }

    // The number of hours with readings.
    int64_t run(int64_t type, double start, double end)
    {
        // Rows come in start-date order, so the hour never goes back and one running pair of
        // extremes is enough. A change of hour closes one pair and opens the next.
        sqlite3_stmt* statement = _statement.bindTypeAndRange(type, start, end);
        int64_t hours = 0;
        // No row can fall in hour -1, since the query starts at `start`; the first row therefore
        // opens an hour. A reading 5,400 s after the start falls in hour 1.
        int64_t hour = -1;
        double minimum = 0;
        double maximum = 0;
        double extremes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto rowHour = static_cast<int64_t>((sqlite3_column_double(statement, 0) - start) / 3600);
            const double value = sqlite3_column_double(statement, 1);
            if (rowHour != hour) {
                // The sum has no meaning of its own; it uses each hour's result so that the
                // compiler cannot drop the work. The first addition adds only zeros.
                extremes += minimum + maximum;
                hour = rowHour;
                minimum = maximum = value;
                ++hours;
            } else {
                minimum = std::min(minimum, value);
                maximum = std::max(maximum, value);
            }
        }
        // The last hour has no later row to close it, so its pair is added here.
        benchmark::DoNotOptimize(extremes + minimum + maximum);
        _statement.reset();
        return hours;
    }

private:
    QSBenchStatement _statement;
};

// One day block at the day zoom (24 hourly minimum-maximum points over ~2,740 samples), from a
// store query to the points on the main queue, beside the bare loop over the same day, in
// interleaved pairs.
void chart_cache_block_day_zoom_vs_bare_sqlite(benchmark::State& state)
{
    auto& profile = shared();
    auto cache = profile.makeCache();
    QSBareHourlyMinMax bare(profile.profile.path().string());
    const int64_t type = profile.heartRate->sampleType()->code();
    BSBenchPair pair;
    int64_t day = 0;
    for (auto _ : state) {
        // One hour past midnight puts the date well inside the day's block, clear of the border
        // with the day before. The modulo keeps the days within 0 to 359, inside the year of data.
        const auto path = QSGraphSeriesDataBlockPathContainingDate(
            BSDate(kYearStart + static_cast<double>(day++ % 360) * 86400 + 3600), QSGraphZoomLevelDay);
        // Declared anew in each iteration: the wait below ends when this is no longer null, so a
        // result kept from the previous day would end it at once.
        QSGraphSeriesPointArrayRef points;
        int64_t hours = 0;
        pair.run(
            [&] {
                // Dropping the cached blocks is part of the timed side and makes the fetch go to
                // the store.
                cache->invalidateCache();
                cache->fetchResultsForBlockPath(
                    path, [&](QSGraphSeriesPointArrayRef result, const BSErrorRef&) { points = result; });
                (void)BSRunLoop::main().runUntil([&] { return points != nullptr; }, 30.0);
            },
            [&] {
                // The bounds come from the block path itself, so both sides cover the same hours.
                hours = bare.run(type, QSGraphSeriesDataBlockPathStartDate(path).timeIntervalSinceReferenceDate(),
                    QSGraphSeriesDataBlockPathEndDate(path).timeIntervalSinceReferenceDate());
            });
        // With about 114 readings an hour, each of the 24 hours must yield a point on both sides.
        // A fetch that timed out leaves `points` null and is caught here too.
        if (!points || points->size() != 24 || hours != 24) {
            state.SkipWithError("a day block without 24 points");
            break;
        }
    }
    pair.report(state, "ms", "cache");
}
// 360 iterations match the modulo above, so each day is fetched once.
BENCHMARK(chart_cache_block_day_zoom_vs_bare_sqlite)->Unit(benchmark::kMillisecond)->Iterations(360)->UseRealTime();

} // namespace
