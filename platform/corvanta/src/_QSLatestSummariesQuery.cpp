/*
 * Computes, for one calendar day, a summary for each sample type with data: a covered duration, a
 * cumulative sum or the latest sample's value, plus the night's sleep. _summaries works inside one
 * backend read: it finds the types that touch the day, picks a value for each, then adds sleep.
 * _executeWithBackend delivers the first result and keeps the highest data ID as an anchor.
 * _backendDidChange recomputes only when that anchor has moved and an update handler is set.
 */
#include "_QSLatestSummariesQuery.h"

#include "JMDatabaseConnection.h"
#include "JMStatement.h"
#include "QSCategorySample.h"
#include "QSStoreBackend.h"
#include "_QSStatisticsCalculation.h"

_QSSummary::_QSSummary(int64_t typeCode, Value value, BSDate sampleDate, const BSCalendar& calendar)
    : _typeCode(typeCode)
    , _value(std::move(value))
    , _latestSampleDate(sampleDate)
{
    setSummaryDatesUsingCalendar(calendar);
}

// All four period starts derive from _latestSampleDate, so the constructor calls this after
// setting it. Another call with a different calendar moves the starts without touching the value
// or the sample date.
void _QSSummary::setSummaryDatesUsingCalendar(const BSCalendar& calendar)
{
    _startOfDay = calendar.startOfDayForDate(_latestSampleDate);
    _startOfWeek = calendar.startOfWeekForDate(_latestSampleDate);
    _startOfMonth = calendar.startOfMonthForDate(_latestSampleDate);
    _startOfYear = calendar.startOfYearForDate(_latestSampleDate);
}

_QSLatestSummariesQuery::_QSLatestSummariesQuery(BSDate date, BSCalendar calendar, ResultsHandler resultsHandler)
    : QSQuery(nullptr, nullptr)
    , _date(date)
    , _calendar(std::move(calendar))
    , _resultsHandler(std::move(resultsHandler))
{
}

std::optional<std::vector<_QSSummary>> _QSLatestSummariesQuery::_summaries(
    const std::shared_ptr<QSStoreBackend>& backend, BSErrorRef* error)
{
    // The day is half-open, from dayStart up to but not including dayEnd. Both come from the
    // calendar, so a day on which the clocks change has its true length of 23 or 25 hours.
    const BSDate dayStart = _calendar.startOfDayForDate(_date);
    const BSDate dayEnd = qs_startOfTomorrowForDate(_calendar, _date);
    const int64_t sleepCode = QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierSleepAnalysis)->code();
    // Of these category types a day's value is the time they cover in it (stood hours only),
    // not the last sample's category value.
    const int64_t standHourCode
        = QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierVornikStandHour)->code();
    const int64_t mindfulCode = QSObjectType::categoryTypeForIdentifier(QSCategoryTypeIdentifierMindfulSession)->code();
    std::vector<_QSSummary> summaries;
    (void)backend->read(
        [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
            // Per type three index ranges: samples ending in the day, samples starting in it, and
            // samples that span the whole day (bounded by the type's longest sample). A sample
            // ending at the day's first instant covers nothing of it.
            auto ending = connection.prepare(
                "SELECT max(end_date) FROM samples WHERE data_type = ? AND end_date > ? AND end_date <= ?;", readError);
            // Each statement is prepared only if the one before it succeeded, so the first error
            // is the one that stays in readError.
            auto starting = ending
                ? connection.prepare(
                    "SELECT max(end_date) FROM samples WHERE data_type = ? AND start_date >= ? AND start_date < ?;",
                    readError)
                : std::nullopt;
            // With a longest sample of 48 hours, one that ends after dayEnd cannot start earlier
            // than 48 hours before it, so only starts in the 24 hours before dayStart are scanned.
            // The unary plus keeps SQLite from choosing an index on end_date. A type without a
            // recorded bound gets 0, which makes the range empty.
            auto spanning = starting
                ? connection.prepare("SELECT max(end_date) FROM samples WHERE data_type = ?1 AND start_date < ?2"
                                     " AND start_date >= ?3 - ifnull((SELECT max_duration FROM sample_duration_bounds "
                                     "WHERE data_type = ?1), 0)"
                                     " AND +end_date > ?3;", // the start-date range is the narrow one
                    readError)
                : std::nullopt;
            if (!ending || !starting || !spanning) {
                return false;
            }
            std::vector<std::pair<int64_t, double>> found;
            for (const auto& type : QSObjectType::allTypes()) {
                if (!type->isSampleType()) {
                    continue;
                }
                std::optional<double> lastEnd;
                // The three statements take the same parameters in the same order (type, day
                // start, day end), so one loop can bind them all. Each may still stand on the
                // previous type's row, hence the reset before binding.
                for (JMStatement* statement : {&*ending, &*starting, &*spanning}) {
                    statement->reset();
                    statement->bindInt64(1, type->code());
                    statement->bindDouble(2, dayStart.timeIntervalSinceReferenceDate());
                    statement->bindDouble(3, dayEnd.timeIntervalSinceReferenceDate());
                    // An aggregate without GROUP BY yields a row even when nothing matches, so
                    // false means a failure here and not an absent sample; absence shows as null.
                    if (!statement->step(readError)) {
                        return false;
                    }
                    if (!statement->columnIsNull(0)) {
                        lastEnd = std::max(lastEnd.value_or(statement->columnDouble(0)), statement->columnDouble(0));
                    }
                }
                if (lastEnd) {
                    found.emplace_back(type->code(), *lastEnd);
                }
            }
            // The bracketed condition settles the case of midnight: a sample from 23:00 to 00:00
            // belongs to the day before and is left out, while a zero-length sample at 00:00 is
            // kept. Equal end dates are decided by the higher data_id. The left joins keep samples
            // that have no quantity or category row.
            auto latest = connection.prepare(
                "SELECT q.quantity, c.value FROM samples s LEFT JOIN quantity_samples q ON q.data_id = s.data_id"
                " LEFT JOIN category_samples c ON c.data_id = s.data_id"
                " WHERE s.data_type = ?1 AND s.end_date >= ?2 AND s.start_date < ?3 AND s.end_date <= ?4"
                " AND (s.end_date > ?2 OR s.start_date >= ?2)"
                " ORDER BY s.end_date DESC, s.data_id DESC LIMIT 1;",
                readError);
            // Each sample is clipped to the day before its length is added, so a session from
            // 23:50 to 00:10 counts 600 seconds for the new day. A null fourth parameter switches
            // the category test off.
            auto covered = latest
                ? connection.prepare("SELECT total(min(s.end_date, ?3) - max(s.start_date, ?2)) FROM samples s"
                                     " JOIN category_samples c ON c.data_id = s.data_id"
                                     " WHERE s.data_type = ?1 AND s.end_date > ?2 AND s.start_date < ?3 AND (?4 IS "
                                     "NULL OR c.value = ?4);",
                    readError)
                : std::nullopt;
            if (!latest || !covered) {
                return false;
            }
            for (const auto& [code, lastEnd] : found) {
                const auto type = QSObjectType::dataTypeWithCode(code);
                if (!type) {
                    continue;
                }
                // A sample that runs to the day's end (a day-long one ends at the next midnight)
                // is dated by the day it covers: its last second, not the next day.
                const BSDate sampleDate(std::min(lastEnd, dayEnd.timeIntervalSinceReferenceDate() - 1));
                _QSSummary::Value value;
                if (code == sleepCode) {
                    continue; // the noon-based day, below
                }
                auto quantityType = std::dynamic_pointer_cast<const QSQuantityType>(type);
                if (code == standHourCode || code == mindfulCode) {
                    covered->reset();
                    covered->bindInt64(1, code);
                    covered->bindDouble(2, dayStart.timeIntervalSinceReferenceDate());
                    covered->bindDouble(3, dayEnd.timeIntervalSinceReferenceDate());
                    if (code == standHourCode) {
                        covered->bindInt64(4, QSCategoryValueVornikStandHourStood);
                    } else {
                        covered->bindNull(4);
                    }
                    if (!covered->step(readError)) {
                        return false;
                    }
                    // total() gives 0 rather than null when no row matches, so a day whose
                    // stand-hour samples are all idle gets 0 seconds and not an empty value.
                    value = QSQuantity(QSUnit::secondUnit(), covered->columnDouble(0));
                } else if (quantityType && quantityType->aggregationStyle() == QSQuantityAggregationStyleCumulative) {
                    // The two bounds describe a single interval, so front() below holds the whole
                    // day's statistics. Without a sum, value keeps its default and the summary is
                    // still added.
                    auto sums = QSComputeStatistics(connection, quantityType, nullptr, QSStatisticsOptionCumulativeSum,
                        {dayStart, dayEnd}, readError);
                    if (!sums) {
                        return false;
                    }
                    if (const auto& sum = sums->front().sumQuantity()) {
                        value = *sum;
                    }
                } else {
                    latest->reset();
                    latest->bindInt64(1, code);
                    latest->bindDouble(2, dayStart.timeIntervalSinceReferenceDate());
                    latest->bindDouble(3, dayEnd.timeIntervalSinceReferenceDate());
                    // Nothing of the day ends later than what the ranges above found.
                    latest->bindDouble(4, lastEnd);
                    if (latest->step(readError)) {
                        // A sample with neither a quantity nor a category row, such as a workout,
                        // leaves value at its default, and its summary then tells only the date.
                        if (quantityType && !latest->columnIsNull(0)) {
                            value = QSQuantity(quantityType->canonicalUnit(), latest->columnDouble(0));
                        } else if (!latest->columnIsNull(1)) {
                            value = static_cast<double>(latest->columnInt64(1));
                        }
                    }
                    // step() also returns false when there is no row, so only the error shows that
                    // the look-up failed.
                    if (*readError) {
                        return false;
                    }
                }
                summaries.emplace_back(code, std::move(value), sampleDate, _calendar);
            }
            // Sleep: the night that ends on this day.
            const BSDate nightStart = qs_yesterdayAtNoonForDate(_calendar, dayStart + 1);
            // A moment just before midnight lies after noon, so its sleep day starts at noon of
            // the same date. For 5 March the night runs from noon on 4 March to noon on 5 March.
            const BSDate nightEnd = qs_startOfSleepDayForDate(_calendar, dayEnd - 0.001);
            QSStoreBackend::SampleSelection selection;
            // Samples are picked by their end, with noon itself included at the close of the night
            // and excluded at its start. This mirrors how sleepResultsFromSamples assigns samples
            // to days.
            selection.where = "s.data_type = ? AND s.end_date > ? AND s.end_date <= ?";
            selection.bindings
                = {sleepCode, nightStart.timeIntervalSinceReferenceDate(), nightEnd.timeIntervalSinceReferenceDate()};
            auto sleep = backend->loadSamples(connection, selection, readError);
            if (!sleep) {
                return false;
            }
            auto nights = _QSQueryUtilities::sleepResultsFromSamples(*sleep, _calendar);
            // A night without intervals has no preferred duration, so this test also guards the
            // back() call on the interval list below.
            if (!nights.empty() && nights.back().preferredDuration()) {
                // The intervals are coalesced and sorted by start, so the last one also has the
                // latest end.
                const BSDate last = nights.back().preferredDateIntervals().back().endDate();
                _QSSummary summary(sleepCode, nights.back(), last, _calendar);
                auto at = std::find_if(
                    summaries.begin(), summaries.end(), [&](const _QSSummary& s) { return s.typeCode() > sleepCode; });
                // Sleep was skipped in the loop above. It goes before the first summary with a
                // higher type code, which keeps the list in code order if the loop filled it that
                // way.
                summaries.insert(at, std::move(summary));
            }
            return true;
        },
        error);
    // Success is judged by the error alone, so callers have to pass a non-null pointer to an unset
    // error.
    return *error ? std::nullopt : std::optional(std::move(summaries));
}

void _QSLatestSummariesQuery::_executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend)
{
    BSErrorRef error;
    auto summaries = _summaries(backend, &error);
    // A failed first pass takes the query off the backend's list, but the error is still delivered
    // below, with no summaries.
    if (error) {
        backend->removeLongRunningQuery(this);
    }
    // A failure to read the anchor goes to its own variable, so it does not turn good summaries
    // into an error.
    BSErrorRef ignored;
    (void)backend->read(
        [&](JMDatabaseConnection& connection, BSErrorRef*) {
            _lastAnchor = backend->maximumDataID(connection);
            return true;
        },
        &ignored);
    auto self = std::static_pointer_cast<_QSLatestSummariesQuery>(shared_from_this());
    _deliver([&] {
        if (_resultsHandler) {
            _resultsHandler(self, summaries, error);
        }
    });
}

void _QSLatestSummariesQuery::_backendDidChange(const std::shared_ptr<QSStoreBackend>& backend)
{
    if (_isStopped() || !_updateHandler) {
        return;
    }
    // Only changes of samples matter (a deletion adds a tombstone row, so the anchor moves too).
    int64_t anchor = -1;
    BSErrorRef ignored;
    (void)backend->read(
        [&](JMDatabaseConnection& connection, BSErrorRef*) {
            anchor = backend->maximumDataID(connection);
            return true;
        },
        &ignored);
    // A failed read leaves anchor at -1, which differs from a non-negative ID read earlier, so the
    // summaries are recomputed and the change is not dropped.
    if (anchor == _lastAnchor) {
        return;
    }
    // The anchor is taken before the summaries are read, so a sample stored between the two reads
    // still counts as new at the next change.
    _lastAnchor = anchor;
    BSErrorRef error;
    auto summaries = _summaries(backend, &error);
    auto self = std::static_pointer_cast<_QSLatestSummariesQuery>(shared_from_this());
    _deliver([&] { _updateHandler(self, summaries, error); });
}

void _QSLatestSummariesQuery::_deliverError(const BSErrorRef& error)
{
    auto self = std::static_pointer_cast<_QSLatestSummariesQuery>(shared_from_this());
    _deliver([&] {
        if (_resultsHandler) {
            _resultsHandler(self, std::nullopt, error);
        }
    });
}
