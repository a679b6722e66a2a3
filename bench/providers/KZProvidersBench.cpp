// Speed of the current-value providers on the one-year demo profile: the first values of every
// data type that has data (goal: under 100 ms in all), and the time from saving a sample to its
// provider's observers hearing of it (goal: under 20 ms).
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "HDDemoDataGenerator.h"
#include "KZControllerManager.h"
#include "KZCumulativeSumCurrentValueDataProvider.h"
#include "KZExtensions.h"
#include "KZMostRecentTimePeriodCurrentValueDataProvider.h"
#include "KZMostRecentValueDataProvider.h"
#include "KZSleepCurrentValueDataProvider.h"
#include "KZUpdateController.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int64_t KZBenchWeekScope = 2;

// The current-value provider the data unit's week-scope options choose, as the provider cache
// will: cumulative sum, else most recent value, else most recent time period, else sleep.
std::shared_ptr<KZPortraitDataProvider> KZBenchCurrentValueProvider(
    const std::shared_ptr<KZControllerManager>& manager, const QSDataUnitRef& dataUnit)
{
    const uint64_t options = dataUnit->presentationOptionsForTimeScope(KZBenchWeekScope);
    if (options & QSDataUnitPresentationOptionCumulativeSum) {
        return KZPortraitDataProvider::create<KZCumulativeSumCurrentValueDataProvider>(manager, dataUnit);
    }
    if (options & QSDataUnitPresentationOptionMostRecentValue) {
        return KZPortraitDataProvider::create<KZMostRecentValueDataProvider>(manager, dataUnit);
    }
    if (options & QSDataUnitPresentationOptionMostRecentTimePeriod) {
        return KZPortraitDataProvider::create<KZMostRecentTimePeriodCurrentValueDataProvider>(manager, dataUnit);
    }
    if (options & QSDataUnitPresentationOptionSleepValue) {
        return KZPortraitDataProvider::create<KZSleepCurrentValueDataProvider>(manager, dataUnit);
    }
    return nullptr;
}

class KZBenchObserver final : public KZPortraitDataProviderObserver {
public:
    void dataProviderDidUpdateValues(KZPortraitDataProvider&) override { ++calls; }
    int calls = 0;
};

// One profile for the run: a year of demo data, one controller manager, and the data units
// that have data.
struct KZBenchProfile {
    BSTestHealthProfile profile;
    // The run's preferences and caches stay out of the user's home.
    BSTestScopedHome home{"zovida-providers-bench-home"};
    std::shared_ptr<KZControllerManager> manager;
    std::vector<QSDataUnitRef> dataUnits;

    KZBenchProfile()
    {
        HDGenerateDemoDataOrAbort(profile.path().string(), 365);
        manager = std::make_shared<KZControllerManager>();
        for (const auto& dataUnit : QSDataUnitController::sharedInstance()->allDataUnits()) {
            if (!dataUnit->sampleType() || !KZBenchCurrentValueProvider(manager, dataUnit)) continue;
            std::atomic<bool> done{false};
            std::atomic<bool> found{false};
            mostRecentSampleOfType(*manager->healthStore(), dataUnit->sampleType(), nullptr,
                [&](const QSSampleRef& sample, const BSErrorRef&) {
                    found = sample != nullptr;
                    done = true;
                });
            if (!BSRunLoop::main().runUntil([&] { return done.load(); }, 30)) std::abort();
            if (found) dataUnits.push_back(dataUnit);
        }
    }

    // Providers are kept by the update controller until they unsubscribe.
    void release(const std::vector<std::shared_ptr<KZPortraitDataProvider>>& providers) const
    {
        for (const auto& provider : providers) {
            if (provider->dataUnit()->sampleType())
                manager->updateController()->removeObserver(provider, provider->dataUnit()->sampleType());
        }
    }
};

// Made on first use and let go at the end of main, while the queues and the notification
// centre of the process still exist (as the application does when it terminates).
std::unique_ptr<KZBenchProfile> KZSharedProfileStorage;

KZBenchProfile& KZSharedProfile()
{
    if (!KZSharedProfileStorage) KZSharedProfileStorage = std::make_unique<KZBenchProfile>();
    return *KZSharedProfileStorage;
}

void KZReleaseSharedProfile()
{
    QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
    for (int i = 0; i < 50; ++i) BSRunLoop::main().runOnce(0.01);
    KZSharedProfileStorage.reset();
}

void BM_FirstCurrentValuesOfEveryDataType(benchmark::State& state)
{
    auto& shared = KZSharedProfile();
    for (auto _ : state) {
        std::vector<std::shared_ptr<KZPortraitDataProvider>> providers;
        for (const auto& dataUnit : shared.dataUnits)
            providers.push_back(KZBenchCurrentValueProvider(shared.manager, dataUnit));
        for (const auto& provider : providers) (void)provider->currentValue();
        const bool loaded = BSRunLoop::main().runUntil(
            [&] {
                for (const auto& provider : providers) {
                    if (!provider->hasLoadedData()) return false;
                }
                return true;
            },
            30);
        if (!loaded) state.SkipWithError("providers did not load");
        state.PauseTiming();
        shared.release(providers);
        state.ResumeTiming();
    }
    state.counters["dataTypes"] = static_cast<double>(shared.dataUnits.size());
}
BENCHMARK(BM_FirstCurrentValuesOfEveryDataType)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_NewSampleReachesTheProvidersObservers(benchmark::State& state)
{
    auto& shared = KZSharedProfile();
    auto weight = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(22);
    auto provider = KZPortraitDataProvider::create<KZMostRecentValueDataProvider>(shared.manager, weight);
    auto observer = std::make_shared<KZBenchObserver>();
    provider->addObserver(observer);
    (void)provider->currentValue();
    if (!BSRunLoop::main().runUntil([&] { return provider->hasLoadedData(); }, 30))
        state.SkipWithError("no first value");
    // The fan-out's query for the type is running once the first (empty) report arrived.
    BSRunLoop::main().runOnce(0.05);
    const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBodyMass);
    for (auto _ : state) {
        const int calls = observer->calls;
        const BSDate now = BSDate::now();
        const auto start = std::chrono::steady_clock::now();
        shared.manager->healthStore()->saveObject(
            QSQuantitySample::quantitySampleWithType(type, QSQuantity(QSUnit::unitFromString("kg"), 70), now, now),
            [](bool, const BSErrorRef&) {});
        if (!BSRunLoop::main().runUntil([&] { return observer->calls > calls; }, 10)) state.SkipWithError("no update");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    shared.release({provider});
}
BENCHMARK(BM_NewSampleReachesTheProvidersObservers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KZReleaseSharedProfile();
    return 0;
}
