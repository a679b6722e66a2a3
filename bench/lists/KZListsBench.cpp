// The raw list of a data type over 1,000,000 heart-rate samples: the first page of 200 rows
// (goal: under 20 ms), each further page (goal: under 20 ms), and what the held pages cost in
// memory (it must grow with the pages read, not with the samples stored). Each page beside the
// same page read with SQLite alone.
#include "BSBenchPairs.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "KZControllerManager.h"
#include "KZQuantityListDataProvider.h"
#include "QSBenchStatement.h"
#include "QSDataUnitController.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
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
    std::string directory = profile.path().string();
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

// One row of the bare list: what a row shows (the value and its date) and what picks it out
// for its details or its deletion.
struct KZBareListRow {
    std::array<unsigned char, 16> uuid{};
    double startDate = 0;
    double endDate = 0;
    double value = 0;
    std::string unit;
};

// The bare baseline of the list: SQLite alone, the statement prepared once, reading the same
// pages (newest end date first, 200 at a time, over the end-date index) into rows it holds.
// Each page goes on after the last row held, by end date and then data ID.
class KZBareList {
public:
    explicit KZBareList(const std::string& directory)
        : _statement(directory,
            "SELECT s.data_id, o.uuid, s.start_date, s.end_date, q.quantity, q.original_quantity, q.original_unit"
            " FROM samples s JOIN objects o ON o.data_id = s.data_id JOIN quantity_samples q ON q.data_id = s.data_id"
            " WHERE s.data_type = ?1 AND (s.end_date, s.data_id) < (?2, ?3)"
            " ORDER BY s.end_date DESC, s.data_id DESC LIMIT 200;")
    {
    }

    // Back to before the first page, the rows let go.
    void restart()
    {
        rows.clear();
        _lastEndDate = std::numeric_limits<double>::infinity();
        _lastDataID = std::numeric_limits<int64_t>::max();
    }

    // The rows of the next page; 0 at the end.
    size_t nextPage(int64_t type)
    {
        sqlite3_stmt* statement = _statement.statement();
        sqlite3_bind_int64(statement, 1, type);
        sqlite3_bind_double(statement, 2, _lastEndDate);
        sqlite3_bind_int64(statement, 3, _lastDataID);
        size_t read = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            KZBareListRow& row = rows.emplace_back();
            _lastDataID = sqlite3_column_int64(statement, 0);
            if (sqlite3_column_bytes(statement, 1) == static_cast<int>(row.uuid.size()))
                std::memcpy(row.uuid.data(), sqlite3_column_blob(statement, 1), row.uuid.size());
            row.startDate = sqlite3_column_double(statement, 2);
            row.endDate = _lastEndDate = sqlite3_column_double(statement, 3);
            // The value as it was saved, else the canonical one.
            const bool original = sqlite3_column_type(statement, 6) != SQLITE_NULL;
            row.value = sqlite3_column_double(statement, original ? 5 : 4);
            if (original) row.unit = reinterpret_cast<const char*>(sqlite3_column_text(statement, 6));
            ++read;
        }
        _statement.reset();
        return read;
    }

    std::vector<KZBareListRow> rows;

private:
    QSBenchStatement _statement;
    double _lastEndDate = std::numeric_limits<double>::infinity();
    int64_t _lastDataID = std::numeric_limits<int64_t>::max();
};

// Whether the bare rows are the list's rows: the same count, dates and values.
bool KZBareRowsMatch(const KZBareList& bare, const KZQuantityListDataProvider& provider)
{
    static const QSUnit unit = QSUnit::unitFromString("count/min");
    const auto& samples = provider.samples().allSamples();
    if (samples.size() != bare.rows.size()) return false;
    double ours = 0;
    double theirs = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i]->endDate().timeIntervalSinceReferenceDate() != bare.rows[i].endDate) return false;
        ours += std::static_pointer_cast<const QSQuantitySample>(samples[i])->quantity().doubleValueForUnit(unit);
        theirs += bare.rows[i].value;
    }
    return ours == theirs;
}

int64_t KZBenchHeartRateCode()
{
    return QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate)->code();
}

// The first page, from a list made for it, beside the bare first page, in interleaved pairs.
void BM_FirstPageOfAMillionSamples(benchmark::State& state)
{
    auto& shared = KZSharedProfile();
    const int64_t type = KZBenchHeartRateCode();
    KZBareList bare(shared.directory);
    BSBenchPair pair;
    for (auto _ : state) {
        std::unique_ptr<KZBenchList> list;
        pair.run(
            [&] {
                list = std::make_unique<KZBenchList>(shared.manager);
                list->start();
            },
            [&] {
                bare.restart();
                (void)bare.nextPage(type);
            });
        if (list->provider->samples().count() != 200 || !KZBareRowsMatch(bare, *list->provider))
            state.SkipWithError("the first pages do not hold the same 200 rows");
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    pair.report(state, "ms");
}
BENCHMARK(BM_FirstPageOfAMillionSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// The pages after the first beside the bare pages, in interleaved pairs; a benchmark of its
// own, as the bare rows held would count in the memory figure above.
void BM_NextPageOfAMillionSamplesVersusBare(benchmark::State& state)
{
    auto& shared = KZSharedProfile();
    const int64_t type = KZBenchHeartRateCode();
    KZBenchList list(shared.manager);
    list.start();
    KZBareList bare(shared.directory);
    (void)bare.nextPage(type);
    BSBenchPair pair;
    for (auto _ : state) pair.run([&] { list.nextPage(); }, [&] { (void)bare.nextPage(type); });
    pair.report(state, "ms");
    state.counters["rows_held"] = static_cast<double>(list.provider->samples().count());
    if (!KZBareRowsMatch(bare, *list.provider)) state.SkipWithError("the pages do not hold the same rows");
}
BENCHMARK(BM_NextPageOfAMillionSamplesVersusBare)->Unit(benchmark::kMillisecond)->Iterations(500)->UseRealTime();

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
