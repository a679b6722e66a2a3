// Speed of statistics, activity summaries and latest summaries on a year of data.
#include "BSTestSupport.h"
#include "QSActivitySummaryQuery.h"
#include "QSBenchLatch.h"
#include "QSBenchStatement.h"
#include "QSCategorySample.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "QSStatisticsCollectionQuery.h"
#include "_QSLatestSummariesQuery.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

constexpr int64_t QSBenchStepSamples = 105'120; // one step sample every five minutes for a year
constexpr double QSBenchYearStart = 800'000'000; // 2026-05-09 UTC

void QSBenchSave(QSHealthStore& store, const std::vector<QSObjectRef>& batch)
{
    QSBenchLatch latch;
    store.saveObjects(batch, [&](bool, const BSErrorRef&) { latch.open(); });
    latch.wait();
}

BSCalendar QSBenchCalendar()
{
    BSCalendar calendar(BSCalendarIdentifierGregorian);
    calendar.setTimeZone(*BSTimeZone::timeZoneWithName("Europe/Berlin"));
    return calendar;
}

// One profile for every benchmark of the run: a year of steps and activity, and 60 types on one day.
struct QSBenchProfile {
    BSTestHealthProfile profile;
    QSHealthStore store;
    std::string directory = profile.path().string();

    QSBenchProfile()
    {
        const auto steps = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount);
        const auto energy = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierActiveEnergyBurned);
        const auto stand = QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierVornikStandHour);
        std::vector<QSObjectRef> batch;
        for (int64_t i = 0; i < QSBenchStepSamples; ++i) {
            const BSDate at(QSBenchYearStart + static_cast<double>(i) * 300);
            batch.push_back(QSQuantitySample::quantitySampleWithType(
                steps, QSQuantity(QSUnit::unitFromString("count"), 40), at, at + 240));
            if (i % 12 == 0) {
                batch.push_back(QSQuantitySample::quantitySampleWithType(
                    energy, QSQuantity(QSUnit::unitFromString("kcal"), 20), at, at + 3600));
                batch.push_back(
                    QSCategorySample::categorySampleWithType(stand, QSCategoryValueVornikStandHourStood, at, at + 600));
            }
            if (batch.size() >= 10'000) {
                QSBenchSave(store, batch);
                batch.clear();
            }
        }
        // A day with 60 quantity types.
        int types = 0;
        for (const auto& type : QSObjectType::allTypes()) {
            auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(type);
            if (!quantityType || types >= 60) {
                continue;
            }
            ++types;
            for (int k = 0; k < 20; ++k) {
                const BSDate at(QSBenchYearStart + 100 * 86400 + k * 3600);
                batch.push_back(QSQuantitySample::quantitySampleWithType(
                    quantityType, QSQuantity(quantityType->canonicalUnit(), 1 + k), at, at + 60));
            }
        }
        QSBenchSave(store, batch);
    }
};

QSBenchProfile& QSBenchShared()
{
    static QSBenchProfile shared;
    return shared;
}

void QSRunCollection(QSHealthStore& store, BSDate start, BSDate end, BSDateComponents components)
{
    QSBenchLatch latch;
    auto query = std::make_shared<QSStatisticsCollectionQuery>(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount),
        QSQuery::predicateForSamplesWithStartDate(start, end, QSQueryOptionNone), QSStatisticsOptionCumulativeSum,
        start, components);
    query->_setCalendar(QSBenchCalendar());
    query->setInitialResultsHandler([&](const auto&, const auto& collection, const auto&) {
        benchmark::DoNotOptimize(collection);
        latch.open();
    });
    store.executeQuery(query);
    latch.wait();
}

} // namespace

// Goal: under 50 ms.
static void BM_DailyStepSumsOfAYear(benchmark::State& state)
{
    auto& shared = QSBenchShared();
    BSDateComponents day;
    day.setDay(1);
    for (auto _ : state) {
        QSRunCollection(shared.store, BSDate(QSBenchYearStart), BSDate(QSBenchYearStart + 365 * 86400.0), day);
    }
}
BENCHMARK(BM_DailyStepSumsOfAYear)->Unit(benchmark::kMillisecond);

// The bare baseline of the daily sums: a C loop over the same covering index range (SQLite
// alone, the statement prepared once), spreading each sample over the days it overlaps.
class QSBareDailySums {
public:
    QSBareDailySums(const std::string& directory, std::vector<double> boundaries)
        : _statement(directory,
            "SELECT start_date, end_date, quantity FROM samples WHERE data_type = ?1 AND start_date <= ?3"
            " AND start_date >= ?2 - ifnull((SELECT max_duration FROM sample_duration_bounds WHERE data_type = "
            "?1), 0)"
            " ORDER BY start_date;")
        , _boundaries(std::move(boundaries))
        , _sums(_boundaries.size() - 1)
    {
    }

    const std::vector<double>& run(int64_t typeCode)
    {
        std::fill(_sums.begin(), _sums.end(), 0.0);
        sqlite3_stmt* statement = _statement.bindTypeAndRange(typeCode, _boundaries.front(), _boundaries.back());
        size_t cursor = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const double start = sqlite3_column_double(statement, 0);
            const double end = sqlite3_column_double(statement, 1);
            const double quantity = sqlite3_column_double(statement, 2);
            if (end <= start) {
                continue;
            }
            const double rate = quantity / (end - start);
            double from = std::max(start, _boundaries.front());
            const double to = std::min(end, _boundaries.back());
            while (cursor < _sums.size() && _boundaries[cursor + 1] <= from) {
                ++cursor;
            }
            for (size_t i = cursor; from < to && i < _sums.size(); ++i) {
                const double edge = std::min(to, _boundaries[i + 1]);
                _sums[i] += rate * (edge - from);
                from = edge;
            }
        }
        _statement.reset();
        return _sums;
    }

private:
    QSBenchStatement _statement;
    std::vector<double> _boundaries;
    std::vector<double> _sums;
};

double QSBenchSecondsSince(std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The daily sums of a year beside the bare loop, in interleaved pairs. Goal: vs_bare at most 1.2.
static void BM_DailyStepSumsOfAYearVersusBareLoop(benchmark::State& state)
{
    auto& shared = QSBenchShared();
    BSDateComponents day;
    day.setDay(1);
    const BSCalendar calendar = QSBenchCalendar();
    const BSDate start(QSBenchYearStart);
    std::vector<double> boundaries;
    for (int k = 0; k <= 365; ++k) {
        BSDateComponents days;
        days.setDay(k);
        boundaries.push_back(calendar.dateByAddingComponents(days, start)->timeIntervalSinceReferenceDate());
    }
    const BSDate end(boundaries.back());
    QSBareDailySums bare(shared.directory, boundaries);
    const int64_t steps = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount)->code();
    double storeSeconds = 0;
    double bareSeconds = 0;
    const auto runStore = [&] {
        const auto started = std::chrono::steady_clock::now();
        QSRunCollection(shared.store, start, end, day);
        storeSeconds += QSBenchSecondsSince(started);
    };
    const auto runBare = [&] {
        const auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bare.run(steps).data());
        bareSeconds += QSBenchSecondsSince(started);
    };
    // The second of a pair finds the pages the first read still warm: the order alternates.
    bool storeFirst = true;
    for (auto _ : state) {
        if (storeFirst) {
            runStore();
            runBare();
        } else {
            runBare();
            runStore();
        }
        storeFirst = !storeFirst;
    }
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["store_ms"] = storeSeconds * 1000 / iterations;
    state.counters["bare_ms"] = bareSeconds * 1000 / iterations;
    state.counters["vs_bare"] = bareSeconds > 0 ? storeSeconds / bareSeconds : 0;
}
BENCHMARK(BM_DailyStepSumsOfAYearVersusBareLoop)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

// Goal: under 2 ms.
static void BM_HourlyStepSumsOfADay(benchmark::State& state)
{
    auto& shared = QSBenchShared();
    BSDateComponents hour;
    hour.setHour(1);
    const BSDate start(QSBenchYearStart + 200 * 86400.0);
    for (auto _ : state) {
        QSRunCollection(shared.store, start, start + 86400, hour);
    }
}
BENCHMARK(BM_HourlyStepSumsOfADay)->Unit(benchmark::kMillisecond);

// Goal: under 20 ms (from the cache; the first run computes it).
static void BM_ActivitySummariesOfAYear(benchmark::State& state)
{
    auto& shared = QSBenchShared();
    const BSCalendar calendar = QSBenchCalendar();
    auto predicate = QSQuery::predicateForActivitySummariesBetweenStartDateComponents(
        calendar.components(BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay, BSDate(QSBenchYearStart)),
        calendar.components(
            BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay, BSDate(QSBenchYearStart + 364 * 86400.0)));
    for (auto _ : state) {
        QSBenchLatch latch;
        auto query
            = std::make_shared<QSActivitySummaryQuery>(predicate, [&](const auto&, const auto& summaries, const auto&) {
                  benchmark::DoNotOptimize(summaries);
                  latch.open();
              });
        query->_setCalendar(calendar);
        shared.store.executeQuery(query);
        latch.wait();
    }
}
BENCHMARK(BM_ActivitySummariesOfAYear)->Unit(benchmark::kMillisecond);

// Goal: under 10 ms.
static void BM_LatestSummariesOfADayOver60Types(benchmark::State& state)
{
    auto& shared = QSBenchShared();
    const BSDate day(QSBenchYearStart + 100 * 86400 + 12 * 3600);
    for (auto _ : state) {
        QSBenchLatch latch;
        size_t count = 0;
        shared.store.executeQuery(std::make_shared<_QSLatestSummariesQuery>(
            day, QSBenchCalendar(), [&](const auto&, const auto& summaries, const auto&) {
                count = summaries ? summaries->size() : 0;
                latch.open();
            }));
        latch.wait();
        state.counters["types"] = static_cast<double>(count);
    }
}
BENCHMARK(BM_LatestSummariesOfADayOver60Types)->Unit(benchmark::kMillisecond);
