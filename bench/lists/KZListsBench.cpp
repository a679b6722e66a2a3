// The raw list of a data type over 1,000,000 heart-rate samples: the first page of 200 rows
// (goal: under 20 ms), each further page (goal: under 20 ms), and what the held pages cost in
// memory (it must grow with the pages read, not with the samples stored).
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "KZControllerManager.h"
#include "KZQuantityListDataProvider.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int64_t KZBenchSampleCount = 1'000'000;
constexpr int64_t KZBenchBatchSize = 10'000;
constexpr double KZBenchSpacing = 300; // one sample every five minutes: about 9.5 years
constexpr int64_t KZBenchHeartRateDataUnit = 6;

std::vector<QSObjectRef> KZBenchBatch(int64_t first, int64_t count)
{
    static const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate);
    static const QSUnit unit = QSUnit::unitFromString("count/min");
    std::vector<QSObjectRef> batch;
    batch.reserve(static_cast<size_t>(count));
    for (int64_t i = first; i < first + count; ++i) {
        // Every tenth pair shares an end date, so page boundaries fall on shared dates too.
        const BSDate at(static_cast<double>(i - (i % 10 == 1 ? 1 : 0)) * KZBenchSpacing);
        batch.push_back(QSQuantitySample::quantitySampleWithType(
            type, QSQuantity(unit, 60.0 + static_cast<double>(i % 40)), at, at));
    }
    return batch;
}

// Resident memory of the process in bytes.
double KZBenchResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0;
}

struct KZBenchProfile {
    BSTestHealthProfile profile;
    // The run's preferences and caches stay out of the user's home.
    BSTestScopedHome home{"zovida-lists-bench-home"};
    std::shared_ptr<KZControllerManager> manager;

    KZBenchProfile()
    {
        manager = std::make_shared<KZControllerManager>();
        for (int64_t first = 0; first < KZBenchSampleCount; first += KZBenchBatchSize) {
            std::atomic<bool> done{false};
            manager->healthStore()->saveObjects(
                KZBenchBatch(first, KZBenchBatchSize), [&](bool ok, const BSErrorRef& error) {
                    if (!ok) {
                        std::fprintf(stderr, "save failed: %s\n", error ? error->localizedDescription().c_str() : "?");
                        std::abort();
                    }
                    done = true;
                });
            if (!BSRunLoop::main().runUntil([&] { return done.load(); }, 120)) std::abort();
        }
    }
};

std::unique_ptr<KZBenchProfile> KZSharedProfileStorage;

KZBenchProfile& KZSharedProfile()
{
    if (!KZSharedProfileStorage) KZSharedProfileStorage = std::make_unique<KZBenchProfile>();
    return *KZSharedProfileStorage;
}

// A list collecting on the shared profile; counts its update handler's calls.
struct KZBenchList {
    std::shared_ptr<KZQuantityListDataProvider> provider;
    int updates = 0;

    explicit KZBenchList(const std::shared_ptr<KZControllerManager>& manager)
        : provider(std::make_shared<KZQuantityListDataProvider>(
            QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(KZBenchHeartRateDataUnit), manager))
    {
    }
    ~KZBenchList() { provider->dataListViewControllerShouldStopCollectingData(nullptr); }
    void start()
    {
        provider->shouldStartCollectingDataWithUpdateHandler(nullptr, [this] { ++updates; });
        waitForUpdate(1);
    }
    void nextPage()
    {
        const int before = updates;
        provider->dataListViewControllerIsNearEndOfScreen(nullptr);
        waitForUpdate(before + 1);
    }
    void waitForUpdate(int count)
    {
        if (!BSRunLoop::main().runUntil([&] { return updates >= count; }, 30)) std::abort();
    }
};

void BM_FirstPageOfAMillionSamples(benchmark::State& state)
{
    auto& shared = KZSharedProfile();
    for (auto _ : state) {
        KZBenchList list(shared.manager);
        list.start();
        if (list.provider->samples().count() != 200) state.SkipWithError("the first page does not hold 200 rows");
        state.PauseTiming();
        list.provider->dataListViewControllerShouldStopCollectingData(nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPageOfAMillionSamples)->Unit(benchmark::kMillisecond);

void BM_NextPageOfAMillionSamples(benchmark::State& state)
{
    auto& shared = KZSharedProfile();
    KZBenchList list(shared.manager);
    list.start();
    const double residentBefore = KZBenchResidentBytes();
    int64_t pages = 0;
    for (auto _ : state) {
        list.nextPage();
        ++pages;
    }
    const double held = static_cast<double>(list.provider->samples().count());
    state.counters["rows_held"] = held;
    state.counters["bytes_per_row_read"]
        = pages > 0 ? (KZBenchResidentBytes() - residentBefore) / static_cast<double>(pages * 200) : 0;
    if (held != static_cast<double>((pages + 1) * 200)) state.SkipWithError("a page did not add 200 rows");
}
BENCHMARK(BM_NextPageOfAMillionSamples)->Unit(benchmark::kMillisecond)->Iterations(500);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int i = 0; i < 50; ++i) BSRunLoop::main().runOnce(0.01);
    KZSharedProfileStorage.reset();
    return 0;
}
