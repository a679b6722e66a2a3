/*
 * Answers which activity summaries, one per day, fall in a predicate's range of days. Rows of
 * activity_caches serve the answer while the stored state still matches the database; otherwise
 * the span is recomputed from the samples in one read, and the rows and the new state are written
 * back in a separate write. Goals are not derived from samples: they carry forward from earlier
 * cache rows. After the first answer, backend changes rerun the same path, and the update handler
 * hears of a result that differs from the last one.
 */
#include "QSActivitySummaryQuery.h"

#include "JMDatabaseConnection.h"
#include "JMStatement.h"
#include "QSCategorySample.h"
#include "QSError.h"
#include "QSStoreBackend.h"
#include "_QSKeyValueRows.h"
#include "_QSStatisticsCalculation.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// Goals in the units of _setGoals (kilocalories, minutes, hours), used for days with no cache row
// on or before them.
constexpr double QSDefaultMoveGoal = 400;
constexpr double QSDefaultExerciseGoal = 30;
constexpr double QSDefaultStandGoal = 12;
constexpr char QSActivityCacheDomain[] = "activity_caches";

// Predicate days are written and read back in this fixed zone, so a day keeps its index whatever
// zone the user is in.
BSCalendar gmtGregorian()
{
    BSCalendar calendar(BSCalendarIdentifierGregorian);
    calendar.setTimeZone(BSTimeZone::GMT());
    return calendar;
}

// The anchor that says whether the cache rows are current: the largest object row (a deletion
// adds a tombstone row), the days computed and the time zone they were counted in.
struct CacheState {
    // The defaults describe no cache at all: -1 is below the 0 that currentAnchor gives for an
    // empty table, and the span 0 to -1 holds no day.
    int64_t anchor = -1;
    int64_t from = 0;
    int64_t to = -1;
    // Days are cut at local midnights, so sums counted in one zone do not hold in another.
    std::string zone;
    bool operator==(const CacheState&) const = default;
};

// A state that was never stored comes back as the default CacheState; nullopt means the read
// failed. The error pointer must not be null and must start out clear, because it is tested
// directly.
std::optional<CacheState> readState(JMDatabaseConnection& connection, BSErrorRef* error)
{
    auto value = QSReadKeyValueRow(connection, "protected_key_value", QSActivityCacheDomain, "state", error);
    if (*error) {
        return std::nullopt;
    }
    CacheState state;
    if (value) {
        state.anchor = value->get("anchor").int64Value(-1);
        state.from = value->get("from").int64Value(0);
        state.to = value->get("to").int64Value(-1);
        state.zone = value->get("zone").asString().value_or("");
    }
    return state;
}

std::optional<int64_t> currentAnchor(JMDatabaseConnection& connection, BSErrorRef* error)
{
    auto statement = connection.prepare("SELECT coalesce(max(data_id), 0) FROM objects;", error);
    if (!statement || !statement->step(error)) {
        return std::nullopt;
    }
    return statement->columnInt64(0);
}

// Both ends are included. Days without a row are left out, so the list can be shorter than the
// span. The creation date is not among the columns, so summaries from the cache come back without
// one set here.
std::optional<std::vector<QSActivitySummary>> readRows(
    JMDatabaseConnection& connection, int64_t from, int64_t to, BSErrorRef* error)
{
    auto statement = connection.prepare(
        "SELECT cache_index, active_energy_burned, active_energy_burned_goal, exercise_time, exercise_time_goal, "
        "stand_hours,"
        " stand_hours_goal FROM activity_caches WHERE cache_index BETWEEN ? AND ? ORDER BY cache_index;",
        error);
    if (!statement) {
        return std::nullopt;
    }
    statement->bindInt64(1, from);
    statement->bindInt64(2, to);
    std::vector<QSActivitySummary> summaries;
    while (statement->step(error)) {
        QSActivitySummary summary;
        summary._setActivitySummaryIndex(statement->columnInt64(0));
        summary._setValues(statement->columnDouble(1), statement->columnDouble(3), statement->columnDouble(5));
        summary._setGoals(statement->columnDouble(2), statement->columnDouble(4), statement->columnDouble(6));
        summaries.push_back(std::move(summary));
    }
    // A false step means either the end of the rows or a failure, and the error tells which.
    return *error ? std::nullopt : std::optional(std::move(summaries));
}

// Creation dates stay out of the comparison: recomputing stamps the current time, so they would
// make equal days look changed.
bool sameSummaries(const std::vector<QSActivitySummary>& a, const std::vector<QSActivitySummary>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i]._activitySummaryIndex() != b[i]._activitySummaryIndex()
            || !(a[i].activeEnergyBurned() == b[i].activeEnergyBurned())
            || !(a[i].vornikExerciseTime() == b[i].vornikExerciseTime())
            || !(a[i].vornikStandHours() == b[i].vornikStandHours())
            || !(a[i].activeEnergyBurnedGoal() == b[i].activeEnergyBurnedGoal())) {
            return false;
        }
    }
    return true;
}

} // namespace

QSPredicateRef QSQuery::predicateForActivitySummariesBetweenStartDateComponents(
    const BSDateComponents& startDateComponents, const BSDateComponents& endDateComponents)
{
    // The days travel as their midnights in GMT.
    auto midnight = [](const BSDateComponents& components) -> std::optional<BSDate> {
        // A date that lacks its year, month or day leaves that end of the range open.
        if (components.year() == BSDateComponentUndefined || components.month() == BSDateComponentUndefined
            || components.day() == BSDateComponentUndefined) {
            return std::nullopt;
        }
        // Copying just these three fields drops any hour or time zone the caller set, which would
        // move the date off GMT midnight.
        BSDateComponents day;
        day.setYear(components.year());
        day.setMonth(components.month());
        day.setDay(components.day());
        return gmtGregorian().dateFromComponents(day);
    };
    return QSPredicate::_dateRange(midnight(startDateComponents), midnight(endDateComponents),
        QSQueryOptionStrictStartDate | QSQueryOptionStrictEndDate);
}

// Gives first and last index, both included, so 2001-01-01 to 2001-01-03 is 0 to 2. An end without
// a date becomes INT32_MIN or INT32_MAX, which _summaries recognises and replaces; with no dates
// at all the result is nullopt.
std::optional<std::pair<int64_t, int64_t>> QSActivitySummaryIndexRangeOfPredicate(const QSPredicateRef& predicate)
{
    const auto bounds = QSDateBoundsOfPredicate(predicate);
    if (!bounds.startDate && !bounds.endDate) {
        return std::nullopt;
    }
    const BSCalendar gmt = gmtGregorian();
    const int64_t from = bounds.startDate ? QSActivitySummaryIndexForDate(gmt, *bounds.startDate) : INT32_MIN;
    const int64_t to = bounds.endDate ? QSActivitySummaryIndexForDate(gmt, *bounds.endDate) : INT32_MAX;
    return std::pair(from, to);
}

QSActivitySummaryQuery::QSActivitySummaryQuery(QSPredicateRef predicate, ResultsHandler resultsHandler)
    : QSQuery(QSObjectType::activitySummaryType(), std::move(predicate))
    , _resultsHandler(std::move(resultsHandler))
{
}

// Produces the summaries of the predicate's days in ascending order. The error pointer must not be
// null: it decides between nullopt and an answer, and an empty list is a valid answer.
std::optional<std::vector<QSActivitySummary>> QSActivitySummaryQuery::_summaries(
    const std::shared_ptr<QSStoreBackend>& backend, BSErrorRef* error)
{
    const BSCalendar calendar = _calendar.value_or(BSCalendar::currentCalendar());
    const auto energy = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierActiveEnergyBurned);
    const auto exercise = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierVornikExerciseTime);
    const auto stand = QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierVornikStandHour);
    std::optional<std::vector<QSActivitySummary>> result;
    CacheState fresh;
    std::vector<QSActivitySummary> computed;
    bool needsWrite = false;
    (void)backend->read(
        [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
            auto range = QSActivitySummaryIndexRangeOfPredicate(predicate());
            if (!range || range->first == INT32_MIN || range->second == INT32_MAX) {
                // Open ends: the days that hold activity samples.
                auto statement = connection.prepare(
                    "SELECT min(start_date), max(end_date) FROM samples WHERE data_type IN (?, ?, ?);", readError);
                if (!statement) {
                    return false;
                }
                statement->bindInt64(1, energy->code());
                statement->bindInt64(2, exercise->code());
                statement->bindInt64(3, stand->code());
                if (!statement->step(readError)) {
                    return false;
                }
                // Aggregates return a row even when no sample matches; its null minimum is what
                // shows there is no activity.
                if (statement->columnIsNull(0)) {
                    result = std::vector<QSActivitySummary>{};
                    return true;
                }
                const int64_t first = QSActivitySummaryIndexForDate(calendar, BSDate(statement->columnDouble(0)));
                const int64_t last = QSActivitySummaryIndexForDate(calendar, BSDate(statement->columnDouble(1)));
                // The days with samples fill an open end and also narrow a fixed one. With samples
                // on days 5 to 30, an open start and a fixed end of 20 give 5 to 20. A fixed end
                // before the first sample gives a reversed range, answered below as empty.
                range = std::pair(
                    range ? std::max(range->first, first) : first, range ? std::min(range->second, last) : last);
            }
            if (range->second < range->first) {
                result = std::vector<QSActivitySummary>{};
                return true;
            }
            auto state = readState(connection, readError);
            // Taken before the samples are read, so an object added later has a larger data_id
            // than the anchor stored with the rows and the next query recomputes.
            auto anchor = currentAnchor(connection, readError);
            if (!state || !anchor) {
                return false;
            }
            const std::string zone = calendar.timeZone().name();
            // The cached span must contain the whole request: a state for days 10 to 30 serves 12
            // to 20 but not 12 to 31.
            if (state->anchor == *anchor && state->zone == zone && state->from <= range->first
                && range->second <= state->to) {
                result = readRows(connection, range->first, range->second, readError);
                return result.has_value();
            }

            // Recompute the span: one streaming pass per type.
            std::vector<BSDate> boundaries;
            // One boundary more than there are days, because each day needs its end: days 10 to 12
            // give the midnights of 10, 11, 12 and 13. Entry i of the sums and hour sets below
            // therefore belongs to day range->first + i.
            for (int64_t index = range->first; index <= range->second + 1; ++index) {
                BSDateComponents day = QSDateComponentsForActivitySummaryIndex(index);
                BSCalendar local(BSCalendarIdentifierGregorian);
                local.setTimeZone(calendar.timeZone());
                boundaries.push_back(*local.dateFromComponents(day));
            }
            auto energySums = QSComputeStatistics(
                connection, energy, nullptr, QSStatisticsOptionCumulativeSum, boundaries, readError);
            auto exerciseSums = energySums ? QSComputeStatistics(connection, exercise, nullptr,
                                    QSStatisticsOptionCumulativeSum, boundaries, readError)
                                           : std::nullopt;
            if (!energySums || !exerciseSums) {
                return false;
            }
            // Sets of clock hours, so samples starting at 9:05 and 9:40 count as one stood hour.
            std::vector<std::set<int64_t>> stoodHours(boundaries.size() - 1);
            auto stood = connection.prepare(
                "SELECT s.start_date FROM samples s JOIN category_samples c ON c.data_id = s.data_id"
                " WHERE s.data_type = ? AND c.value = ? AND s.start_date >= ? AND s.start_date < ?;",
                readError);
            if (!stood) {
                return false;
            }
            stood->bindInt64(1, stand->code());
            stood->bindInt64(2, QSCategoryValueVornikStandHourStood);
            stood->bindDouble(3, boundaries.front().timeIntervalSinceReferenceDate());
            stood->bindDouble(4, boundaries.back().timeIntervalSinceReferenceDate());
            while (stood->step(readError)) {
                const BSDate start(stood->columnDouble(0));
                // Finds the first midnight after the sample; the one before it starts the sample's
                // day, and a sample exactly at midnight belongs to the day beginning there. The
                // query's limits on start_date keep the index inside stoodHours: the first
                // boundary is never after a sample, the last always is.
                const auto it = std::upper_bound(boundaries.begin(), boundaries.end(), start);
                const size_t day = static_cast<size_t>(it - boundaries.begin()) - 1;
                stoodHours[day].insert(calendar.component(BSCalendarUnitHour, start));
            }
            if (*readError) {
                return false;
            }
            // Reads from the earliest row, not from the start of the span, since the goals in
            // force may come from a row long before it.
            auto existing = readRows(connection, INT32_MIN, range->second, readError);
            if (!existing) {
                return false;
            }
            std::map<int64_t, QSActivitySummary> rows;
            for (auto& row : *existing) {
                rows[row._activitySummaryIndex()] = row;
            }
            double goals[3] = {QSDefaultMoveGoal, QSDefaultExerciseGoal, QSDefaultStandGoal};
            // The first row inside or after the span; the one before it, if there is one, holds
            // the goals the span begins with.
            auto before = rows.lower_bound(range->first);
            if (before != rows.begin()) {
                const auto& last = std::prev(before)->second;
                goals[0] = last.activeEnergyBurnedGoal()._rawValue();
                goals[1] = last.vornikExerciseTimeGoal()._rawValue();
                goals[2] = last.vornikStandHoursGoal()._rawValue();
            }
            for (size_t i = 0; i + 1 < boundaries.size(); ++i) {
                const int64_t index = range->first + static_cast<int64_t>(i);
                const auto known = rows.find(index);
                // A day's own row replaces the running goals, and they stay in force for the days
                // after it. With a move goal of 400 before the span and a row of 500 on its second
                // day, the first day gets 400 and the second and later ones 500 until another row
                // changes it.
                if (known != rows.end()) {
                    goals[0] = known->second.activeEnergyBurnedGoal()._rawValue();
                    goals[1] = known->second.vornikExerciseTimeGoal()._rawValue();
                    goals[2] = known->second.vornikStandHoursGoal()._rawValue();
                }
                const double move = (*energySums)[i].sumQuantity() ? (*energySums)[i].sumQuantity()->_rawValue() : 0;
                const double minutes
                    = (*exerciseSums)[i].sumQuantity() ? (*exerciseSums)[i].sumQuantity()->_rawValue() : 0;
                const double hours = static_cast<double>(stoodHours[i].size());
                // A day without data or a row is left out. A day that has a row is kept even at
                // zero, because the write below deletes the span's rows and its goals would be
                // lost.
                if (known == rows.end() && !(*energySums)[i]._hasData() && !(*exerciseSums)[i]._hasData()
                    && stoodHours[i].empty()) {
                    continue;
                }
                QSActivitySummary summary;
                summary._setActivitySummaryIndex(index);
                summary._setValues(move, minutes, hours);
                summary._setGoals(goals[0], goals[1], goals[2]);
                summary._setCreationDate(BSDate::now());
                computed.push_back(std::move(summary));
            }
            // Describes exactly the span computed here. Rows outside it stay in the table as a
            // source of goals, but the state no longer vouches for them.
            fresh = {*anchor, range->first, range->second, zone};
            needsWrite = true;
            result = computed;
            return true;
        },
        error);
    if (*error) {
        return std::nullopt;
    }
    if (needsWrite) {
        // Kept apart from the caller's error, so a failed write cannot turn a computed answer into
        // a failure.
        BSErrorRef writeError;
        (void)backend->writeAndWait(
            [&](JMDatabaseConnection& connection, BSErrorRef* stepError) {
                // The whole span is cleared first, so the inserts cannot meet an old row for the
                // same day.
                auto clear
                    = connection.prepare("DELETE FROM activity_caches WHERE cache_index BETWEEN ? AND ?;", stepError);
                if (!clear) {
                    return false;
                }
                clear->bindInt64(1, fresh.from);
                clear->bindInt64(2, fresh.to);
                if (!clear->execute(stepError)) {
                    return false;
                }
                auto insert = connection.prepare(
                    "INSERT INTO activity_caches (cache_index, active_energy_burned, active_energy_burned_goal, "
                    "exercise_time,"
                    " exercise_time_goal, stand_hours, stand_hours_goal) VALUES (?, ?, ?, ?, ?, ?, ?);",
                    stepError);
                if (!insert) {
                    return false;
                }
                for (const auto& summary : computed) {
                    // The statement is reused for each day, and SQLite takes new bindings only
                    // after a reset.
                    insert->reset();
                    insert->bindInt64(1, summary._activitySummaryIndex());
                    insert->bindDouble(2, summary.activeEnergyBurned()._rawValue());
                    insert->bindDouble(3, summary.activeEnergyBurnedGoal()._rawValue());
                    insert->bindDouble(4, summary.vornikExerciseTime()._rawValue());
                    insert->bindDouble(5, summary.vornikExerciseTimeGoal()._rawValue());
                    insert->bindDouble(6, summary.vornikStandHours()._rawValue());
                    insert->bindDouble(7, summary.vornikStandHoursGoal()._rawValue());
                    if (!insert->execute(stepError)) {
                        return false;
                    }
                }
                // The state goes last: if a delete or insert fails, no new state is written that
                // would claim the rows are current.
                return QSWriteKeyValueRow(connection, "protected_key_value", QSActivityCacheDomain, "state",
                    BSValue::dictionary({{"anchor", BSValue(fresh.anchor)}, {"from", BSValue(fresh.from)},
                        {"to", BSValue(fresh.to)}, {"zone", BSValue(fresh.zone)}}),
                    stepError);
            },
            &writeError);
        // A cache that cannot be written is recomputed next time; the answer stands.
    }
    return result;
}

void QSActivitySummaryQuery::_executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend)
{
    BSErrorRef error;
    auto summaries = _summaries(backend, &error);
    if (error) {
        // A first run that fails takes the query off the backend's long-running list; the error
        // still reaches the results handler below.
        backend->removeLongRunningQuery(this);
    }
    // Becomes the base that _backendDidChange compares with. After a failure it is empty, so the
    // next result there counts as new.
    _last = summaries;
    auto self = std::static_pointer_cast<QSActivitySummaryQuery>(shared_from_this());
    _deliver([&] {
        if (_resultsHandler) {
            _resultsHandler(self, summaries, error);
        }
    });
}

void QSActivitySummaryQuery::_backendDidChange(const std::shared_ptr<QSStoreBackend>& backend)
{
    // Without an update handler nobody would hear the result, so the recomputation is skipped.
    if (_isStopped() || !_updateHandler) {
        return;
    }
    BSErrorRef error;
    auto summaries = _summaries(backend, &error);
    if (!error && _last && summaries && sameSummaries(*_last, *summaries)) {
        return;
    }
    // An error is passed on but does not replace the last good answer, which remains the base for
    // the next comparison.
    if (!error) {
        _last = summaries;
    }
    auto self = std::static_pointer_cast<QSActivitySummaryQuery>(shared_from_this());
    _deliver([&] { _updateHandler(self, summaries, error); });
}

void QSActivitySummaryQuery::_deliverError(const BSErrorRef& error)
{
    auto self = std::static_pointer_cast<QSActivitySummaryQuery>(shared_from_this());
    _deliver([&] {
        if (_resultsHandler) {
            _resultsHandler(self, std::nullopt, error);
        }
    });
}
