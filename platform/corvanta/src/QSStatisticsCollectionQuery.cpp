/*
 * Divides time into calendar intervals counted from an anchor date and computes statistics of a
 * quantity type for each. _compute takes the date range from the predicate or the samples,
 * QSIntervalBoundaries turns it into edges, and QSComputeStatistics fills the intervals between
 * them. The first run delivers its result and keeps it in _last; after a change in the store the
 * query computes again and compares with it. Looking up a date relies on the intervals being in
 * ascending order.
 */
#include "QSStatisticsCollectionQuery.h"

#include "QSError.h"
#include "QSStoreBackend.h"
#include "_QSStatisticsCalculation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Bounds both the estimate and the edges really made. Steps of one second reach it after a little
// more than 23 days, at 86400 a day.
constexpr size_t QSMaximumIntervalCount = 2'000'000;

// The seconds are average lengths, good enough for estimates; the real edges come from the
// calendar.
struct Step {
    BSCalendarUnit unit;
    double nominalSeconds;
};
constexpr Step QSSteps[] = {
    {BSCalendarUnitYear, 365.2425 * 86400},
    {BSCalendarUnitMonth, 30.436875 * 86400},
    {BSCalendarUnitWeekOfYear, 7 * 86400.0},
    {BSCalendarUnitDay, 86400},
    {BSCalendarUnitHour, 3600},
    {BSCalendarUnitMinute, 60},
    {BSCalendarUnitSecond, 1},
};

// Undefined components are skipped, and negative ones subtract. One day and 12 hours come to
// 129600 seconds.
double nominalLength(const BSDateComponents& components)
{
    double total = 0;
    for (const auto& step : QSSteps) {
        const int64_t value = components.valueForComponent(step.unit);
        if (value != BSDateComponentUndefined) {
            total += static_cast<double>(value) * step.nominalSeconds;
        }
    }
    return total;
}

// The components times `factor`; weeks become days, which every calendar adds alike.
BSDateComponents scaled(const BSDateComponents& components, int64_t factor)
{
    BSDateComponents result;
    for (const auto& step : QSSteps) {
        const int64_t value = components.valueForComponent(step.unit);
        if (value == BSDateComponentUndefined) {
            continue;
        }
        if (step.unit == BSCalendarUnitWeekOfYear) {
            // Weeks and days end up in the same field, so each adds to what is there instead of
            // replacing it: one week and 2 days times 3 give 21 + 6 = 27 days.
            const int64_t days = result.day() == BSDateComponentUndefined ? 0 : result.day();
            result.setDay(days + value * 7 * factor);
        } else if (step.unit == BSCalendarUnitDay) {
            const int64_t days = result.day() == BSDateComponentUndefined ? 0 : result.day();
            result.setDay(days + value * factor);
        } else {
            result.setValue(value * factor, step.unit);
        }
    }
    return result;
}

} // namespace

// A negative k steps back from the anchor, and 0 gives the anchor itself.
std::optional<BSDate> QSDateByAddingIntervalSteps(
    const BSCalendar& calendar, const BSDate& anchor, const BSDateComponents& components, int64_t k)
{
    return calendar.dateByAddingComponents(scaled(components, k), anchor);
}

// On success there are at least two edges in ascending order, the first not after start and the
// last not before end. The error pointer is written without a test, so it must not be null.
std::optional<std::vector<BSDate>> QSIntervalBoundaries(const BSCalendar& calendar, const BSDate& anchor,
    const BSDateComponents& components, const BSDate& start, const BSDate& end, BSErrorRef* error)
{
    const double nominal = nominalLength(components);
    if (!(nominal > 0)) {
        *error = qs_error(QSErrorCodeInvalidArgument, "the interval components do not step forward");
        return std::nullopt;
    }
    // Always step from the anchor (k steps at once), so that month ends and daylight-saving
    // changes never accumulate.
    auto edge = [&](int64_t k) { return QSDateByAddingIntervalSteps(calendar, anchor, components, k); };
    // A first guess from average lengths, one step early, which the two loops then correct. With
    // monthly steps from 1 January and a start of 1 March in a common year, 59 / 30.44 rounds down
    // to 1, so k begins at 0 and the second loop moves it to 2.
    int64_t k = static_cast<int64_t>(std::floor((start - anchor) / nominal)) - 1;
    auto date = edge(k);
    while (date && *date > start) {
        date = edge(--k);
    }
    while (true) {
        auto next = edge(k + 1);
        // An edge equal to start is stepped onto, so a start that falls on an edge opens its own
        // interval.
        if (!next || *next > start) {
            break;
        }
        ++k;
        date = next;
    }
    if (!date) {
        *error = qs_error(QSErrorCodeInvalidArgument, "the interval components cannot be added to the anchor date");
        return std::nullopt;
    }
    // Checked before any memory is reserved, so a far too long range is refused early.
    const size_t estimate = static_cast<size_t>(std::max(0.0, (end - start) / nominal)) + 2;
    if (estimate > QSMaximumIntervalCount) {
        *error
            = qs_error(QSErrorCodeInvalidArgument, "the statistics collection would have more than 2000000 intervals");
        return std::nullopt;
    }
    std::vector<BSDate> boundaries{*date};
    boundaries.reserve(estimate + 1);
    // Asking for two edges gives one interval even when start and end are the same.
    while (boundaries.size() < 2 || boundaries.back() < end) {
        auto next = edge(++k);
        // Components of mixed sign can have a positive average and still go backwards. With one
        // month minus 30 days from 1 January of a common year, months added first, one step gives
        // 2 January but two give 31 December. Stopping here also keeps the loop from running
        // forever.
        if (!next || *next <= boundaries.back()) {
            *error = qs_error(QSErrorCodeInvalidArgument, "the interval components do not step forward");
            return std::nullopt;
        }
        boundaries.push_back(*next);
        // The estimate rests on averages, so the real count is checked as well.
        if (boundaries.size() > QSMaximumIntervalCount) {
            *error = qs_error(
                QSErrorCodeInvalidArgument, "the statistics collection would have more than 2000000 intervals");
            return std::nullopt;
        }
    }
    return boundaries;
}

// Intervals without data are dropped only here; looking up a date and enumerating return them too.
std::vector<QSStatistics> QSStatisticsCollection::statistics() const
{
    std::vector<QSStatistics> result;
    for (const auto& statistics : _intervals) {
        if (statistics._hasData()) {
            result.push_back(statistics);
        }
    }
    return result;
}

std::optional<QSStatistics> QSStatisticsCollection::statisticsForDate(const BSDate& date) const
{
    // Finds the first interval that starts after the date, so the one before it is the only
    // candidate. If there is none before, the date precedes every interval or the collection is
    // empty.
    auto it = std::upper_bound(_intervals.begin(), _intervals.end(), date,
        [](const BSDate& value, const QSStatistics& statistics) { return value < statistics.startDate(); });
    if (it == _intervals.begin()) {
        return std::nullopt;
    }
    --it;
    // The end is exclusive, so a date on a shared edge belongs to the later interval and the end
    // of the last interval belongs to none.
    if (date >= it->endDate()) {
        return std::nullopt;
    }
    return *it;
}

void QSStatisticsCollection::enumerateStatisticsFromDate(const BSDate& startDate, const BSDate& endDate,
    const std::function<void(const QSStatistics& statistics, bool& stop)>& block) const
{
    bool stop = false;
    for (const auto& statistics : _intervals) {
        // An interval that ends on startDate is passed over, but one that starts on endDate is
        // included: of 0-10, 10-20 and 20-30, the range 10 to 20 gives the last two.
        if (statistics.endDate() <= startDate || statistics.startDate() > endDate) {
            continue;
        }
        block(statistics, stop);
        if (stop) {
            return;
        }
    }
}

QSStatisticsCollectionQuery::QSStatisticsCollectionQuery(QSQuantityTypeRef quantityType,
    QSPredicateRef quantitySamplePredicate, uint64_t options, BSDate anchorDate, BSDateComponents intervalComponents)
    : QSQuery(std::move(quantityType), std::move(quantitySamplePredicate))
    , _options(options)
    , _anchorDate(anchorDate)
    , _intervalComponents(std::move(intervalComponents))
{
    // The cast also fails for a null type. _compute relies on this check when it casts without
    // testing.
    if (!std::dynamic_pointer_cast<const QSQuantityType>(objectType())) {
        throw std::invalid_argument("QSStatisticsCollectionQuery needs a quantity type");
    }
    if (!(nominalLength(_intervalComponents) > 0)) {
        throw std::invalid_argument("QSStatisticsCollectionQuery needs interval components that step forward");
    }
}

std::optional<QSStatisticsCollection> QSStatisticsCollectionQuery::_compute(
    const std::shared_ptr<QSStoreBackend>& backend, BSErrorRef* error)
{
    const auto type = std::static_pointer_cast<const QSQuantityType>(objectType());
    if (BSErrorRef invalid = QSValidateStatisticsOptions(type, _options)) {
        *error = invalid;
        return std::nullopt;
    }
    // Without a calendar of its own, the query takes the current one anew at each computation.
    const BSCalendar calendar = _calendar.value_or(BSCalendar::currentCalendar());
    std::optional<QSStatisticsCollection> result;
    (void)backend->read(
        [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
            // A closed date range needs no look at the data first.
            const auto bounds = QSDateBoundsOfPredicate(predicate());
            std::optional<QSSampleExtent> extent;
            if (bounds.startDate && bounds.endDate) {
                extent = QSSampleExtent{*bounds.startDate, *bounds.endDate};
            } else {
                extent = QSExtentOfSamples(connection, type, predicate(), readError);
            }
            if (!extent) {
                // No extent and no error means that no samples match, which is a successful, empty
                // collection.
                if (*readError) {
                    return false;
                }
                result = QSStatisticsCollection();
                return true;
            }
            BSDate start = extent->startDate;
            BSDate end = extent->endDate;
            // Matters when the predicate bounds one side only: the extent then comes from the
            // samples and is narrowed to that bound. For a closed range nothing changes.
            if (bounds.startDate && *bounds.startDate > start) {
                start = *bounds.startDate;
            }
            if (bounds.endDate && *bounds.endDate < end) {
                end = *bounds.endDate;
            }
            // Narrowing can leave the end before the start; lifting it to the start still gives a
            // valid range of one interval.
            end = std::max(start, end);
            auto boundaries = QSIntervalBoundaries(calendar, _anchorDate, _intervalComponents, start, end, readError);
            if (!boundaries) {
                return false;
            }
            auto computed = QSComputeStatistics(connection, type, predicate(), _options, *boundaries, readError);
            if (!computed) {
                return false;
            }
            result = QSStatisticsCollection(std::move(*computed));
            return true;
        },
        error);
    // The error decides the outcome, so callers must pass a pointer to an error that is empty
    // beforehand.
    return *error ? std::nullopt : result;
}

void QSStatisticsCollectionQuery::_executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend)
{
    BSErrorRef error;
    auto result = _compute(backend, &error);
    if (error) {
        // A query whose first computation fails leaves the long-running queries before its handler
        // hears of the error.
        backend->removeLongRunningQuery(this);
    }
    // Stored before delivery as the base for the next comparison; after a failure it is empty, so
    // a later change is reported without one.
    _last = result;
    auto self = std::static_pointer_cast<QSStatisticsCollectionQuery>(shared_from_this());
    _deliver([&] {
        if (_initialResultsHandler) {
            _initialResultsHandler(self, result, error);
        }
    });
}

void QSStatisticsCollectionQuery::_backendDidChange(const std::shared_ptr<QSStoreBackend>& backend)
{
    // Checked first, because computing again is wasted work when nobody will receive the result.
    if (_isStopped() || !_statisticsUpdateHandler) {
        return;
    }
    BSErrorRef error;
    auto result = _compute(backend, &error);
    std::optional<QSStatistics> changed;
    // Intervals can be compared by position only if both results have the same number. Otherwise,
    // as when a new sample lengthens the range, the whole collection is delivered with no single
    // changed interval.
    if (!error && _last && result && _last->_allIntervals().size() == result->_allIntervals().size()) {
        // Tell only of real changes: other types' writes reach every running query.
        auto same = [](const QSStatistics& a, const QSStatistics& b) {
            // The count is compared as well, since a new sample of quantity 0 leaves the sum as it
            // was. The start date catches a range that moved but kept its length.
            return a.startDate() == b.startDate() && a._sampleCount() == b._sampleCount()
                && a.sumQuantity() == b.sumQuantity() && a.averageQuantity() == b.averageQuantity()
                && a.minimumQuantity() == b.minimumQuantity() && a.maximumQuantity() == b.maximumQuantity();
        };
        const auto& before = _last->_allIntervals();
        const auto& after = result->_allIntervals();
        size_t differing = 0;
        for (size_t i = 0; i < after.size(); ++i) {
            if (!same(before[i], after[i])) {
                ++differing;
                changed = after[i];
            }
        }
        if (differing == 0) {
            return;
        }
        // One differing interval is named to the handler; with several, the handler gets none and
        // has to look at the whole collection.
        if (differing != 1) {
            changed.reset();
        }
    }
    // After an error the last good result stays, so the next successful computation is compared
    // with that.
    if (!error) {
        _last = result;
    }
    auto self = std::static_pointer_cast<QSStatisticsCollectionQuery>(shared_from_this());
    _deliver([&] { _statisticsUpdateHandler(self, changed, result, error); });
}

void QSStatisticsCollectionQuery::_deliverError(const BSErrorRef& error)
{
    auto self = std::static_pointer_cast<QSStatisticsCollectionQuery>(shared_from_this());
    _deliver([&] {
        if (_initialResultsHandler) {
            // Only the initial handler hears of such an error, with no collection; the update
            // handler is not called.
            _initialResultsHandler(self, std::nullopt, error);
        }
    });
}
