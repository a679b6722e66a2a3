/*
 * Measures saving and reading heart-rate samples through the store, mostly beside a baseline that
 * does the same work with SQLite alone. Samples are computed from their index, and the bare writer
 * repeats the same formulas, so both sides handle equal data. The read benchmarks share one
 * profile of a million samples, filled on first use, while the saving and update benchmarks work
 * in temporary profiles. Calls that answer through a handler are made to wait by a latch. The bare
 * probe for the most recent sample has to run before the store's, because it leaves its time in a
 * global for the ratio.
 */
#include "QSHealthStore.h"

#include "BSBenchPairs.h"
#include "BSTestSupport.h"
#include "QSAnchoredObjectQuery.h"
#include "QSBenchLatch.h"
#include "QSBenchStatement.h"
#include "QSQuantitySample.h"
#include "QSSampleQuery.h"
#include "QSStoreBackend.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>

namespace {

constexpr int64_t QSBenchSampleCount = 1'000'000;
// Must divide the sample count, since the loops step by whole batches, and must be a multiple of
// the 50 rows the bare writer puts in one INSERT. A million samples make 100 batches.
constexpr int64_t QSBenchBatchSize = 10'000;
// Gives 3 samples to a quarter hour, 12 to an hour and 288 to a day, the figures behind the
// summaries and the one-day benchmarks.
constexpr double QSBenchSpacing = 300; // one heart-rate sample every five minutes: about 9.5 years

// Sample i starts and ends at i * 300 s with the value 60 + i % 40, so ranges of indexes that do
// not overlap give samples that do not overlap either. QSBareSampleWriter computes the same dates
// and values; keep the two in step.
std::vector<QSObjectRef> QSBenchBatch(int64_t first, int64_t count)
{
    static const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate);
    static const QSUnit unit = QSUnit::unitFromString("count/min");
    std::vector<QSObjectRef> batch;
    batch.reserve(static_cast<size_t>(count));
    for (int64_t i = first; i < first + count; ++i) {
        const BSDate at(static_cast<double>(i) * QSBenchSpacing);
        batch.push_back(QSQuantitySample::quantitySampleWithType(
            type, QSQuantity(unit, 60.0 + static_cast<double>(i % 40)), at, at));
    }
    return batch;
}

// Returns once the store has reported the save. A failed save ends the process, so no benchmark
// goes on with fewer samples than it counts.
void QSBenchSave(QSHealthStore& store, const std::vector<QSObjectRef>& batch)
{
    QSBenchLatch latch;
    store.saveObjects(batch, [&](bool ok, const BSErrorRef& error) {
        if (!ok) {
            std::fprintf(stderr, "save failed: %s\n", error ? error->localizedDescription().c_str() : "?");
            std::abort();
        }
        latch.open();
    });
    // The handler refers to the local latch, so this wait also keeps the latch alive until it has
    // been opened.
    latch.wait();
}

// One profile with a million samples, shared by the query benchmarks.
struct QSBenchProfile {
    // Declared before the store so that it is destroyed after it: the store goes first, then the
    // directory its files lie in.
    BSTestTemporaryDirectory directory{"qs-bench"};
    std::unique_ptr<QSHealthStore> store;

    QSBenchProfile()
    {
        store = std::make_unique<QSHealthStore>(directory.path().string());
        for (int64_t first = 0; first < QSBenchSampleCount; first += QSBenchBatchSize) {
            QSBenchSave(*store, QSBenchBatch(first, QSBenchBatchSize));
        }
    }

    // The profile is built by the first caller and kept until the process ends. Benchmarks call
    // this before their timed loop so that the million saves stay out of the measurement, and they
    // may only read from it, since the others count on the same samples.
    static QSBenchProfile& shared()
    {
        static QSBenchProfile profile;
        return profile;
    }
};

// Runs one heart-rate query and blocks until its handler has answered, which makes the hop to the
// query's queue and back part of the time measured by callers.
std::vector<QSSampleRef> QSBenchRun(
    QSHealthStore& store, QSPredicateRef predicate, uint64_t limit, std::vector<QSSortDescriptor> sort)
{
    QSBenchLatch latch;
    std::vector<QSSampleRef> results;
    auto query
        = std::make_shared<QSSampleQuery>(QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate),
            predicate, limit, std::move(sort), [&](const auto&, const std::vector<QSSampleRef>& samples, const auto&) {
                // Copied before the latch opens; the latch's mutex then makes the copy visible to
                // the waiting thread.
                results = samples;
                latch.open();
            });
    store.executeQuery(query);
    latch.wait();
    return results;
}

// The peak of the whole process, which does not go down when memory is freed. A difference of two
// readings is therefore the growth of the peak, not the memory in use.
long QSBenchMaxRSSKilobytes()
{
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// Goal: at least 300,000 samples per second.
static void BM_SaveMillionQuantitySamplesInBatches(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        BSTestTemporaryDirectory directory("qs-bench-save");
        QSHealthStore store(directory.path().string());
        // All 100 batches are built while the clock is paused, so creating the sample objects does
        // not count as saving time.
        std::vector<std::vector<QSObjectRef>> batches;
        for (int64_t first = 0; first < QSBenchSampleCount; first += QSBenchBatchSize) {
            batches.push_back(QSBenchBatch(first, QSBenchBatchSize));
        }
        state.ResumeTiming();
        for (const auto& batch : batches) {
            QSBenchSave(store, batch);
        }
    }
    // Lets the library print samples per second, the figure the goal is stated in.
    state.SetItemsProcessed(state.iterations() * QSBenchSampleCount);
}
BENCHMARK(BM_SaveMillionQuantitySamplesInBatches)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The bare baseline of saving: SQLite alone writing the rows a save of quantity samples writes
// (objects, samples, quantity samples, the quarter-hour and hour summaries, the duration bound)
// into a profile the store made, with the store's pragmas, 50 rows to an INSERT, time-ordered
// UUIDs and one transaction per batch.
class QSBareSampleWriter {
public:
    explicit QSBareSampleWriter(const std::string& directory)
    {
        const std::string path = directory + "/rirerizb_secure.sqlite";
        if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
            || sqlite3_exec(_db,
                   "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=16384; PRAGMA cache_size=-65536; PRAGMA "
                   "foreign_keys=ON;"
                   " PRAGMA synchronous=NORMAL;",
                   nullptr, nullptr, nullptr)
                != SQLITE_OK) {
            std::abort();
        }
        // The source is fixed to id 1, which the one sample saved through a store beforehand
        // provides. The uuid and the creation date are the two values bound per row.
        _objects
            = prepare("INSERT INTO objects (uuid, type, source_id, device_id, source_version, creation_date) VALUES ",
                "(?,1,1,NULL,NULL,?)");
        _samples = prepare(
            "INSERT INTO samples (data_id, data_type, start_date, end_date, quantity) VALUES ", "(?,?,?,?,?)");
        _quantities
            = prepare("INSERT INTO quantity_samples (data_id, quantity, original_quantity, original_unit) VALUES ",
                "(?,?,?,NULL)");
        // The literal 1 is again the source, leaving seven values to bind per row.
        _summaries = prepare(QSBareSummaryHead, "(?,?,?,1,?,?,?,?)", QSBareSummaryUpsert);
        // The samples start and end at the same instant, so their duration is 0. max() keeps a
        // longer bound that is already stored.
        _bound = prepare1(
            "INSERT INTO sample_duration_bounds (data_type, max_duration) VALUES (?, 0)"
            " ON CONFLICT(data_type) DO UPDATE SET max_duration = max(max_duration, excluded.max_duration);");
    }
    ~QSBareSampleWriter()
    {
        // Finalizing a null statement does nothing, which matters for _tailSummaries when no short
        // chunk was written. The statements go before their connection.
        for (sqlite3_stmt* statement : {_objects, _samples, _quantities, _summaries, _tailSummaries, _bound}) {
            sqlite3_finalize(statement);
        }
        sqlite3_close_v2(_db);
    }
    QSBareSampleWriter(const QSBareSampleWriter&) = delete;
    QSBareSampleWriter& operator=(const QSBareSampleWriter&) = delete;

    // The samples first .. first + count of QSBenchBatch, in one transaction.
    void write(int64_t first, int64_t count, int64_t typeCode)
    {
        // Takes the write lock at the start, and everything up to the COMMIT is one transaction.
        // The count has to be a multiple of 50, because each chunk binds a full set of rows.
        sqlite3_exec(_db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        const double now = BSDate::now().timeIntervalSinceReferenceDate();
        for (int64_t chunk = first; chunk < first + count; chunk += QSBareRows) {
            // SQLite numbers parameters from 1, and the numbering runs on through all rows of the
            // statement: row 0 takes 1 and 2, row 1 takes 3 and 4.
            int index = 1;
            for (int64_t i = chunk; i < chunk + QSBareRows; ++i) {
                const auto uuid = nextUUID();
                // SQLite has to copy the bytes, since `uuid` is gone before the statement is
                // stepped.
                sqlite3_bind_blob(_objects, index++, uuid.data(), 16, SQLITE_TRANSIENT);
                sqlite3_bind_double(_objects, index++, now);
            }
            // Objects go in first: their row ids become the data_id of the two other tables.
            step(_objects);
            // The call gives the id of the last of the 50 rows, and the rows of one INSERT get
            // consecutive ids. If the last is 150, the first is 101.
            const int64_t firstID = sqlite3_last_insert_rowid(_db) - QSBareRows + 1;
            int sampleIndex = 1;
            int quantityIndex = 1;
            for (int64_t i = chunk; i < chunk + QSBareRows; ++i) {
                const int64_t dataID = firstID + (i - chunk);
                // Date and value follow QSBenchBatch exactly; the benchmarks compare the two sides
                // on that ground.
                const double at = static_cast<double>(i) * QSBenchSpacing;
                const double quantity = 60.0 + static_cast<double>(i % 40);
                sqlite3_bind_int64(_samples, sampleIndex++, dataID);
                sqlite3_bind_int64(_samples, sampleIndex++, typeCode);
                sqlite3_bind_double(_samples, sampleIndex++, at);
                sqlite3_bind_double(_samples, sampleIndex++, at);
                sqlite3_bind_double(_samples, sampleIndex++, quantity);
                sqlite3_bind_int64(_quantities, quantityIndex++, dataID);
                sqlite3_bind_double(_quantities, quantityIndex++, quantity);
                sqlite3_bind_double(_quantities, quantityIndex++, quantity);
            }
            step(_samples);
            step(_quantities);
        }
        // Inside the same transaction, so the summaries are committed together with the samples
        // they count.
        writeSummaries(first, count, typeCode);
        sqlite3_bind_int64(_bound, 1, typeCode);
        step(_bound);
        sqlite3_exec(_db, "COMMIT;", nullptr, nullptr, nullptr);
    }

private:
    static constexpr int64_t QSBareRows = 50;
    static constexpr const char* QSBareSummaryHead
        = "INSERT INTO sample_summaries (data_type, span, bucket, source_id, count, sum, minimum, maximum) VALUES ";
    // Adds to a bucket that is already stored, which happens where a batch ends inside one.
    // Samples 9999 to 10001 share quarter hour 3333: the first batch adds one of them, the second
    // the other two.
    static constexpr const char* QSBareSummaryUpsert
        = " ON CONFLICT (data_type, span, bucket, source_id) DO UPDATE SET count = count + excluded.count,"
          " sum = sum + excluded.sum, minimum = min(minimum, excluded.minimum),"
          " maximum = max(maximum, excluded.maximum)";

    // One row of sample_summaries before it is written; the span is in seconds and the bucket
    // counts spans from time 0.
    struct Summary {
        int64_t span;
        int64_t bucket;
        int64_t count;
        double sum;
        double minimum;
        double maximum;
    };

    // The quarter-hour and hour summaries of the batch's quantities, added to the stored ones
    // 50 buckets to a statement, as the store keeps them.
    void writeSummaries(int64_t first, int64_t count, int64_t typeCode)
    {
        _pending.clear();
        // First all quarter hours, then all hours. Within one span the samples come in time order,
        // so a bucket can change but not return, and comparing with the last entry is enough.
        for (const int64_t span : {900, 3600}) {
            for (int64_t i = first; i < first + count; ++i) {
                const double at = static_cast<double>(i) * QSBenchSpacing;
                const double quantity = 60.0 + static_cast<double>(i % 40);
                // floor rather than a plain cast keeps times before 0 in a bucket of their own:
                // -300 s falls into bucket -1, where a cast would give 0.
                const auto bucket = static_cast<int64_t>(std::floor(at / static_cast<double>(span)));
                if (_pending.empty() || _pending.back().span != span || _pending.back().bucket != bucket) {
                    // Count and sum start at zero and both extremes at this quantity, because the
                    // lines below add the same sample right away.
                    _pending.push_back({span, bucket, 0, 0, quantity, quantity});
                }
                Summary& summary = _pending.back();
                summary.count += 1;
                summary.sum += quantity;
                summary.minimum = std::min(summary.minimum, quantity);
                summary.maximum = std::max(summary.maximum, quantity);
            }
        }
        // A batch of 10,000 from sample 0 makes 3,334 quarter hours and 834 hours, 4,168 rows: 83
        // full statements and a tail of 18. The first batch of 100 makes 34 and 9, so it goes out
        // as a single tail of 43.
        for (size_t chunk = 0; chunk < _pending.size(); chunk += QSBareRows) {
            const size_t rows = std::min(_pending.size() - chunk, static_cast<size_t>(QSBareRows));
            sqlite3_stmt* statement = _summaries;
            if (rows != QSBareRows) {
                // The number of placeholders is fixed when a statement is prepared, so a shorter
                // tail needs its own. The previous tail is released first; on the first use it is
                // null.
                sqlite3_finalize(_tailSummaries);
                _tailSummaries
                    = prepare(QSBareSummaryHead, "(?,?,?,1,?,?,?,?)", QSBareSummaryUpsert, static_cast<int64_t>(rows));
                statement = _tailSummaries;
            }
            int index = 1;
            for (size_t i = chunk; i < chunk + rows; ++i) {
                const Summary& summary = _pending[i];
                // The seven bindings follow the order of the columns in QSBareSummaryHead,
                // skipping source_id, which is a literal in the row text.
                sqlite3_bind_int64(statement, index++, typeCode);
                sqlite3_bind_int64(statement, index++, summary.span);
                sqlite3_bind_int64(statement, index++, summary.bucket);
                sqlite3_bind_int64(statement, index++, summary.count);
                sqlite3_bind_double(statement, index++, summary.sum);
                sqlite3_bind_double(statement, index++, summary.minimum);
                sqlite3_bind_double(statement, index++, summary.maximum);
            }
            step(statement);
        }
    }

    // The persistent flag tells SQLite that the statement will be kept for a long time. SQL that
    // does not fit the store's schema ends the process with SQLite's message.
    sqlite3_stmt* prepare1(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bare writer: %s\n", sqlite3_errmsg(_db));
            std::abort();
        }
        return statement;
    }
    // Repeats the row text as often as asked, with commas between. For two rows of "(?,?)" the
    // result is the head, "(?,?),(?,?)", the tail and a semicolon.
    sqlite3_stmt* prepare(
        const std::string& head, const std::string& row, const std::string& tail = "", int64_t rows = QSBareRows)
    {
        std::string sql = head;
        for (int64_t i = 0; i < rows; ++i) {
            sql += (i ? "," : "") + row;
        }
        return prepare1(sql + tail + ";");
    }
    // For statements that return no rows. The reset makes the statement ready for the next
    // bindings; old values would stay bound, but callers bind every parameter again.
    void step(sqlite3_stmt* statement)
    {
        if (sqlite3_step(statement) != SQLITE_DONE) {
            std::fprintf(stderr, "bare writer: %s\n", sqlite3_errmsg(_db));
            std::abort();
        }
        sqlite3_reset(statement);
    }
    // Version 7 layout: milliseconds, a counter, random bits.
    std::array<uint8_t, 16> nextUUID()
    {
        const auto milliseconds = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        // The counter tells UUIDs of the same millisecond apart and starts again at 0 when the
        // clock shows another one.
        _sequence = milliseconds == _lastMilliseconds ? _sequence + 1 : 0;
        _lastMilliseconds = milliseconds;
        std::array<uint8_t, 16> bytes{};
        for (int i = 0; i < 6; ++i) {
            // Writes the low 48 bits of the time with the highest byte first, so later ids sort
            // after earlier ones when compared byte by byte.
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(milliseconds >> (40 - 8 * i));
        }
        // The upper half of the byte holds the version, 7, and the lower half the top four of the
        // counter's twelve bits. A counter of 300 (0x12c) gives the bytes 0x71 and 0x2c.
        bytes[6] = static_cast<uint8_t>(0x70 | ((_sequence >> 8) & 0x0f));
        bytes[7] = static_cast<uint8_t>(_sequence & 0xff);
        const uint64_t random = _random();
        for (int i = 0; i < 8; ++i) {
            bytes[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(random >> (8 * i));
        }
        // The two highest bits are set to binary 10, the standard's variant mark, which leaves 62
        // of the random bits.
        bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
        return bytes;
    }

    sqlite3* _db = nullptr;
    sqlite3_stmt* _objects = nullptr;
    sqlite3_stmt* _samples = nullptr;
    sqlite3_stmt* _quantities = nullptr;
    sqlite3_stmt* _summaries = nullptr;
    // Prepared when a short chunk comes up, and kept until the next one replaces it.
    sqlite3_stmt* _tailSummaries = nullptr;
    sqlite3_stmt* _bound = nullptr;
    std::vector<Summary> _pending;
    uint64_t _lastMilliseconds = 0;
    uint64_t _sequence = 0;
    // The fixed seed repeats the same random bits in every run; the time part still makes the ids
    // differ.
    std::mt19937_64 _random{20260101};
};

// A million samples saved through the store beside the bare writer, in interleaved pairs of one
// batch each (10,000 samples, one transaction), the two taking turns at going first.
// "vs_bare_rate" is the store's rate over the bare writer's (goal: at least 1.0); the store also
// writes the summaries of the saved quantities, and so does the bare writer.
static void BM_SaveMillionVersusBareSQLite(benchmark::State& state)
{
    // Sample objects are held for one round at a time, 25 batches, instead of for the whole
    // million. It must be a multiple of the batch size and divide the sample count.
    constexpr int64_t QSRound = 250'000;
    const int64_t typeCode = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate)->code();
    double storeSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        BSTestTemporaryDirectory storeDirectory("qs-bench-save-store");
        BSTestTemporaryDirectory bareDirectory("qs-bench-save-bare");
        QSHealthStore store(storeDirectory.path().string());
        {
            // The bare writer's profile has the store's schema, source row and all.
            QSHealthStore made(bareDirectory.path().string());
            // Sample -1 lies 300 s before the batches and so does not coincide with any of them.
            // The block closes this store before the bare writer opens the same files.
            QSBenchSave(made, QSBenchBatch(-1, 1));
        }
        QSBareSampleWriter bare(bareDirectory.path().string());
        for (int64_t round = 0; round < QSBenchSampleCount; round += QSRound) {
            std::vector<std::vector<QSObjectRef>> batches;
            for (int64_t first = round; first < round + QSRound; first += QSBenchBatchSize) {
                // Both sides' clocks are stopped here; each lambda below times just its own write.
                batches.push_back(QSBenchBatch(first, QSBenchBatchSize));
            }
            for (size_t i = 0; i < batches.size(); ++i) {
                // The place of the batch among all the million, not just in its round. A round has
                // an odd 25 batches, so the parity of `first` keeps the turns alternating across
                // rounds where that of `i` would repeat one.
                const int64_t first = round + static_cast<int64_t>(i) * QSBenchBatchSize;
                const auto saveThroughStore = [&] {
                    const auto started = std::chrono::steady_clock::now();
                    QSBenchSave(store, batches[i]);
                    storeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                };
                const auto writeBare = [&] {
                    const auto started = std::chrono::steady_clock::now();
                    bare.write(first, QSBenchBatchSize, typeCode);
                    bareSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                };
                // The order within a pair tells in the figures (in rounds of a quarter million, the
                // one going first came out 5-15 % slower): the pairs take turns.
                if ((first / QSBenchBatchSize) % 2 == 0) {
                    saveThroughStore();
                    writeBare();
                } else {
                    writeBare();
                    saveThroughStore();
                }
            }
        }
    }
    const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["store_per_s"] = static_cast<double>(QSBenchSampleCount) * iterations / storeSeconds;
    state.counters["bare_per_s"] = static_cast<double>(QSBenchSampleCount) * iterations / bareSeconds;
    // The samples are the same on both sides, so the ratio of rates is the inverse ratio of times:
    // 2 s for the store against 3 s bare gives 1.5.
    state.counters["vs_bare_rate"] = storeSeconds > 0 ? bareSeconds / storeSeconds : 0;
}
BENCHMARK(BM_SaveMillionVersusBareSQLite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Seconds per probe of the bare baseline below, for the ratio the store's probe prints.
double QSBenchBareMostRecentSeconds = 0;

// The baseline: SQLite alone, one statement prepared once, the same rows and the same index
// (type and end date), reading the columns a sample is made of.
class QSBareMostRecentSample {
public:
    // Walking end_date downwards with LIMIT 1 stops at the first match. The second sort key
    // settles equal end dates in favour of the highest data_id, as the store benchmarks ask for
    // too.
    explicit QSBareMostRecentSample(const std::string& directory)
        : _statement(directory,
            "SELECT o.data_id, o.uuid, o.source_id, o.device_id, o.source_version, o.creation_date, s.start_date,"
            " s.end_date, q.quantity FROM samples s JOIN objects o ON o.data_id = s.data_id"
            " JOIN quantity_samples q ON q.data_id = s.data_id"
            " WHERE s.data_type = ? AND s.end_date < ? ORDER BY s.end_date DESC, s.data_id DESC LIMIT 1;")
    {
    }

    void probe(int64_t typeCode, double bound)
    {
        sqlite3_stmt* statement = _statement.statement();
        sqlite3_bind_int64(statement, 1, typeCode);
        sqlite3_bind_double(statement, 2, bound);
        // With no earlier sample the step gives no row and nothing is read.
        if (sqlite3_step(statement) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
            benchmark::DoNotOptimize(sqlite3_column_blob(statement, 1));
            benchmark::DoNotOptimize(sqlite3_column_double(statement, 8));
        }
        // Ends the read transaction and allows the parameters to be bound again for the next
        // probe.
        _statement.reset();
    }

private:
    QSBenchStatement _statement;
};

static void BM_MostRecentSampleBareSQLite(benchmark::State& state)
{
    auto& profile = QSBenchProfile::shared();
    QSBareMostRecentSample bare(profile.directory.path().string());
    // Half way through the data, 150,000,000 s. The comparison is strict, so the answer is sample
    // 499,999 at 149,999,700 s.
    const double bound = static_cast<double>(QSBenchSampleCount) * QSBenchSpacing / 2;
    const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        bare.probe(type->code(), bound);
    }
    // Left for BM_MostRecentSampleOfType, which is registered later and so runs later. The library
    // may call this function several times while it settles on an iteration count; the last call's
    // figure stands.
    QSBenchBareMostRecentSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
        / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_MostRecentSampleBareSQLite)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Goal: at most 40 us end to end among a million samples (the bare probe plus one queue hop);
// "vs_bare" is the ratio to the bare probe above.
static void BM_MostRecentSampleOfType(benchmark::State& state)
{
    auto& profile = QSBenchProfile::shared();
    const auto bound = QSPredicate::predicateWithKeyPath(QSPredicateKeyPathEndDate, QSLessThanPredicateOperatorType,
        BSValue(BSDate(static_cast<double>(QSBenchSampleCount) * QSBenchSpacing / 2)));
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Limit 1 with both keys descending is the order of the bare statement, so both look for
        // the same sample.
        auto results = QSBenchRun(
            *profile.store, bound, 1, {{QSSampleSortIdentifierEndDate, false}, {QSObjectSortIdentifierDataID, false}});
        benchmark::DoNotOptimize(results);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
        / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    // Zero means the bare probe did not run, for example because a filter left it out; then no
    // ratio is printed.
    if (QSBenchBareMostRecentSeconds > 0) {
        state.counters["vs_bare"] = seconds / QSBenchBareMostRecentSeconds;
    }
}
// Wall-clock time is needed because part of the work happens on the query's queue, which the CPU
// time of this thread would leave out.
BENCHMARK(BM_MostRecentSampleOfType)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same read on the calling thread, without the hop to the query's queue and back. Beside
// the bare probe, in interleaved pairs.
static void BM_MostRecentSampleDirectRead(benchmark::State& state)
{
    auto& profile = QSBenchProfile::shared();
    const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate);
    const double boundTime = static_cast<double>(QSBenchSampleCount) * QSBenchSpacing / 2;
    const auto bound = QSPredicate::predicateWithKeyPath(
        QSPredicateKeyPathEndDate, QSLessThanPredicateOperatorType, BSValue(BSDate(boundTime)));
    const auto backend = profile.store->_backend();
    QSBareMostRecentSample bare(profile.directory.path().string());
    const auto runStore = [&] {
        BSErrorRef error;
        (void)backend->read(
            [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
                // Compiling the predicate and building the selection happen inside the timed run,
                // so they count as part of the store's cost; the bare side prepared its SQL
                // beforehand.
                const QSSQLFragment fragment = QSCompilePredicate(bound, type);
                QSStoreBackend::SampleSelection selection;
                // The parentheses keep an OR inside the fragment from escaping the type condition.
                // The type's placeholder comes first, so its code has to be the first binding,
                // ahead of the fragment's own.
                selection.where = "s.data_type = ? AND (" + fragment.sql + ")";
                selection.bindings.emplace_back(type->code());
                selection.bindings.insert(selection.bindings.end(), fragment.bindings.begin(), fragment.bindings.end());
                selection.orderBy = "s.end_date DESC, s.data_id DESC";
                selection.limit = 1;
                auto samples = backend->loadSamples(connection, selection, readError);
                benchmark::DoNotOptimize(samples);
                return samples.has_value();
            },
            &error);
    };
    BSBenchInterleavedPairs(state, "us", runStore, [&] { bare.probe(type->code(), boundTime); });
}
BENCHMARK(BM_MostRecentSampleDirectRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The bare baseline of reading heart-rate samples: SQLite alone, the statement prepared once,
// reading the columns a sample is made of into plain rows, and the probe that tells there is no
// metadata to attach, as the store's read does. `where` binds the data type to ?1.
class QSBareSampleRows {
public:
    // The two columns that may be NULL are optional, so that a missing device or version stays
    // distinct from 0 or an empty text.
    struct Row {
        int64_t dataID;
        std::array<uint8_t, 16> uuid;
        int64_t sourceID;
        std::optional<int64_t> deviceID;
        std::optional<std::string> sourceVersion;
        double creationDate;
        double startDate;
        double endDate;
        double quantity;
    };

    // The SQL is a temporary string that lives until the member is initialized. That is long
    // enough, because QSBenchStatement prepares the text in its constructor and does not keep the
    // pointer.
    QSBareSampleRows(const std::string& directory, const std::string& where)
        : _rows(directory,
            ("SELECT o.data_id, o.uuid, o.source_id, o.device_id, o.source_version, o.creation_date, s.start_date,"
             " s.end_date, q.quantity FROM samples s JOIN objects o ON o.data_id = s.data_id"
             " JOIN quantity_samples q ON q.data_id = s.data_id WHERE "
                + where + ";")
                .c_str())
        , _metadata(directory, "SELECT EXISTS (SELECT 1 FROM metadata_values WHERE object_id BETWEEN ?1 AND ?2);")
    {
    }

    // The statement, for the caller's bindings.
    QSBenchStatement& statement() { return _rows; }

    // The rows of the bound statement.
    const std::vector<Row>& read()
    {
        // The vector is reused, so the reference returned stays good until the next read(). The
        // caller must have bound the parameters of statement() before.
        _read.clear();
        sqlite3_stmt* statement = _rows.statement();
        while (sqlite3_step(statement) == SQLITE_ROW) {
            Row row{};
            row.dataID = sqlite3_column_int64(statement, 0);
            // A blob of another length leaves the id all zero instead of being copied past either
            // end. The copy is needed since SQLite's pointer is valid just until the next step.
            if (const void* uuid = sqlite3_column_blob(statement, 1);
                uuid && sqlite3_column_bytes(statement, 1) == 16) {
                std::memcpy(row.uuid.data(), uuid, 16);
            }
            row.sourceID = sqlite3_column_int64(statement, 2);
            // SQLite returns 0 for an integer read from a NULL column, so the type has to be asked
            // first.
            if (sqlite3_column_type(statement, 3) != SQLITE_NULL) {
                row.deviceID = sqlite3_column_int64(statement, 3);
            }
            if (const unsigned char* version = sqlite3_column_text(statement, 4)) {
                row.sourceVersion = reinterpret_cast<const char*>(version);
            }
            row.creationDate = sqlite3_column_double(statement, 5);
            row.startDate = sqlite3_column_double(statement, 6);
            row.endDate = sqlite3_column_double(statement, 7);
            row.quantity = sqlite3_column_double(statement, 8);
            _read.push_back(std::move(row));
        }
        // Ends the read before the metadata probe, which runs on a connection of its own.
        _rows.reset();
        if (!_read.empty()) {
            // The rows may be sorted by date, so the lowest and highest ids have to be searched
            // for. One probe over that span then serves all the rows, however many there are.
            const auto [lowest, highest] = std::minmax_element(
                _read.begin(), _read.end(), [](const Row& a, const Row& b) { return a.dataID < b.dataID; });
            sqlite3_stmt* probe = _metadata.statement();
            sqlite3_bind_int64(probe, 1, lowest->dataID);
            sqlite3_bind_int64(probe, 2, highest->dataID);
            if (sqlite3_step(probe) != SQLITE_ROW || sqlite3_column_int64(probe, 0) != 0) {
                std::abort(); // the bench's samples carry no metadata; the baseline reads none
            }
            _metadata.reset();
        }
        return _read;
    }

private:
    QSBenchStatement _rows;
    QSBenchStatement _metadata;
    std::vector<Row> _read;
};

// The samples of a day's start-date range, as the store's range predicate selects them.
QSBareSampleRows QSBareDayOfSamples(const std::string& directory)
{
    // The object holds statements that cannot be copied or moved, so it is built directly in the
    // caller's variable. In the SQL, samples that began before the range but end inside it count
    // too, and the stored longest duration limits how far back to look. For this bench's samples
    // that duration is 0.
    return QSBareSampleRows(directory,
        "s.data_type = ?1 AND (s.end_date > ?2 OR s.start_date >= ?2)"
        " AND s.start_date >= ?2 - ifnull((SELECT max_duration FROM sample_duration_bounds WHERE data_type = ?1), 0)"
        " AND s.start_date < ?3 ORDER BY s.start_date, s.data_id");
}

// Goal: under 1 ms for the 288 samples of one day. Beside the bare read, in interleaved pairs.
static void BM_OneDayOfSamplesOfType(benchmark::State& state)
{
    auto& profile = QSBenchProfile::shared();
    // Day 1000 holds samples 288,000 to 288,287. The one at the end of the range, 288,288, is left
    // out because the upper bound is exclusive.
    const double day = 86400.0 * 1000;
    const auto range = QSQuery::predicateForSamplesWithStartDate(BSDate(day), BSDate(day + 86400), QSQueryOptionNone);
    const int64_t typeCode = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate)->code();
    QSBareSampleRows bare = QSBareDayOfSamples(profile.directory.path().string());
    size_t count = 0;
    size_t bareCount = 0;
    BSBenchInterleavedPairs(
        state, "us",
        [&] {
            // A limit of 0 asks for the whole day; the comparison with the bare count below would
            // show a shortened result.
            count = QSBenchRun(*profile.store, range, 0, {{QSSampleSortIdentifierStartDate, true}}).size();
        },
        [&] {
            bare.statement().bindTypeAndRange(typeCode, day, day + 86400);
            bareCount = bare.read().size();
        });
    state.counters["samples"] = static_cast<double>(count);
    // Times for different amounts of data say nothing about each other, so unequal counts turn the
    // result into an error.
    if (bareCount != count) {
        state.SkipWithError("the bare read found other samples than the store");
    }
}
BENCHMARK(BM_OneDayOfSamplesOfType)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same read without the hop to a query's queue and back: what the database work costs.
// Beside the bare read, in interleaved pairs.
static void BM_OneDayOfSamplesOfTypeDirectRead(benchmark::State& state)
{
    auto& profile = QSBenchProfile::shared();
    const double day = 86400.0 * 1000;
    const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate);
    const auto range = QSQuery::predicateForSamplesWithStartDate(BSDate(day), BSDate(day + 86400), QSQueryOptionNone);
    const auto backend = profile.store->_backend();
    QSBareSampleRows bare = QSBareDayOfSamples(profile.directory.path().string());
    size_t count = 0;
    size_t bareCount = 0;
    const auto runStore = [&] {
        BSErrorRef error;
        (void)backend->read(
            [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
                const QSSQLFragment fragment = QSCompilePredicate(range, type);
                QSStoreBackend::SampleSelection selection;
                selection.where = "s.data_type = ? AND (" + fragment.sql + ")";
                selection.bindings.emplace_back(type->code());
                selection.bindings.insert(selection.bindings.end(), fragment.bindings.begin(), fragment.bindings.end());
                // The same order as the bare statement, start date and then data_id, so both sides
                // pay for the same sorting.
                selection.orderBy = "s.start_date ASC, s.data_id ASC";
                auto samples = backend->loadSamples(connection, selection, readError);
                // A failed load counts as no samples, which the comparison after the loop then
                // reports.
                count = samples ? samples->size() : 0;
                return samples.has_value();
            },
            &error);
    };
    BSBenchInterleavedPairs(state, "us", runStore, [&] {
        bare.statement().bindTypeAndRange(type->code(), day, day + 86400);
        bareCount = bare.read().size();
    });
    state.counters["samples"] = static_cast<double>(count);
    if (bareCount != count) {
        state.SkipWithError("the bare read found other samples than the store");
    }
}
BENCHMARK(BM_OneDayOfSamplesOfTypeDirectRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The bare baseline of change delivery: SQLite alone reads what an update (or a page of a
// change query, `limit` > 0) hands over: the samples added since the last one seen, their
// parents and the deletions since then, each statement prepared once.
class QSBareChangeReader {
public:
    // The limit applies to each of the three statements by itself. The parents' subquery repeats
    // the order and limit of the added samples, so it covers the same page of children.
    explicit QSBareChangeReader(const std::string& directory, int64_t limit = 0)
        : _added(directory, "s.data_type = ?1 AND s.data_id > ?2 ORDER BY s.data_id" + limitSQL(limit))
        , _parents(directory,
              ("SELECT a.child_id, p.uuid FROM associations a JOIN objects p ON p.data_id = a.parent_id"
               " WHERE a.child_id IN (SELECT data_id FROM samples WHERE data_type = ?1 AND data_id > ?2"
               " ORDER BY data_id"
                  + limitSQL(limit) + ");")
                  .c_str())
        , _deleted(directory,
              ("SELECT t.data_id, o.uuid FROM tombstones t JOIN objects o ON o.data_id = t.data_id"
               " WHERE t.data_type = ?1 AND t.data_id > ?2 ORDER BY t.data_id"
                  + limitSQL(limit) + ";")
                  .c_str())
    {
    }

    // The number of samples added since the last call.
    size_t readChanges(int64_t typeCode)
    {
        sqlite3_stmt* added = _added.statement().statement();
        sqlite3_bind_int64(added, 1, typeCode);
        // All three statements are bound to the same anchor, which is why it moves only after the
        // last of them has been read.
        sqlite3_bind_int64(added, 2, _anchor);
        const auto& rows = _added.read();
        for (QSBenchStatement* statement : {&_parents, &_deleted}) {
            sqlite3_stmt* bound = statement->statement();
            sqlite3_bind_int64(bound, 1, typeCode);
            sqlite3_bind_int64(bound, 2, _anchor);
            while (sqlite3_step(bound) == SQLITE_ROW) {
                // Reading the uuid column makes SQLite fetch the value, as a delivery would need
                // it.
                benchmark::DoNotOptimize(sqlite3_column_blob(bound, 1));
            }
            statement->reset();
        }
        if (!rows.empty()) {
            // The rows are ordered by data_id, so the last one is the highest seen. Without new
            // samples the anchor stays, and the next call asks from the same place.
            _anchor = rows.back().dataID;
        }
        return rows.size();
    }

    // From the first change again.
    void rewind() { _anchor = 0; }

private:
    // With limit 0 the clause is left out, and one call reads everything after the anchor.
    static std::string limitSQL(int64_t limit) { return limit > 0 ? " LIMIT " + std::to_string(limit) : ""; }

    QSBareSampleRows _added;
    QSBenchStatement _parents;
    QSBenchStatement _deleted;
    int64_t _anchor = 0;
};

// Goal: the update handler sees a saved batch within 5 ms (from the save call). Beside the bare
// writer saving the same batch and the bare reader reading it back, in interleaved pairs.
static void BM_AnchoredUpdateLatency(benchmark::State& state)
{
    BSTestTemporaryDirectory directory("qs-bench-anchored");
    BSTestTemporaryDirectory bareDirectory("qs-bench-anchored-bare");
    QSHealthStore store(directory.path().string());
    {
        // The bare writer's profile has the store's schema, source row and all.
        QSHealthStore made(bareDirectory.path().string());
        // The store is closed at the end of this block, before the writer and reader below open
        // its database.
        QSBenchSave(made, QSBenchBatch(-1, 1));
    }
    const int64_t typeCode = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate)->code();
    QSBareSampleWriter bareWriter(bareDirectory.path().string());
    QSBareChangeReader bareReader(bareDirectory.path().string());
    (void)bareReader.readChanges(typeCode); // the made sample: the anchor starts after it
    // Used by both handlers of the query and by each store run, which works because one opening is
    // consumed before the next save starts.
    QSBenchLatch latch;
    auto query = std::make_shared<QSAnchoredObjectQuery>(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate), nullptr,
        QSQueryAnchor::_anchorWithRowid(INT64_MAX), 0,
        [&](const auto&, const auto&, const auto&, const auto&, const auto&) { latch.open(); });
    // An update without added samples must not open the latch, or a run would end before its batch
    // had arrived.
    query->setUpdateHandler([&](const auto&, const auto& added, const auto&, const auto&, const auto&) {
        if (!added.empty()) {
            latch.open();
        }
    });
    store.executeQuery(query);
    // Uses up the opening from the query's first answer. Left in place, it would let the first
    // timed run return without waiting for its update.
    latch.wait();
    constexpr int64_t QSBatch = 100;
    // Batches are made ahead, one for each iteration, so that building them is not timed. With 200
    // iterations that is 20,000 samples; the store's run may be called at most once per iteration,
    // since each call takes the next batch.
    const auto iterations = static_cast<int64_t>(state.max_iterations);
    std::vector<std::vector<QSObjectRef>> batches;
    for (int64_t i = 0; i < iterations; ++i) {
        batches.push_back(QSBenchBatch(i * QSBatch, QSBatch));
    }
    size_t storeBatch = 0;
    int64_t bareNext = 0;
    BSBenchInterleavedPairs(
        state, "ms",
        [&] {
            // The save's own completion is not awaited. The time runs from the call until the
            // update handler sees the samples.
            store.saveObjects(batches[storeBatch++], nullptr);
            latch.wait();
        },
        [&] {
            // Covers the same indexes as the store's batch of this pair and advances by itself, as
            // the order within a pair may change. The 100 rows are two full chunks for the writer.
            bareWriter.write(bareNext, QSBatch, typeCode);
            bareNext += QSBatch;
            // The write has been committed, so the reader has to find exactly this batch after its
            // anchor; any other count ends the process.
            if (bareReader.readChanges(typeCode) != static_cast<size_t>(QSBatch)) {
                std::abort();
            }
        });
    // The handlers refer to local variables, so the query is stopped before those go out of scope.
    store.stopQuery(query);
}
BENCHMARK(BM_AnchoredUpdateLatency)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

// Memory stays flat: paging through a million samples 2,000 at a time. "peak_rss_growth_MB" is
// the first pass's, through the store; the passes' time stands beside the bare reader paging
// the same way, in interleaved pairs.
static void BM_StreamMillionSamplesInPages(benchmark::State& state)
{
    // A million samples fill 500 pages; a further, empty page tells each side that it has reached
    // the end.
    constexpr int64_t QSPage = 2000;
    auto& profile = QSBenchProfile::shared();
    const int64_t typeCode = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate)->code();
    QSBareChangeReader bare(profile.directory.path().string(), QSPage);
    // Set by the first pass alone. The peak cannot fall, so a later pass would find it already
    // raised and show next to no growth.
    std::optional<long> growth;
    int64_t seen = 0;
    int64_t bareSeen = 0;
    const auto runStore = [&] {
        const long before = QSBenchMaxRSSKilobytes();
        // Starting without an anchor means from the first sample, and each pass starts over that
        // way.
        std::optional<QSQueryAnchor> anchor;
        seen = 0;
        for (;;) {
            QSBenchLatch latch;
            size_t count = 0;
            auto query = std::make_shared<QSAnchoredObjectQuery>(
                QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierHeartRate), nullptr, anchor, QSPage,
                [&](const auto&, const auto& added, const auto&, const auto& newAnchor, const auto&) {
                    count = added.size();
                    // The new anchor is what the next page starts from. It and the count are
                    // stored before the latch opens, because the loop reads them as soon as the
                    // wait returns.
                    anchor = newAnchor;
                    latch.open();
                });
            profile.store->executeQuery(query);
            latch.wait();
            seen += static_cast<int64_t>(count);
            if (count == 0) {
                break;
            }
        }
        if (!growth) {
            growth = QSBenchMaxRSSKilobytes() - before;
        }
    };
    const auto runBare = [&] {
        // Returns to the first change, since the previous pass left the anchor at the last sample
        // and would otherwise make this one empty.
        bare.rewind();
        bareSeen = 0;
        // Goes on until a page brings no samples, the same end condition as in the store's loop.
        while (const size_t count = bare.readChanges(typeCode)) {
            bareSeen += static_cast<int64_t>(count);
        }
    };
    BSBenchInterleavedPairs(state, "ms", runStore, runBare);
    state.counters["samples"] = static_cast<double>(seen);
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes.
    state.counters["peak_rss_growth_MB"] = static_cast<double>(growth.value_or(0)) / 1024.0;
    // Compares the totals of the last pass of each side; a skipped or repeated page would show up
    // here.
    if (bareSeen != seen) {
        state.SkipWithError("the bare reader paged through other samples than the store");
    }
}
BENCHMARK(BM_StreamMillionSamplesInPages)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
