#include "BSTestSupport.h"
#include "HDDemoDataGenerator.h"
#include "KZExportManager.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "QSUnitController.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

namespace {

// ZOVIDA_EXPORT_BENCH_SAMPLES overrides the number of heart-rate samples (default 1,000,000).
int64_t KZBenchSampleCount()
{
    const char* text = std::getenv("ZOVIDA_EXPORT_BENCH_SAMPLES");
    return text ? std::max<int64_t>(1, std::atoll(text)) : 1'000'000;
}

struct KZBenchControllerManager {
    std::shared_ptr<QSHealthStore> store = std::make_shared<QSHealthStore>();
    std::shared_ptr<QSDataUnitController> dataUnits = QSDataUnitController::sharedInstance();
    std::shared_ptr<QSUnitController> units = QSUnitController::create(store);
    [[nodiscard]] std::shared_ptr<QSHealthStore> healthStore() const { return store; }
    [[nodiscard]] std::shared_ptr<QSDataUnitController> dataUnitController() const { return dataUnits; }
    [[nodiscard]] std::shared_ptr<QSUnitController> unitController() const { return units; }
};

// One profile for every run: a year of demo data plus the heart-rate samples.
struct KZBenchProfile {
    BSTestHealthProfile profile;
    BSTestTemporaryDirectory dataHome{"zovida-export-bench-home"};
    BSTestScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
    std::shared_ptr<KZBenchControllerManager> manager;
    int64_t records = 0;

    KZBenchProfile()
    {
        HDDemoDataOptions options;
        options.profileDirectory = profile.path().string();
        options.days = 365;
        BSErrorRef error;
        if (!HDGenerateDemoData(options, nullptr, &error)) {
            std::abort();
        }
        manager = std::make_shared<KZBenchControllerManager>();
        const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate);
        const QSUnit unit = QSUnit::unitFromString("count/min");
        const int64_t count = KZBenchSampleCount();
        const double start = BSDate::now().timeIntervalSinceReferenceDate() - static_cast<double>(count) * 30.0;
        for (int64_t first = 0; first < count; first += 10'000) {
            std::vector<QSObjectRef> batch;
            for (int64_t i = first; i < std::min(count, first + 10'000); ++i) {
                const BSDate date(start + static_cast<double>(i) * 30.0);
                batch.push_back(QSQuantitySample::quantitySampleWithType(type, QSQuantity(unit, 50.0 + static_cast<double>(i % 80)), date, date));
            }
            std::mutex mutex;
            std::condition_variable condition;
            bool done = false;
            manager->store->saveObjects(batch, [&](bool, const BSErrorRef&) {
                std::lock_guard lock(mutex);
                done = true;
                condition.notify_all();
            });
            std::unique_lock lock(mutex);
            condition.wait(lock, [&] { return done; });
        }
        records = count;
    }
};

KZBenchProfile& KZSharedProfile()
{
    static KZBenchProfile profile;
    return profile;
}

struct KZBenchOutcome {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    bool archived = false;
};

void KZWait(KZBenchOutcome& outcome)
{
    std::unique_lock lock(outcome.mutex);
    outcome.condition.wait(lock, [&] { return outcome.done; });
}

KZExportManager::Completion KZCompletion(KZBenchOutcome& outcome)
{
    return [&outcome](const std::optional<BSURL>& url, const BSErrorRef&) {
        std::lock_guard lock(outcome.mutex);
        outcome.done = true;
        outcome.archived = url.has_value();
        outcome.condition.notify_all();
    };
}

// Elements of the export XML that stand for one stored record each.
int64_t KZCountRecords(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    int64_t count = 0;
    while (std::getline(in, line)) {
        for (const char* element : {"<Record ", "<Correlation ", "<Workout ", "<ActivitySummary "}) {
            if (line.rfind(std::string(" ") + element, 0) == 0) {
                ++count;
            }
        }
    }
    return count;
}

double KZPeakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void KZWaitIdle(const KZExportManager& exporter)
{
    while (exporter.exportInProgress()) {
        std::this_thread::yield();
    }
}

// Whole export, store to zip. Goal: at least 150,000 records per second, peak resident memory
// under 200 MB.
void BM_ExportWholeProfile(benchmark::State& state)
{
    KZBenchProfile& profile = KZSharedProfile();
    auto exporter = std::make_shared<KZExportManager>(profile.manager);
    const double residentBefore = KZPeakResidentMegabytes();
    int64_t records = 0;
    for (auto _ : state) {
        KZBenchOutcome outcome;
        exporter->createExportFileWithCompletion(KZCompletion(outcome));
        KZWait(outcome);
        KZWaitIdle(*exporter);
        if (!outcome.archived) {
            state.SkipWithError("export failed");
            break;
        }
        state.PauseTiming();
        records += KZCountRecords(exporter->filePath());
        exporter->cleanupExportFilesWithError();
        state.ResumeTiming();
    }
    state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["peak_rss_MB"] = KZPeakResidentMegabytes();
    state.counters["peak_rss_before_MB"] = residentBefore;
}
BENCHMARK(BM_ExportWholeProfile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// From cancel to completion while the quantity stage runs. Goal: within one batch of 2000.
void BM_CancelDuringQuantityStage(benchmark::State& state)
{
    KZBenchProfile& profile = KZSharedProfile();
    auto exporter = std::make_shared<KZExportManager>(profile.manager);
    for (auto _ : state) {
        state.PauseTiming();
        KZBenchOutcome outcome;
        exporter->createExportFileWithCompletion(KZCompletion(outcome));
        // Let it get into the samples before cancelling.
        const auto begun = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(300)) {
            std::this_thread::yield();
        }
        state.ResumeTiming();
        exporter->cancelCurrentExport();
        KZWait(outcome);
        state.PauseTiming();
        KZWaitIdle(*exporter);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CancelDuringQuantityStage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
