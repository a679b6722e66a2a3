// Speed of statistics, activity summaries and latest summaries on a year of data.
#include "BSBenchPairs.h"
#include "BSTestSupport.h"
#include "QSActivitySummaryQuery.h"
#include "QSBareActivitySummaries.h"
#include "QSBenchLatch.h"
#include "QSBenchStatement.h"
#include "QSCategorySample.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "QSStatisticsCollectionQuery.h"
#include "_QSLatestSummariesQuery.h"
#include "_QSQueryUtilities.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

constexpr int64_t QSBenchStepSamples = 105'120; // one step sample every five minutes for a year
// The exact moment is 06:13:20 UTC, 08:13:20 in Berlin, so days counted from it run from morning
// to morning, not from midnight.
constexpr double QSBenchYearStart = 800'000'000; // 2026-05-09 UTC

// Makes the asynchronous save blocking. The callback holds a reference to the latch on this stack
// frame, so the wait must come before the return.
void QSBenchSave(QSHealthStore& store, const std::vector<QSObjectRef>& batch)
{
    QSBenchLatch latch;
    store.saveObjects(batch, [&](bool, const BSErrorRef&) { latch.open(); });
    latch.wait();
}

// A fixed time zone keeps the day boundaries the same on machines set to other zones, and gives
// the year two changes of daylight saving time to cross.
BSCalendar QSBenchCalendar()
{
    BSCalendar calendar(BSCalendarIdentifierGregorian);
    calendar.setTimeZone(*BSTimeZone::timeZoneWithName("Europe/Berlin"));
    return calendar;
}

// One profile for every benchmark of the run: a year of steps and activity, and 60 types on one day.
struct QSBenchProfile {
    // Member order matters: `profile` is constructed before `store` and destroyed after it, and
    // `directory` takes its path from `profile`.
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
            // Each sample covers 240 s of its 300 s step, so step samples do not overlap. 288
            // samples of 40 make 11,520 steps in 24 hours.
            batch.push_back(QSQuantitySample::quantitySampleWithType(
                steps, QSQuantity(QSUnit::unitFromString("count"), 40), at, at + 240));
            // Twelve steps of 300 s are one hour, so this adds 8,760 energy samples, laid end to
            // end, and as many stood hours.
            if (i % 12 == 0) {
                batch.push_back(QSQuantitySample::quantitySampleWithType(
                    energy, QSQuantity(QSUnit::unitFromString("kcal"), 20), at, at + 3600));
                batch.push_back(
                    QSCategorySample::categorySampleWithType(stand, QSCategoryValueVornikStandHourStood, at, at + 600));
            }
            // The size is tested after a whole step, which adds one or three samples, so a batch
            // can pass 10,000 by at most two. What is left after the loop stays in `batch` and is
            // saved together with the day of many types.
            if (batch.size() >= 10'000) {
                QSBenchSave(store, batch);
                batch.clear();
            }
        }
        // A day with 60 quantity types.
        int types = 0;
        for (const auto& type : QSObjectType::allTypes()) {
            auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(type);
            // The cap counts quantity types alone. Other types fail the cast and are passed over,
            // so the order of `allTypes()` decides which 60 are taken.
            if (!quantityType || types >= 60) {
                continue;
            }
            ++types;
            for (int k = 0; k < 20; ++k) {
                // The 20 hourly readings begin at 08:13:20 in Berlin on 17 August 2026, so they
                // run past midnight: k = 0 to 15 start on that local day, the last at 23:13:20
                // with the value 16, and the other four on the next.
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
    // Built on the first call and kept until the process exits. The benchmarks call this ahead of
    // their timed part, so filling the profile is not measured.
    static QSBenchProfile shared;
    return shared;
}

// Runs one statistics query from construction to its initial results and blocks until they arrive,
// so a caller's timing covers the whole round trip. `start` goes both into the predicate and to
// the query itself. The handler refers to the local latch, which the wait keeps alive.
void QSRunCollection(QSHealthStore& store, BSDate start, BSDate end, BSDateComponents components)
{
    QSBenchLatch latch;
    auto query = std::make_shared<QSStatisticsCollectionQuery>(
        QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount),
        QSQuery::predicateForSamplesWithStartDate(start, end, QSQueryOptionNone), QSStatisticsOptionCumulativeSum,
        start, components);
    query->_setCalendar(QSBenchCalendar());
    query->setInitialResultsHandler([&](const auto&, const auto& collection, const auto&) {
        // Keeps the compiler from treating the result as unused.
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

// The bare baseline of the sums of a cumulative type: a C loop over the same covering index range
// (SQLite alone, the statement prepared once), spreading each sample over the intervals it overlaps.
class QSBareCumulativeSums {
public:
    // Parameters 1 to 3 are the type, the start and the end of the range. The lower bound is moved
    // back by the type's longest duration, so that a sample that began earlier but reaches into
    // the range is found through its start date: with a bound of 240 s, a range from 1000 is read
    // from 760. `run` relies on the order by start date.
    explicit QSBareCumulativeSums(const std::string& directory)
        : _statement(directory,
            "SELECT start_date, end_date, quantity FROM samples WHERE data_type = ?1 AND start_date <= ?3"
            " AND start_date >= ?2 - ifnull((SELECT max_duration FROM sample_duration_bounds WHERE data_type = "
            "?1), 0)"
            " ORDER BY start_date;")
    {
    }

    // The sums of the intervals between `boundaries`.
    const std::vector<double>& run(int64_t typeCode, const std::vector<double>& boundaries)
    {
        // `boundaries` must be ascending and not empty; n boundaries give n - 1 sums. The vector
        // is reused, so the returned reference shows the sums of the latest run.
        _sums.assign(boundaries.size() - 1, 0.0);
        sqlite3_stmt* statement = _statement.bindTypeAndRange(typeCode, boundaries.front(), boundaries.back());
        size_t cursor = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const double start = sqlite3_column_double(statement, 0);
            const double end = sqlite3_column_double(statement, 1);
            const double quantity = sqlite3_column_double(statement, 2);
            // A sample without length is passed over, since the rate below divides by its
            // duration.
            if (end <= start) {
                continue;
            }
            const double rate = quantity / (end - start);
            // The sample is clipped to the range, and its quantity is spread evenly over its own
            // full length. For example, 40 steps over 240 s with a boundary 60 s after the start
            // have a rate of 1/6 per second: 10 go to the first interval and 30 to the next.
            double from = std::max(start, boundaries.front());
            const double to = std::min(end, boundaries.back());
            // Rows come ordered by start, so the cursor moves only forward over the whole run. A
            // sample that starts exactly on a boundary belongs to the interval after it.
            while (cursor < _sums.size() && boundaries[cursor + 1] <= from) {
                ++cursor;
            }
            // A separate index walks the intervals this sample reaches, because the next sample
            // may still start in the cursor's interval. A row that ended before the range has `to`
            // at or below `from` and adds nothing.
            for (size_t i = cursor; from < to && i < _sums.size(); ++i) {
                const double edge = std::min(to, boundaries[i + 1]);
                _sums[i] += rate * (edge - from);
                from = edge;
            }
        }
        _statement.reset();
        return _sums;
    }

private:
    QSBenchStatement _statement;
    std::vector<double> _sums;
};

// The boundaries of `count` intervals of `unit` from `start` in the benchmarks' calendar.
std::vector<double> QSBenchBoundaries(BSDate start, int count, BSCalendarUnit unit)
{
    // Each boundary is reached from `start` in one calendar step of k units, not by adding 86,400
    // s to the one before, so a day across a daylight saving change gets the length the calendar
    // gives it. `count` intervals need `count` + 1 boundaries; a unit other than the hour is taken
    // as days.
    const BSCalendar calendar = QSBenchCalendar();
    std::vector<double> boundaries;
    for (int k = 0; k <= count; ++k) {
        BSDateComponents step;
        if (unit == BSCalendarUnitHour) {
            step.setHour(k);
        } else {
            step.setDay(k);
        }
        boundaries.push_back(calendar.dateByAddingComponents(step, start)->timeIntervalSinceReferenceDate());
    }
    return boundaries;
}

// The daily sums of a year beside the bare loop, in interleaved pairs. Goal: vs_bare at most 1.2.
static void BM_DailyStepSumsOfAYearVersusBareLoop(benchmark::State& state)
{
    auto& shared = QSBenchShared();
    BSDateComponents day;
    day.setDay(1);
    const BSDate start(QSBenchYearStart);
    const std::vector<double> boundaries = QSBenchBoundaries(start, 365, BSCalendarUnitDay);
    // The end comes from the boundaries, so the query and the bare loop cover the same range.
    const BSDate end(boundaries.back());
    // Created before the pairs start, so that preparing the statement stays out of the timing.
    QSBareCumulativeSums bare(shared.directory);
    const int64_t steps = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount)->code();
    BSBenchInterleavedPairs(
        state, "ms", [&] { QSRunCollection(shared.store, start, end, day); },
        [&] { benchmark::DoNotOptimize(bare.run(steps, boundaries).data()); });
}
// Real time includes what this thread spends waiting on the latch, which its CPU time would leave
// out.
BENCHMARK(BM_DailyStepSumsOfAYearVersusBareLoop)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

// Goal: under 2 ms. Beside the bare loop over the same hours, in interleaved pairs.
static void BM_HourlyStepSumsOfADay(benchmark::State& state)
{
    auto& shared = QSBenchShared();
    BSDateComponents hour;
    hour.setHour(1);
    // Day 200 lies away from the day of many types and starts on a step sample, so in the bare
    // loop each hour sums 12 samples of 40, which is 480. The 24 hourly boundaries end at `start`
    // + 86,400 s, the end given to the query.
    const BSDate start(QSBenchYearStart + 200 * 86400.0);
    const std::vector<double> boundaries = QSBenchBoundaries(start, 24, BSCalendarUnitHour);
    QSBareCumulativeSums bare(shared.directory);
    const int64_t steps = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount)->code();
    BSBenchInterleavedPairs(
        state, "ms", [&] { QSRunCollection(shared.store, start, start + 86400, hour); },
        [&] { benchmark::DoNotOptimize(bare.run(steps, boundaries).data()); });
}
BENCHMARK(BM_HourlyStepSumsOfADay)->Unit(benchmark::kMillisecond)->UseRealTime();

// Goal: under 20 ms (from the cache; the first run computes it). Beside the bare read of the
// cache, in interleaved pairs.
static void BM_ActivitySummariesOfAYear(benchmark::State& state)
{
    auto& shared = QSBenchShared();
    const BSCalendar calendar = QSBenchCalendar();
    // The days named are 9 May 2026 and 8 May 2027, which is 365 calendar days counting both.
    auto predicate = QSQuery::predicateForActivitySummariesBetweenStartDateComponents(
        calendar.components(BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay, BSDate(QSBenchYearStart)),
        calendar.components(
            BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay, BSDate(QSBenchYearStart + 364 * 86400.0)));
    size_t storeCount = 0;
    // The same closure serves the first run and the timed ones. A result without summaries counts
    // as 0, so it shows up in the comparison at the end.
    const auto runStore = [&] {
        QSBenchLatch latch;
        auto query
            = std::make_shared<QSActivitySummaryQuery>(predicate, [&](const auto&, const auto& summaries, const auto&) {
                  storeCount = summaries ? summaries->size() : 0;
                  latch.open();
              });
        query->_setCalendar(calendar);
        shared.store.executeQuery(query);
        latch.wait();
    };
    runStore(); // the cache both read
    // The index range is taken from the store's own predicate, so both sides ask for the same
    // days.
    const auto range = QSActivitySummaryIndexRangeOfPredicate(predicate);
    QSBareActivitySummaries bare(shared.directory);
    size_t bareCount = 0;
    BSBenchInterleavedPairs(state, "ms", runStore, [&] { bareCount = bare.run(range->first, range->second).size(); });
    state.counters["summaries"] = static_cast<double>(storeCount);
    // Guards the ratio: times are comparable only if both sides found equally many days. The
    // contents of the summaries are not compared.
    if (bareCount != storeCount) {
        state.SkipWithError("the bare read found other days than the store");
    }
}
BENCHMARK(BM_ActivitySummariesOfAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare baseline of the latest summaries of a day: SQLite alone, each statement prepared once,
// the store's statements in the store's order. Per sample type the three index ranges that find
// its last sample of the day; then per type found the day's value: the covered time of stood
// hours and mindful minutes, the sum of a cumulative type (the bare loop above), the last value
// of any other; and the sleep samples of the night ending on the day. The day, week, month and
// year starts of a summary are the day's own (every sample date lies in it), taken once before
// timing, and the profile holds no sleep, so no night is built.
class QSBareLatestSummaries {
public:
    enum class Kind { Latest, Sum, Covered, Sleep };
    struct Type {
        int64_t code;
        Kind kind;
        bool stood; // covered time of stood hours only
    };
    // `hasValue` tells a type that has a sample but no value from one whose value is 0.
    struct Summary {
        int64_t code;
        double value;
        bool hasValue;
        double sampleDate;
    };

    // The statements share parameters 1 to 3 (type, range start, range end), so one binding call
    // serves them all. `_latest` and `_covered` have a fourth that `run` binds itself. With
    // `_types` declared first, the list is in place before the statements are built.
    QSBareLatestSummaries(const std::string& directory, std::vector<Type> types)
        : _types(std::move(types))
        , _ending(
              directory, "SELECT max(end_date) FROM samples WHERE data_type = ?1 AND end_date > ?2 AND end_date <= ?3;")
        , _starting(directory,
              "SELECT max(end_date) FROM samples WHERE data_type = ?1 AND start_date >= ?2 AND start_date < ?3;")
        , _spanning(directory,
              "SELECT max(end_date) FROM samples WHERE data_type = ?1 AND start_date < ?2"
              " AND start_date >= ?3 - ifnull((SELECT max_duration FROM sample_duration_bounds WHERE data_type = ?1), "
              "0)"
              " AND +end_date > ?3;")
        , _latest(directory,
              "SELECT q.quantity, c.value FROM samples s LEFT JOIN quantity_samples q ON q.data_id = s.data_id"
              " LEFT JOIN category_samples c ON c.data_id = s.data_id"
              " WHERE s.data_type = ?1 AND s.end_date >= ?2 AND s.start_date < ?3 AND s.end_date <= ?4"
              " AND (s.end_date > ?2 OR s.start_date >= ?2)"
              " ORDER BY s.end_date DESC, s.data_id DESC LIMIT 1;")
        , _covered(directory,
              "SELECT total(min(s.end_date, ?3) - max(s.start_date, ?2)) FROM samples s"
              " JOIN category_samples c ON c.data_id = s.data_id"
              " WHERE s.data_type = ?1 AND s.end_date > ?2 AND s.start_date < ?3 AND (?4 IS NULL OR c.value = ?4);")
        , _sleep(directory,
              "SELECT o.data_id, o.uuid, o.source_id, s.start_date, s.end_date, c.value FROM samples s"
              " JOIN objects o ON o.data_id = s.data_id JOIN category_samples c ON c.data_id = s.data_id"
              " WHERE s.data_type = ?1 AND s.end_date > ?2 AND s.end_date <= ?3 ORDER BY s.data_id;")
        , _sums(directory)
    {
    }

    // For each type, the probes find the last end date and then one more statement reads the
    // value; the sleep rows come after the loop. The night bounds serve sleep alone. The returned
    // reference holds until the next run.
    const std::vector<Summary>& run(double dayStart, double dayEnd, double nightStart, double nightEnd)
    {
        _summaries.clear();
        const std::vector<double> day{dayStart, dayEnd};
        const Type* sleep = nullptr;
        for (const Type& type : _types) {
            bool found = false;
            double lastEnd = 0;
            for (QSBenchStatement* probe : {&_ending, &_starting, &_spanning}) {
                sqlite3_stmt* statement = probe->bindTypeAndRange(type.code, dayStart, dayEnd);
                // An aggregate without GROUP BY returns a row even when no sample matches, so it
                // is the NULL check that tells whether one was found.
                if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
                    const double end = sqlite3_column_double(statement, 0);
                    // The latest end of the three probes wins. `found` guards the first one,
                    // because the initial 0 is itself a valid date and would beat an earlier one.
                    lastEnd = found ? std::max(lastEnd, end) : end;
                    found = true;
                }
                probe->reset();
            }
            // Sleep goes through the probes like other types but yields no summary. The pointer
            // stays valid because `_types` does not change during the run.
            if (type.kind == Kind::Sleep) {
                sleep = &type;
            }
            if (!found || type.kind == Kind::Sleep) {
                continue;
            }
            // Keeps the date inside the day: a sample that ends at 00:20 on the next day is dated
            // 23:59:59.
            Summary summary{type.code, 0, false, std::min(lastEnd, dayEnd - 1)};
            if (type.kind == Kind::Covered) {
                sqlite3_stmt* statement = _covered.bindTypeAndRange(type.code, dayStart, dayEnd);
                if (type.stood) {
                    sqlite3_bind_int64(statement, 4, QSCategoryValueVornikStandHourStood);
                } else {
                    // SQLite keeps bindings across a reset, so the null is bound explicitly;
                    // otherwise the stood value of an earlier type could still filter this one.
                    // Null admits every category value.
                    sqlite3_bind_null(statement, 4);
                }
                if (sqlite3_step(statement) == SQLITE_ROW) {
                    summary.value = sqlite3_column_double(statement, 0);
                    summary.hasValue = true;
                }
                _covered.reset();
            } else if (type.kind == Kind::Sum) {
                // Two boundaries make one interval, so `front()` is the sum of the day.
                summary.value = _sums.run(type.code, day).front();
                summary.hasValue = true;
            } else {
                sqlite3_stmt* statement = _latest.bindTypeAndRange(type.code, dayStart, dayEnd);
                // Takes the uncapped `lastEnd`, not the summary's date: a sample that runs past
                // midnight ends after `dayEnd` and would be missed.
                sqlite3_bind_double(statement, 4, lastEnd);
                if (sqlite3_step(statement) == SQLITE_ROW) {
                    // The quantity is used if there is one, else the category value. If both are
                    // NULL, `hasValue` stays false and the value reads as 0.
                    const int column = sqlite3_column_type(statement, 0) != SQLITE_NULL ? 0 : 1;
                    summary.hasValue = sqlite3_column_type(statement, column) != SQLITE_NULL;
                    summary.value = sqlite3_column_double(statement, column);
                }
                _latest.reset();
            }
            // Added even without a value, since the benchmark compares how many types were found.
            _summaries.push_back(summary);
        }
        if (sleep) {
            sqlite3_stmt* statement = _sleep.bindTypeAndRange(sleep->code, nightStart, nightEnd);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_double(statement, 4));
            }
            _sleep.reset();
        }
        return _summaries;
    }

private:
    std::vector<Type> _types;
    // Samples that end within the day, the end of the day included.
    QSBenchStatement _ending;
    // Samples that start within the day, including those that end after it.
    QSBenchStatement _starting;
    // Samples that began before the day and end after it. The longest duration limits how far back
    // the search goes, and the unary plus keeps SQLite from using an index on `end_date`, leaving
    // the start-date range to drive it.
    QSBenchStatement _spanning;
    // Starts from the last end already found and takes one row; among equal ends the highest
    // `data_id` wins. The left joins let one statement serve both quantity and category samples.
    QSBenchStatement _latest;
    // Clips each sample to the day: a session from 23:50 to 00:20 adds 600 s to the first day.
    // `total` gives 0 where `sum` would give NULL for no rows.
    QSBenchStatement _covered;
    QSBenchStatement _sleep;
    QSBareCumulativeSums _sums;
    std::vector<Summary> _summaries;
};

// The sample types in the order the store asks them, each with the value its summary holds.
std::vector<QSBareLatestSummaries::Type> QSBenchSummaryTypes()
{
    using Kind = QSBareLatestSummaries::Kind;
    const int64_t sleep = QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSleepAnalysis)->code();
    const int64_t stand = QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierVornikStandHour)->code();
    const int64_t mindful = QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierMindfulSession)->code();
    std::vector<QSBareLatestSummaries::Type> types;
    for (const auto& type : QSObjectType::allTypes()) {
        if (!type->isSampleType()) {
            continue;
        }
        const auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(type);
        // Any sample type not matched below reports its last value. The types named by code are
        // tested before the aggregation style.
        Kind kind = Kind::Latest;
        if (type->code() == sleep) {
            kind = Kind::Sleep;
        } else if (type->code() == stand || type->code() == mindful) {
            kind = Kind::Covered;
        } else if (quantityType && quantityType->aggregationStyle() == QSQuantityAggregationStyleCumulative) {
            kind = Kind::Sum;
        }
        types.push_back({type->code(), kind, type->code() == stand});
    }
    return types;
}

// Goal: under 10 ms. Beside the bare statements, in interleaved pairs.
static void BM_LatestSummariesOfADayOver60Types(benchmark::State& state)
{
    auto& shared = QSBenchShared();
    // This is 20:13:20 on 17 August in Berlin. The local day holds 16 of the 20 readings made for
    // each of the 60 types, so without other samples a last value is 16 and a sum is 1 + 2 + ... +
    // 16 = 136.
    const BSDate day(QSBenchYearStart + 100 * 86400 + 12 * 3600);
    const BSCalendar calendar = QSBenchCalendar();
    const BSDate dayStart = calendar.startOfDayForDate(day);
    const BSDate dayEnd = qs_startOfTomorrowForDate(calendar, day);
    // Both night bounds are derived from moments inside the day, one second after its start and
    // one millisecond before its end, because `dayEnd` itself already belongs to the next day.
    const BSDate nightStart = qs_yesterdayAtNoonForDate(calendar, dayStart + 1);
    const BSDate nightEnd = qs_startOfSleepDayForDate(calendar, dayEnd - 0.001);
    QSBareLatestSummaries bare(shared.directory, QSBenchSummaryTypes());
    size_t count = 0;
    size_t bareCount = 0;
    BSBenchInterleavedPairs(
        state, "ms",
        [&] {
            QSBenchLatch latch;
            shared.store.executeQuery(std::make_shared<_QSLatestSummariesQuery>(
                day, QSBenchCalendar(), [&](const auto&, const auto& summaries, const auto&) {
                    // Overwritten by each run, so the check after the pairs compares the last run
                    // of either side.
                    count = summaries ? summaries->size() : 0;
                    latch.open();
                }));
            latch.wait();
        },
        [&] {
            bareCount = bare.run(dayStart.timeIntervalSinceReferenceDate(), dayEnd.timeIntervalSinceReferenceDate(),
                                nightStart.timeIntervalSinceReferenceDate(), nightEnd.timeIntervalSinceReferenceDate())
                            .size();
        });
    state.counters["types"] = static_cast<double>(count);
    if (bareCount != count) {
        state.SkipWithError("the bare statements found other types than the store");
    }
}
BENCHMARK(BM_LatestSummariesOfADayOver60Types)->Unit(benchmark::kMillisecond)->UseRealTime();
