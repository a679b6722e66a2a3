// Speed of the chart providers on a year of demo data with 1,000,000 heart-rate readings added:
// each scope's chart points of steps and of heart rate from the store (goal: under 50 ms each),
// and the year of activity summaries (goal: under 20 ms).
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "HDDemoDataGenerator.h"
#include "KZChartProviderTestSupport.h"
#include "KZControllerManager.h"
#include "KZFormatting.h"
#include "KZPortraitActivitySummaryChartDataProvider.h"
#include "KZUpdateController.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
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

void BM_YearOfActivitySummaries(benchmark::State& state)
{
    auto& shared = KZSharedChartProfile();
    size_t sets = 0;
    for (auto _ : state) {
        // Made once per process by the provider cache, with its change query: outside the time.
        state.PauseTiming();
        auto provider = KZPortraitActivitySummaryChartDataProvider::create(shared.manager);
        for (int i = 0; i < 10; ++i) BSRunLoop::main().runOnce(0.01);
        state.ResumeTiming();
        (void)provider->activitySummaryChartPointsForTimeScope(KZTimeScopeYear);
        const bool filled = BSRunLoop::main().runUntil(
            [&] {
                return !provider->activitySummariesAreLoading()
                    && provider->activitySummaryChartPointsForTimeScope(KZTimeScopeYear).has_value();
            },
            30);
        if (!filled) {
            state.SkipWithError("no summaries");
            break;
        }
        sets = provider->activitySummariesForTimeScope(KZTimeScopeYear)
                   .value_or(std::vector<QSActivitySummary>())
                   .size();
        state.PauseTiming();
        provider.reset();
        state.ResumeTiming();
    }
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
