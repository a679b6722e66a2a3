#include "_QSStatisticsCalculation.h"

#include "JMDatabaseConnection.h"
#include "JMStatement.h"
#include "QSError.h"
#include "QSPredicateSQL.h"
#include "QSSampleSummaries.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <tuple>
#include <type_traits>
#include <unordered_map>

BSErrorRef QSValidateStatisticsOptions(const QSQuantityTypeRef& type, uint64_t options)
{
    if (!type) {
        return qs_error(QSErrorCodeInvalidArgument, "statistics need a quantity type");
    }
    constexpr uint64_t discrete
        = QSStatisticsOptionDiscreteAverage | QSStatisticsOptionDiscreteMin | QSStatisticsOptionDiscreteMax;
    constexpr uint64_t known = discrete | QSStatisticsOptionCumulativeSum;
    if (options == 0 || (options & ~known) != 0) {
        return qs_error(QSErrorCodeInvalidArgument, "statistics options " + std::to_string(options) + " are not valid");
    }
    if (type->aggregationStyle() == QSQuantityAggregationStyleCumulative && (options & discrete) != 0) {
        return qs_error(QSErrorCodeInvalidArgument,
            "statistics options " + std::to_string(options) + " ask a cumulative type (" + type->identifier()
                + ") for discrete values");
    }
    if (type->aggregationStyle() == QSQuantityAggregationStyleDiscrete
        && (options & QSStatisticsOptionCumulativeSum) != 0) {
        return qs_error(QSErrorCodeInvalidArgument,
            "statistics options " + std::to_string(options) + " ask a discrete type (" + type->identifier()
                + ") for a sum");
    }
    return nullptr;
}

std::optional<std::unordered_map<int64_t, int64_t>> QSSourceRanks(
    JMDatabaseConnection& connection, int64_t typeCode, BSErrorRef* error)
{
    auto statement = connection.cachedStatement(
        "SELECT src.ROWID, so.position, src.is_local_device FROM unprotected.sources src"
        " LEFT JOIN unprotected.source_order so ON so.source_id = src.ROWID AND so.data_type = ?;",
        error);
    if (!statement) {
        return std::nullopt;
    }
    statement->bindInt64(1, typeCode);
    // (not ordered, position, not local device, ROWID): smaller ranks higher.
    std::vector<std::tuple<int, int64_t, int, int64_t>> keys;
    BSErrorRef stepError;
    while (statement->step(&stepError)) {
        const bool ordered = !statement->columnIsNull(1);
        keys.emplace_back(ordered ? 0 : 1, ordered ? statement->columnInt64(1) : 0,
            statement->columnInt64(2) != 0 ? 0 : 1, statement->columnInt64(0));
    }
    if (stepError) {
        *error = stepError;
        return std::nullopt;
    }
    std::sort(keys.begin(), keys.end());
    std::unordered_map<int64_t, int64_t> ranks;
    for (size_t i = 0; i < keys.size(); ++i) {
        ranks[std::get<3>(keys[i])] = static_cast<int64_t>(i);
    }
    return ranks;
}

namespace {

void collectBounds(const QSPredicateRef& predicate, QSPredicateDateBounds& bounds)
{
    if (!predicate) {
        return;
    }
    if (predicate->kind() == QSPredicate::KindAnd) {
        for (const auto& sub : predicate->subpredicates()) {
            collectBounds(sub, bounds);
        }
        return;
    }
    if (predicate->kind() != QSPredicate::KindDateRange) {
        return;
    }
    if (predicate->startDate() && (!bounds.startDate || *predicate->startDate() > *bounds.startDate)) {
        bounds.startDate = predicate->startDate();
    }
    if (predicate->endDate() && (!bounds.endDate || *predicate->endDate() < *bounds.endDate)) {
        bounds.endDate = predicate->endDate();
    }
}

// `startDateIndexBounds`: see QSCompilePredicate; false where the statement bounds the start
// date itself.
std::string whereClause(const QSQuantityTypeRef& type, const QSPredicateRef& predicate,
    std::vector<QSSQLBinding>& bindings, bool startDateIndexBounds)
{
    const QSSQLFragment fragment = QSCompilePredicate(predicate, type, startDateIndexBounds);
    bindings.emplace_back(type->code());
    bindings.insert(bindings.end(), fragment.bindings.begin(), fragment.bindings.end());
    return "s.data_type = ? AND (" + fragment.sql + ")";
}

struct Accumulator {
    double sum = 0;
    double minimum = 0;
    double maximum = 0;
    uint64_t count = 0;
};

// The SQL aggregate that gathers a discrete type's statistics inside the statement:
// QSDiscreteStatisticsFunction(boundaries, initial, start_date, end_date, quantity), where `boundaries`
// is a blob of the interval boundaries as doubles. It answers a blob of one Accumulator per
// interval, or NULL without rows. One function call per row instead of handing every row out
// of SQLite (a year of heart rate is a million rows); the rows arrive in the order of the
// start-date index, so sums add up in the same order as a read in start-date order.
constexpr const char* QSDiscreteStatisticsFunction = "qs_discrete_statistics";
// The same over stored summaries: QSSummaryStatisticsFunction(boundaries, initial, span, bucket,
// count, sum, minimum, maximum), each bucket wholly inside one interval. Both take `initial`,
// NULL or the blob an earlier pass answered, and go on from there: a query read in passes
// (rows, buckets, rows) adds up in start-date order as one pass would.
constexpr const char* QSSummaryStatisticsFunction = "qs_summary_statistics";

class DiscreteAggregation {
public:
    DiscreteAggregation(std::vector<double> boundaries, std::vector<Accumulator> accumulators)
        : _boundaries(std::move(boundaries))
        , _accumulators(std::move(accumulators))
    {
    }

    // A sample counts in the interval holding its start; one that starts before the first
    // interval and reaches into it counts in the first (one ending exactly at the first
    // boundary does not reach into it). One that starts at the very end counts
    // in the last only without duration (or when the intervals cover a single instant). The
    // statement leaves the end-date test to this: one column read fewer per row.
    void addSample(double start, double end, double quantity)
    {
        const double rangeStart = _boundaries.front();
        const double rangeEnd = _boundaries.back();
        const double at = std::max(start, rangeStart);
        if ((start < rangeStart && end <= rangeStart) || at > rangeEnd
            || (at == rangeEnd && end > start && rangeEnd > rangeStart)) {
            return;
        }
        const auto it = std::upper_bound(_boundaries.begin(), _boundaries.end(), at);
        const size_t index = std::min(static_cast<size_t>(it - _boundaries.begin()) - 1, _accumulators.size() - 1);
        Accumulator& accumulator = _accumulators[index];
        accumulator.minimum = accumulator.count == 0 ? quantity : std::min(accumulator.minimum, quantity);
        accumulator.maximum = accumulator.count == 0 ? quantity : std::max(accumulator.maximum, quantity);
        accumulator.sum += quantity;
        accumulator.count += 1;
    }

    // A bucket starting at `bucketStart` that lies wholly inside one interval. Buckets come in
    // the order of the summaries' key, so the interval of the last one is tried first.
    void addSummary(double bucketStart, uint64_t count, double sum, double minimum, double maximum)
    {
        if (!(_boundaries[_cursor] <= bucketStart && bucketStart < _boundaries[_cursor + 1])) {
            const auto it = std::upper_bound(_boundaries.begin(), _boundaries.end(), bucketStart);
            _cursor = std::min(static_cast<size_t>(std::max<std::ptrdiff_t>(it - _boundaries.begin() - 1, 0)),
                _accumulators.size() - 1);
        }
        Accumulator& accumulator = _accumulators[_cursor];
        accumulator.minimum = accumulator.count == 0 ? minimum : std::min(accumulator.minimum, minimum);
        accumulator.maximum = accumulator.count == 0 ? maximum : std::max(accumulator.maximum, maximum);
        accumulator.sum += sum;
        accumulator.count += count;
    }

    [[nodiscard]] const std::vector<Accumulator>& accumulators() const { return _accumulators; }

private:
    std::vector<double> _boundaries;
    std::vector<Accumulator> _accumulators;
    size_t _cursor = 0;
};

static_assert(std::is_trivially_copyable_v<Accumulator>);

// The aggregation of a statement's call, made at its first row from the boundaries' blob and
// the initial accumulators' (or none).
DiscreteAggregation* aggregationOfCall(
    sqlite3_context* context, sqlite3_value* boundariesArgument, sqlite3_value* initialArgument)
{
    auto** slot = static_cast<DiscreteAggregation**>(sqlite3_aggregate_context(context, sizeof(DiscreteAggregation*)));
    if (!slot) {
        sqlite3_result_error_nomem(context);
        return nullptr;
    }
    if (!*slot) {
        const void* blob = sqlite3_value_blob(boundariesArgument);
        const size_t bytes = blob ? static_cast<size_t>(sqlite3_value_bytes(boundariesArgument)) : 0;
        if (bytes < 2 * sizeof(double) || bytes % sizeof(double) != 0) {
            sqlite3_result_error(context, "statistics need a blob of at least two boundaries", -1);
            return nullptr;
        }
        const size_t intervals = bytes / sizeof(double) - 1;
        const void* initial
            = sqlite3_value_type(initialArgument) == SQLITE_NULL ? nullptr : sqlite3_value_blob(initialArgument);
        if (initial && static_cast<size_t>(sqlite3_value_bytes(initialArgument)) != intervals * sizeof(Accumulator)) {
            sqlite3_result_error(context, "statistics need one initial value per interval", -1);
            return nullptr;
        }
        try {
            std::vector<double> boundaries(bytes / sizeof(double));
            std::memcpy(boundaries.data(), blob, bytes);
            std::vector<Accumulator> accumulators(intervals);
            if (initial) {
                std::memcpy(accumulators.data(), initial, intervals * sizeof(Accumulator));
            }
            *slot = new DiscreteAggregation(std::move(boundaries), std::move(accumulators));
        } catch (const std::bad_alloc&) {
            sqlite3_result_error_nomem(context);
            return nullptr;
        }
    }
    return *slot;
}

void discreteStatisticsStep(sqlite3_context* context, int argumentCount, sqlite3_value** arguments)
{
    if (argumentCount != 5) {
        sqlite3_result_error(context, "qs_discrete_statistics takes five arguments", -1);
        return;
    }
    if (DiscreteAggregation* aggregation = aggregationOfCall(context, arguments[0], arguments[1])) {
        aggregation->addSample(
            sqlite3_value_double(arguments[2]), sqlite3_value_double(arguments[3]), sqlite3_value_double(arguments[4]));
    }
}

void summaryStatisticsStep(sqlite3_context* context, int argumentCount, sqlite3_value** arguments)
{
    if (argumentCount != 8) {
        sqlite3_result_error(context, "qs_summary_statistics takes eight arguments", -1);
        return;
    }
    if (DiscreteAggregation* aggregation = aggregationOfCall(context, arguments[0], arguments[1])) {
        aggregation->addSummary(
            QSSummaryBucketStart(sqlite3_value_int64(arguments[3]), sqlite3_value_int64(arguments[2])),
            static_cast<uint64_t>(sqlite3_value_int64(arguments[4])), sqlite3_value_double(arguments[5]),
            sqlite3_value_double(arguments[6]), sqlite3_value_double(arguments[7]));
    }
}

// Also runs when the statement is reset or finalised before its end: it frees the state.
void discreteStatisticsFinal(sqlite3_context* context)
{
    auto** slot = static_cast<DiscreteAggregation**>(sqlite3_aggregate_context(context, 0));
    if (!slot || !*slot) {
        sqlite3_result_null(context);
        return;
    }
    const std::vector<Accumulator>& accumulators = (*slot)->accumulators();
    sqlite3_result_blob64(context, accumulators.data(), accumulators.size() * sizeof(Accumulator), SQLITE_TRANSIENT);
    delete *slot;
    *slot = nullptr;
}

// Cumulative sweep: the active samples by end date, and per source rank the summed rate of its
// active samples. Ranks are dense (0 to the number of sources, the last for a source without
// rank), so the levels are a vector; nothing is allocated per row once the heap has grown to
// the most samples active at once.
class CumulativeSweep {
public:
    CumulativeSweep(const std::vector<double>& boundaries, std::vector<Accumulator>& accumulators, size_t rankCount)
        : _boundaries(boundaries)
        , _accumulators(accumulators)
        , _time(boundaries.front())
        , _levels(rankCount)
    {
        _heap.reserve(64);
        _instants.reserve(16);
    }

    void addSample(double start, double end, double quantity, size_t rank)
    {
        if (!_instants.empty() && start > _instantTime) {
            settleInstants();
        }
        advanceTo(start);
        countOverlaps(start, end);
        if (end <= start) {
            // Settled once every sample starting at this instant is active: one of a
            // higher-ranked source may still follow in start-date order.
            _instantTime = start;
            _instants.push_back({quantity, rank});
            return;
        }
        const double rate = quantity / (end - start);
        _heap.push_back({end, rank, rate});
        std::push_heap(_heap.begin(), _heap.end(), std::greater<>());
        Level& level = _levels[rank];
        if (level.count == 0) {
            level.rate = 0; // no drift left over from earlier samples
            _topLevel = std::min(_topLevel, rank);
        }
        level.rate += rate;
        level.count += 1;
    }

    void finish()
    {
        settleInstants();
        advanceTo(_boundaries.back());
    }

private:
    struct Active {
        double end;
        size_t rank;
        double rate;
        bool operator>(const Active& other) const { return end > other.end; }
    };

    struct Instant {
        double quantity;
        size_t rank;
    };

    struct Level {
        double rate = 0; // summed rate of the rank's active samples
        int64_t count = 0; // its active samples
    };

    // Samples without duration at `_instantTime` count whole unless a sample of a
    // higher-ranked source covers that instant (start <= instant < end): the instant is that
    // source's, as every other instant it covers.
    void settleInstants()
    {
        const size_t index = intervalIndex(_instantTime);
        for (const Instant& instant : _instants) {
            const bool covered = _topLevel < instant.rank;
            if (!covered && index < _accumulators.size()) {
                _accumulators[index].sum += instant.quantity;
            }
        }
        _instants.clear();
    }

    size_t intervalIndex(double time) const
    {
        // The interval holding `time`; a time at the very end belongs to the last interval.
        const auto it = std::upper_bound(_boundaries.begin(), _boundaries.end(), time);
        if (it == _boundaries.begin()) {
            return _accumulators.size();
        }
        size_t index = static_cast<size_t>(it - _boundaries.begin()) - 1;
        if (index == _accumulators.size() && time == _boundaries.back()) {
            index = _accumulators.size() - 1;
        }
        return index;
    }

    void countOverlaps(double start, double end)
    {
        if (end > start && end <= _boundaries.front()) {
            return;
        }
        const double first = std::max(start, _boundaries.front());
        size_t index = intervalIndex(first);
        while (index < _accumulators.size()) {
            _accumulators[index].count += 1;
            if (_boundaries[index + 1] >= end) {
                break;
            }
            ++index;
        }
    }

    void advanceTo(double time)
    {
        while (!_heap.empty() && _heap.front().end <= time) {
            const Active top = _heap.front();
            integrate(top.end);
            std::pop_heap(_heap.begin(), _heap.end(), std::greater<>());
            _heap.pop_back();
            Level& level = _levels[top.rank];
            if (--level.count == 0) {
                level.rate = 0;
                if (top.rank == _topLevel) {
                    while (_topLevel < _levels.size() && _levels[_topLevel].count == 0) {
                        ++_topLevel;
                    }
                }
            } else {
                level.rate -= top.rate;
            }
        }
        integrate(time);
    }

    // Adds the top source's rate from the current time to `time`, split at interval edges.
    void integrate(double time)
    {
        if (time <= _time) {
            return;
        }
        if (_topLevel >= _levels.size()) {
            _time = time;
            return;
        }
        const double rate = _levels[_topLevel].rate;
        double from = std::max(_time, _boundaries.front());
        const double to = std::min(time, _boundaries.back());
        while (_cursor < _accumulators.size() && _boundaries[_cursor + 1] <= from) {
            ++_cursor;
        }
        while (from < to && _cursor < _accumulators.size()) {
            const double edge = std::min(to, _boundaries[_cursor + 1]);
            _accumulators[_cursor].sum += rate * (edge - from);
            from = edge;
            if (from >= _boundaries[_cursor + 1]) {
                ++_cursor;
            }
        }
        _time = time;
    }

    const std::vector<double>& _boundaries;
    std::vector<Accumulator>& _accumulators;
    double _time;
    size_t _cursor = 0;
    std::vector<Active> _heap; // a min-heap by end date
    std::vector<Level> _levels; // by rank
    size_t _topLevel = SIZE_MAX; // the highest-ranked level with active samples; SIZE_MAX: none
    std::vector<Instant> _instants; // samples without duration at _instantTime, not yet settled
    double _instantTime = 0;
};

// The rows of a cumulative type on their way into the sweep, with each row's source ranked.
class CumulativeFeed {
public:
    CumulativeFeed(const std::vector<double>& boundaries, std::vector<Accumulator>& accumulators,
        const std::unordered_map<int64_t, int64_t>& ranks)
        : _ranks(ranks)
        , _unranked(ranks.size())
        , _lastRank(_unranked)
        , _sweep(boundaries, accumulators, _unranked + 1)
    {
    }

    // `sourceID` -1: rows read without their source, which all rank alike. A row that starts
    // before the one fed last stops the feed (outOfOrder()): the sweep needs start-date order.
    void addSample(double start, double end, double quantity, int64_t sourceID)
    {
        if (_outOfOrder || start < _lastStart) {
            _outOfOrder = true;
            return;
        }
        _lastStart = start;
        // Rows of one source come in runs: its rank is looked up once per run.
        if (sourceID != _lastSourceID) {
            const auto rank = _ranks.find(sourceID);
            _lastSourceID = sourceID;
            _lastRank = rank == _ranks.end() ? _unranked : static_cast<size_t>(rank->second);
        }
        _sweep.addSample(start, end, quantity, _lastRank);
    }

    void finish() { _sweep.finish(); }
    [[nodiscard]] bool outOfOrder() const { return _outOfOrder; }

private:
    const std::unordered_map<int64_t, int64_t>& _ranks;
    size_t _unranked; // the rank of a source without one (or of every row, read without sources)
    int64_t _lastSourceID = INT64_MIN;
    size_t _lastRank;
    double _lastStart = -HUGE_VAL;
    bool _outOfOrder = false;
    CumulativeSweep _sweep;
};

// The SQL aggregate that feeds a cumulative type's rows to the sweep without handing each row
// out of SQLite: QSCumulativeStatisticsFunction(feed, start_date, end_date, quantity, source_id),
// `feed` a CumulativeFeed bound as a pointer of type QSCumulativeFeedPointerType, source_id NULL
// when the rows are read without their source. Its value is NULL; the feed holds the result.
constexpr const char* QSCumulativeStatisticsFunction = "qs_cumulative_statistics";
constexpr const char* QSCumulativeFeedPointerType = "qs_cumulative_feed";

void cumulativeStatisticsStep(sqlite3_context* context, int argumentCount, sqlite3_value** arguments)
{
    if (argumentCount != 5) {
        sqlite3_result_error(context, "qs_cumulative_statistics takes five arguments", -1);
        return;
    }
    auto* feed = static_cast<CumulativeFeed*>(sqlite3_value_pointer(arguments[0], QSCumulativeFeedPointerType));
    if (!feed) {
        sqlite3_result_error(context, "qs_cumulative_statistics needs a feed", -1);
        return;
    }
    const int64_t sourceID = sqlite3_value_type(arguments[4]) == SQLITE_NULL ? -1 : sqlite3_value_int64(arguments[4]);
    try {
        feed->addSample(sqlite3_value_double(arguments[1]), sqlite3_value_double(arguments[2]),
            sqlite3_value_double(arguments[3]), sourceID);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (feed->outOfOrder()) {
        // Nothing more is fed: the statement ends here, and the caller reads the rows sorted.
        sqlite3_result_error(context, "qs_cumulative_statistics: rows out of start-date order", -1);
    }
}

void cumulativeStatisticsFinal(sqlite3_context* context) { sqlite3_result_null(context); }

} // namespace

QSPredicateDateBounds QSDateBoundsOfPredicate(const QSPredicateRef& predicate)
{
    QSPredicateDateBounds bounds;
    collectBounds(predicate, bounds);
    return bounds;
}

std::optional<QSSampleExtent> QSExtentOfSamples(
    JMDatabaseConnection& connection, const QSQuantityTypeRef& type, const QSPredicateRef& predicate, BSErrorRef* error)
{
    std::vector<QSSQLBinding> bindings;
    const std::string where = whereClause(type, predicate, bindings, true);
    const bool needsObjects = where.find("o.") != std::string::npos;
    auto statement = connection.cachedStatement(std::string("SELECT min(s.start_date), max(s.end_date) FROM samples s")
            + (needsObjects ? " JOIN objects o ON o.data_id = s.data_id" : "") + " WHERE " + where + ";",
        error);
    if (!statement) {
        return std::nullopt;
    }
    QSBindSQL(*statement, bindings);
    if (!statement->step(error) || statement->columnIsNull(0)) {
        return std::nullopt;
    }
    return QSSampleExtent{BSDate(statement->columnDouble(0)), BSDate(statement->columnDouble(1))};
}

BSErrorRef QSRegisterStatisticsFunctions(JMDatabaseConnection& connection)
{
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    int result = sqlite3_create_function_v2(connection._handle(), QSDiscreteStatisticsFunction, 5, flags, nullptr,
        nullptr, discreteStatisticsStep, discreteStatisticsFinal, nullptr);
    if (result != SQLITE_OK) {
        return connection._errorForResult(result, QSDiscreteStatisticsFunction);
    }
    result = sqlite3_create_function_v2(connection._handle(), QSSummaryStatisticsFunction, 8, flags, nullptr, nullptr,
        summaryStatisticsStep, discreteStatisticsFinal, nullptr);
    if (result != SQLITE_OK) {
        return connection._errorForResult(result, QSSummaryStatisticsFunction);
    }
    // Not deterministic: it has an effect on the feed it is given.
    result = sqlite3_create_function_v2(connection._handle(), QSCumulativeStatisticsFunction, 5,
        SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr, cumulativeStatisticsStep, cumulativeStatisticsFinal,
        nullptr);
    return result == SQLITE_OK ? nullptr : connection._errorForResult(result, QSCumulativeStatisticsFunction);
}

namespace {

// The start dates [from, to) of the rows that can count in the intervals, and the predicate
// left to test on them. No sample of the type is longer than its recorded longest one, which
// closes the range on the left; a sample starting at the very end may count (an instant), so it
// ends just after that. Date ranges of the predicate that the range already answers are left
// out of its SQL (one test fewer per row): those without options or with the strict start date,
// starting at or before the intervals and ending at or after them. A sample they would refuse
// then counts nowhere anyway (it ends at or before the first interval's start), except at the
// very end, where the range stops short of it, and before a strict start, where it starts.
struct RowRange {
    double from;
    double to;
    QSPredicateRef predicate; // what the statement still tests
};
std::optional<RowRange> rowRangeFor(JMDatabaseConnection& connection, const QSQuantityTypeRef& type,
    const QSPredicateRef& predicate, const std::vector<double>& times, BSErrorRef* error)
{
    double longest = 0;
    auto bound
        = connection.cachedStatement("SELECT max_duration FROM sample_duration_bounds WHERE data_type = ?;", error);
    if (!bound) {
        return std::nullopt;
    }
    bound->bindInt64(1, type->code());
    BSErrorRef stepError;
    if (bound->step(&stepError)) {
        longest = bound->columnDouble(0);
    } else if (stepError) {
        *error = stepError;
        return std::nullopt;
    }
    bound.reset();
    RowRange range{times.front() - longest, std::nextafter(times.back(), HUGE_VAL), predicate};

    // The date ranges, when they are all there is (alone or under AND).
    std::vector<const QSPredicate*> dateRanges;
    const std::function<bool(const QSPredicateRef&)> collect = [&](const QSPredicateRef& part) {
        if (!part || part->kind() == QSPredicate::KindTrue) {
            return true;
        }
        if (part->kind() == QSPredicate::KindAnd) {
            return std::all_of(part->subpredicates().begin(), part->subpredicates().end(), collect);
        }
        if (part->kind() != QSPredicate::KindDateRange || (part->options() & QSQueryOptionStrictEndDate) != 0) {
            return false;
        }
        dateRanges.push_back(part.get());
        return true;
    };
    if (!collect(predicate)) {
        return range;
    }
    double from = range.from;
    double to = range.to;
    for (const QSPredicate* dateRange : dateRanges) {
        if (dateRange->startDate()) {
            const double start = dateRange->startDate()->timeIntervalSinceReferenceDate();
            if (start > times.front()) {
                return range;
            }
            if (dateRange->options() & QSQueryOptionStrictStartDate) {
                from = std::max(from, start);
            }
        }
        if (dateRange->endDate()) {
            const double end = dateRange->endDate()->timeIntervalSinceReferenceDate();
            if (end < times.back()) {
                return range;
            }
            to = std::min(to, end);
        }
    }
    return RowRange{from, to, nullptr};
}

std::vector<QSStatistics> statisticsFromAccumulators(const QSQuantityTypeRef& type, uint64_t options,
    const std::vector<BSDate>& boundaries, const std::vector<Accumulator>& accumulators)
{
    std::vector<QSStatistics> results;
    results.reserve(accumulators.size());
    const QSUnit& unit = type->canonicalUnit();
    for (size_t i = 0; i < accumulators.size(); ++i) {
        QSStatistics statistics(type, boundaries[i], boundaries[i + 1]);
        const Accumulator& accumulator = accumulators[i];
        statistics._setSampleCount(accumulator.count);
        if (accumulator.count > 0) {
            if (options & QSStatisticsOptionCumulativeSum) {
                statistics._setSum(QSQuantity(unit, accumulator.sum));
            }
            if (options & QSStatisticsOptionDiscreteAverage) {
                statistics._setAverage(QSQuantity(unit, accumulator.sum / static_cast<double>(accumulator.count)));
            }
            if (options & QSStatisticsOptionDiscreteMin) {
                statistics._setMinimum(QSQuantity(unit, accumulator.minimum));
            }
            if (options & QSStatisticsOptionDiscreteMax) {
                statistics._setMaximum(QSQuantity(unit, accumulator.maximum));
            }
        }
        results.push_back(std::move(statistics));
    }
    return results;
}

// Whether every sample starting in a whole bucket inside the predicate's date range matches
// it: no predicate, or date ranges (under AND) that test start dates there. A strict end date
// tests the end date, anything else what summaries do not keep.
bool summariesAnswerPredicate(const QSPredicateRef& predicate)
{
    if (!predicate) {
        return true;
    }
    switch (predicate->kind()) {
    case QSPredicate::KindTrue: return true;
    case QSPredicate::KindAnd:
        return std::all_of(
            predicate->subpredicates().begin(), predicate->subpredicates().end(), summariesAnswerPredicate);
    case QSPredicate::KindDateRange: return (predicate->options() & QSQueryOptionStrictEndDate) == 0;
    default: return false;
    }
}

constexpr int64_t QSQuarterHour = QSSummarySpans[0];
constexpr int64_t QSHour = QSSummarySpans[1];
static_assert(QSHour % QSQuarterHour == 0);

// Below this many buckets the rows are read: the edges would be most of it.
constexpr int64_t QSMinimumSummaryBuckets = 8;

// The buckets [first, end) whose statistics come from the summaries: whole buckets inside the
// intervals and the predicate's range, where every interval boundary falls on a bucket edge
// (so each bucket lies in one interval). Nullopt: read the rows.
struct SummaryRange {
    int64_t first;
    int64_t end;
};
std::optional<SummaryRange> summaryRangeFor(const QSPredicateRef& predicate, const std::vector<double>& times)
{
    if (!summariesAnswerPredicate(predicate)) {
        return std::nullopt;
    }
    double from = times.front();
    double to = times.back();
    const QSPredicateDateBounds bounds = QSDateBoundsOfPredicate(predicate);
    if (bounds.startDate) {
        from = std::max(from, bounds.startDate->timeIntervalSinceReferenceDate());
    }
    if (bounds.endDate) {
        to = std::min(to, bounds.endDate->timeIntervalSinceReferenceDate());
    }
    if (!(to > from)) {
        return std::nullopt;
    }
    SummaryRange range{QSSummaryBucketOfTime(from, QSQuarterHour), QSSummaryBucketOfTime(to, QSQuarterHour)};
    if (QSSummaryBucketStart(range.first, QSQuarterHour) < from) {
        ++range.first;
    }
    if (range.end - range.first < QSMinimumSummaryBuckets) {
        return std::nullopt;
    }
    for (double boundary : times) {
        const bool inside = boundary > QSSummaryBucketStart(range.first, QSQuarterHour)
            && boundary < QSSummaryBucketStart(range.end, QSQuarterHour);
        if (inside && QSSummaryBucketStart(QSSummaryBucketOfTime(boundary, QSQuarterHour), QSQuarterHour) != boundary) {
            return std::nullopt;
        }
    }
    return range;
}

// The summary reads of a range, in time order: per interval its hours and, where it starts or
// ends off the hour, quarter hours; neighbours of one span are read together.
struct SummaryPiece {
    int64_t span;
    int64_t first;
    int64_t end;
};
std::vector<SummaryPiece> summaryPiecesFor(const SummaryRange& range, const std::vector<double>& times)
{
    std::vector<SummaryPiece> pieces;
    const auto append = [&](int64_t span, int64_t first, int64_t end) {
        if (end <= first) {
            return;
        }
        if (!pieces.empty() && pieces.back().span == span && pieces.back().end == first) {
            pieces.back().end = end;
        } else {
            pieces.push_back({span, first, end});
        }
    };
    const double rangeStart = QSSummaryBucketStart(range.first, QSQuarterHour);
    const double rangeEnd = QSSummaryBucketStart(range.end, QSQuarterHour);
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        const double from = std::max(times[i], rangeStart);
        const double to = std::min(times[i + 1], rangeEnd);
        if (!(to > from)) {
            continue;
        }
        // Both on quarter hours (summaryRangeFor checked the boundaries inside the range).
        const int64_t firstQuarter = QSSummaryBucketOfTime(from, QSQuarterHour);
        const int64_t endQuarter = QSSummaryBucketOfTime(to, QSQuarterHour);
        int64_t firstHour = QSSummaryBucketOfTime(from, QSHour);
        if (QSSummaryBucketStart(firstHour, QSHour) < from) {
            ++firstHour;
        }
        const int64_t endHour = QSSummaryBucketOfTime(to, QSHour);
        constexpr int64_t quartersPerHour = QSHour / QSQuarterHour;
        if (endHour > firstHour) {
            append(QSQuarterHour, firstQuarter, firstHour * quartersPerHour);
            append(QSHour, firstHour, endHour);
            append(QSQuarterHour, endHour * quartersPerHour, endQuarter);
        } else {
            append(QSQuarterHour, firstQuarter, endQuarter);
        }
    }
    return pieces;
}

// Takes the accumulators a pass's aggregate answered (NULL: no rows, they stay as they were).
[[nodiscard]] bool takeAccumulators(JMStatement& statement, std::vector<Accumulator>& accumulators, BSErrorRef* error)
{
    if (statement.columnIsNull(0)) {
        return true;
    }
    const std::vector<uint8_t> blob = statement.columnBlob(0);
    if (blob.size() != accumulators.size() * sizeof(Accumulator)) {
        *error = qs_error(QSErrorCodeDatabaseError, "discrete statistics came back in the wrong size");
        return false;
    }
    std::memcpy(accumulators.data(), blob.data(), blob.size());
    return true;
}

// Discrete types: SQLite gathers the intervals' values (see QSDiscreteStatisticsFunction); no
// row leaves it. Whole buckets inside the range come from the summaries, the rows of the edges
// (and every row, where the summaries cannot answer) from the start-date index.
std::optional<std::vector<Accumulator>> discreteAccumulators(JMDatabaseConnection& connection,
    const QSQuantityTypeRef& type, const QSPredicateRef& predicate, const std::vector<BSDate>& boundaries,
    BSErrorRef* error)
{
    std::vector<double> times;
    times.reserve(boundaries.size());
    for (const BSDate& boundary : boundaries) {
        times.push_back(boundary.timeIntervalSinceReferenceDate());
    }
    const std::span<const uint8_t> timesBlob(
        reinterpret_cast<const uint8_t*>(times.data()), times.size() * sizeof(double));
    std::vector<Accumulator> accumulators(boundaries.size() - 1);

    const auto rowRange = rowRangeFor(connection, type, predicate, times, error);
    if (!rowRange) {
        return std::nullopt;
    }
    std::vector<QSSQLBinding> bindings;
    const std::string where = whereClause(type, rowRange->predicate, bindings, false);
    const bool needsObjects = where.find("o.") != std::string::npos;
    // ?1 and ?2: the start dates [from, to) of the rows read; the range's own terms come first,
    // so they are the ones that bound the index range.
    auto rows = connection.cachedStatement(std::string("SELECT ") + QSDiscreteStatisticsFunction
            + "(?3, ?4, s.start_date, s.end_date, s.quantity) FROM samples s"
            + (needsObjects ? " JOIN objects o ON o.data_id = s.data_id" : "")
            + " WHERE s.start_date >= ?1 AND s.start_date < ?2 AND " + where + ";",
        error);
    if (!rows) {
        return std::nullopt;
    }
    const auto accumulatorsBlob = [&] {
        return std::span<const uint8_t>(
            reinterpret_cast<const uint8_t*>(accumulators.data()), accumulators.size() * sizeof(Accumulator));
    };
    // Each pass goes on from the accumulators of the one before.
    const auto readRows = [&](double from, double to, bool first) {
        rows->bindDouble(1, from);
        rows->bindDouble(2, to);
        rows->bindBlob(3, timesBlob);
        if (first) {
            rows->bindNull(4);
        } else {
            rows->bindBlob(4, accumulatorsBlob());
        }
        QSBindSQL(*rows, bindings, 5);
        const bool ok = rows->step(error) && takeAccumulators(*rows, accumulators, error);
        rows->reset();
        return ok;
    };
    const double rowsFrom = rowRange->from;
    const double rowsTo = rowRange->to;
    const auto range = summaryRangeFor(predicate, times);
    if (!range) {
        if (!readRows(rowsFrom, rowsTo, true)) {
            return std::nullopt;
        }
        return accumulators;
    }
    auto summaries = connection.cachedStatement(std::string("SELECT ") + QSSummaryStatisticsFunction
            + "(?1, ?2, ?3, bucket, count, sum, minimum, maximum) FROM sample_summaries"
              " WHERE data_type = ?4 AND span = ?3 AND bucket >= ?5 AND bucket < ?6;",
        error);
    if (!summaries || !readRows(rowsFrom, std::min(rowsTo, QSSummaryBucketStart(range->first, QSQuarterHour)), true)) {
        return std::nullopt;
    }
    for (const SummaryPiece& piece : summaryPiecesFor(*range, times)) {
        summaries->bindBlob(1, timesBlob);
        summaries->bindBlob(2, accumulatorsBlob());
        summaries->bindInt64(3, piece.span);
        summaries->bindInt64(4, type->code());
        summaries->bindInt64(5, piece.first);
        summaries->bindInt64(6, piece.end);
        const bool summed = summaries->step(error) && takeAccumulators(*summaries, accumulators, error);
        summaries->reset();
        if (!summed) {
            return std::nullopt;
        }
    }
    if (!readRows(std::max(rowsFrom, QSSummaryBucketStart(range->end, QSQuarterHour)), rowsTo, false)) {
        return std::nullopt;
    }
    return accumulators;
}

} // namespace

std::optional<std::vector<QSStatistics>> QSComputeStatistics(JMDatabaseConnection& connection,
    const QSQuantityTypeRef& type, const QSPredicateRef& predicate, uint64_t options,
    const std::vector<BSDate>& boundaries, BSErrorRef* error)
{
    if (BSErrorRef invalid = QSValidateStatisticsOptions(type, options)) {
        *error = invalid;
        return std::nullopt;
    }
    if (boundaries.size() < 2) {
        return std::vector<QSStatistics>{};
    }
    if (type->aggregationStyle() != QSQuantityAggregationStyleCumulative) {
        auto accumulators = discreteAccumulators(connection, type, predicate, boundaries, error);
        if (!accumulators) {
            return std::nullopt;
        }
        return statisticsFromAccumulators(type, options, boundaries, *accumulators);
    }
    auto ranks = QSSourceRanks(connection, type->code(), error);
    if (!ranks) {
        return std::nullopt;
    }
    std::vector<double> times;
    times.reserve(boundaries.size());
    for (const BSDate& boundary : boundaries) {
        times.push_back(boundary.timeIntervalSinceReferenceDate());
    }
    const auto rowRange = rowRangeFor(connection, type, predicate, times, error);
    if (!rowRange) {
        return std::nullopt;
    }
    std::vector<QSSQLBinding> bindings;
    const std::string where = whereClause(type, rowRange->predicate, bindings, false);
    // The objects table is needed only to tell sources apart or for the predicate.
    const bool needsObjects = ranks->size() > 1 || where.find("o.") != std::string::npos;
    // The quantity comes from samples: without the objects table the start-date index answers
    // alone. A sample ending before the first interval counts nowhere in the sweep; the range's
    // own terms come first, so they are the ones that bound the index range.
    const std::string source = needsObjects ? "o.source_id" : "NULL";
    const std::string from
        = std::string(needsObjects ? " FROM samples s JOIN objects o ON o.data_id = s.data_id" : " FROM samples s")
        + " WHERE s.start_date >= ?1 AND s.start_date < ?2 AND " + where;
    std::vector<Accumulator> accumulators(boundaries.size() - 1);
    {
        // The rows come in the start-date index's order, which is the order the sweep needs.
        auto fed = connection.cachedStatement(std::string("SELECT ") + QSCumulativeStatisticsFunction
                + "(?3, s.start_date, s.end_date, s.quantity, " + source + ")" + from + ";",
            error);
        if (!fed) {
            return std::nullopt;
        }
        CumulativeFeed feed(times, accumulators, *ranks);
        fed->bindDouble(1, rowRange->from);
        fed->bindDouble(2, rowRange->to);
        fed->bindPointer(3, &feed, QSCumulativeFeedPointerType);
        QSBindSQL(*fed, bindings, 4);
        BSErrorRef stepError;
        const bool ok = fed->step(&stepError);
        fed->reset();
        fed->bindNull(3); // the feed goes out of scope
        if (!ok && !feed.outOfOrder()) {
            *error = stepError;
            return std::nullopt;
        }
        if (!feed.outOfOrder()) {
            feed.finish();
            return statisticsFromAccumulators(type, options, boundaries, accumulators);
        }
    }
    // A plan that reads the rows in another order: read them sorted instead.
    std::fill(accumulators.begin(), accumulators.end(), Accumulator{});
    auto statement = connection.cachedStatement(
        "SELECT s.start_date, s.end_date, s.quantity, " + source + from + " ORDER BY s.start_date;", error);
    if (!statement) {
        return std::nullopt;
    }
    statement->bindDouble(1, rowRange->from);
    statement->bindDouble(2, rowRange->to);
    QSBindSQL(*statement, bindings, 3);
    CumulativeFeed feed(times, accumulators, *ranks);
    BSErrorRef stepError;
    while (statement->step(&stepError)) {
        feed.addSample(statement->columnDouble(0), statement->columnDouble(1), statement->columnDouble(2),
            statement->columnIsNull(3) ? -1 : statement->columnInt64(3));
    }
    if (stepError) {
        *error = stepError;
        return std::nullopt;
    }
    feed.finish();
    return statisticsFromAccumulators(type, options, boundaries, accumulators);
}
