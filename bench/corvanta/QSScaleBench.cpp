// Statistics at scale: the heart-rate year and month charts (a discrete type) on a decade of
// readings every minute (5.26 million) and on a year of a million, each beside a bare count(*)
// over the same start-date index range, measured as interleaved pairs. Goal: vs_count at most
// 0.3. The profiles are written through the store by the benchmark and removed after it.
#include "BSCalendar.h"
#include "BSTestSupport.h"
#include "QSBenchLatch.h"
#include "QSBenchStatement.h"
#include "QSHealthStore.h"
#include "QSHeartRateReadings.h"
#include "QSQuantitySample.h"
#include "QSStatisticsCollectionQuery.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

BSCalendar QSScaleCalendar()
{
    BSCalendar calendar(BSCalendarIdentifierGregorian);
    calendar.setTimeZone(*BSTimeZone::timeZoneWithName("Europe/Berlin"));
    return calendar;
}

BSDate QSScaleLocalDate(int64_t year, int64_t month, int64_t day)
{
    BSDateComponents components;
    components.setYear(year);
    components.setMonth(month);
    components.setDay(day);
    return *QSScaleCalendar().dateFromComponents(components);
}

// Every profile ends at this local midnight; the charts end there too.
const BSDate& QSScaleEnd()
{
    static const BSDate end = QSScaleLocalDate(2026, 12, 1);
    return end;
}

// Heart-rate readings without duration, `count` of them evenly spread over `days` days up to
// the end, from one source.
struct QSScaleProfile {
    BSTestTemporaryDirectory directory{"qs-scale-bench"};
    std::unique_ptr<QSHealthStore> store;

    QSScaleProfile(int64_t days, int64_t count)
    {
        store = std::make_unique<QSHealthStore>(directory.path().string());
        QSSaveHeartRateReadings(*store, days, count, QSScaleEnd());
    }
};

std::unique_ptr<QSScaleProfile> QSDecadeStorage;
std::unique_ptr<QSScaleProfile> QSYearStorage;

QSScaleProfile& QSScaleProfileFor(int64_t which)
{
    auto& storage = which == 0 ? QSDecadeStorage : QSYearStorage;
    if (!storage) {
        storage = which == 0 ? std::make_unique<QSScaleProfile>(3652, 3652 * 1440)
                             : std::make_unique<QSScaleProfile>(365, 1'000'000);
    }
    return *storage;
}

// The bare baseline: SQLite alone counting the rows of the range over the same index.
class QSBareCount {
public:
    explicit QSBareCount(const std::string& directory)
        : _statement(
            directory, "SELECT count(*) FROM samples WHERE data_type = ? AND start_date >= ? AND start_date < ?;")
    {
    }

    int64_t run(int64_t type, double start, double end)
    {
        sqlite3_stmt* statement = _statement.bindTypeAndRange(type, start, end);
        const int64_t count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        _statement.reset();
        return count;
    }

private:
    QSBenchStatement _statement;
};

double QSScaleSecondsSince(std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// state.range(0): 0 the decade, 1 the year of a million readings; state.range(1): 0 the year
// chart (by month), 1 the month chart (by day).
void BM_HeartRateChartStatisticsVersusBareCount(benchmark::State& state)
{
    auto& profile = QSScaleProfileFor(state.range(0));
    const bool yearChart = state.range(1) == 0;
    const BSDate end = QSScaleEnd();
    const BSDate start = yearChart ? QSScaleLocalDate(2025, 12, 1) : QSScaleLocalDate(2026, 11, 1);
    BSDateComponents interval;
    if (yearChart) {
        interval.setMonth(1);
    } else {
        interval.setDay(1);
    }
    const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate);
    const uint64_t options
        = QSStatisticsOptionDiscreteAverage | QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax;
    QSBareCount bare(profile.directory.path().string());
    double storeSeconds = 0;
    double bareSeconds = 0;
    uint64_t samples = 0;
    int64_t counted = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        QSBenchLatch latch;
        auto query = std::make_shared<QSStatisticsCollectionQuery>(
            type, QSQuery::predicateForSamplesWithStartDate(start, end, QSQueryOptionNone), options, start, interval);
        query->_setCalendar(QSScaleCalendar());
        query->setInitialResultsHandler(
            [&](const auto&, const std::optional<QSStatisticsCollection>& collection, const auto&) {
                samples = 0;
                if (collection) {
                    for (const auto& statistics : collection->_allIntervals()) {
                        samples += statistics._sampleCount();
                    }
                }
                latch.open();
            });
        profile.store->executeQuery(query);
        latch.wait();
        storeSeconds += QSScaleSecondsSince(started);
        started = std::chrono::steady_clock::now();
        counted = bare.run(type->code(), start.timeIntervalSinceReferenceDate(), end.timeIntervalSinceReferenceDate());
        bareSeconds += QSScaleSecondsSince(started);
    }
    if (static_cast<int64_t>(samples) != counted) {
        state.SkipWithError("the statistics and the bare count disagree on the number of samples");
    }
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["store_ms"] = storeSeconds * 1000 / iterations;
    state.counters["count_ms"] = bareSeconds * 1000 / iterations;
    state.counters["vs_count"] = bareSeconds > 0 ? storeSeconds / bareSeconds : 0;
}
BENCHMARK(BM_HeartRateChartStatisticsVersusBareCount)
    ->ArgNames({"millionYear", "monthChart"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QSDecadeStorage.reset();
    QSYearStorage.reset();
    return 0;
}
