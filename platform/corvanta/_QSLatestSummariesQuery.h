#pragma once

#include "BSCalendar.h"
#include "QSQuantity.h"
#include "QSQuery.h"
#include "_QSQueryUtilities.h"

#include <functional>
#include <optional>
#include <variant>
#include <vector>

// The latest value of one data type on one day: for a cumulative quantity type the day's sum,
// for a discrete one the last sample's quantity, for a category type the last sample's value,
// for sleep the night that ends that day. Made by the latest-summaries query, or by a screen
// (then `latestSampleDate` may be the distant past: the type has no samples).
class _QSSummary final {
public:
    using Value = std::variant<std::monostate, QSQuantity, double, _QSSleepQueryResult>;

    explicit _QSSummary(int64_t typeCode)
        : _typeCode(typeCode)
    {
    }
    _QSSummary(int64_t typeCode, Value value, BSDate sampleDate, const BSCalendar& calendar);

    [[nodiscard]] int64_t typeCode() const { return _typeCode; }
    [[nodiscard]] const Value& value() const { return _value; }
    [[nodiscard]] BSDate latestSampleDate() const { return _latestSampleDate; }
    void setLatestSampleDate(BSDate date) { _latestSampleDate = date; }
    // The midnights starting the day, week, month and year of the latest sample date.
    void setSummaryDatesUsingCalendar(const BSCalendar& calendar);
    [[nodiscard]] BSDate startOfDayMidnight() const { return _startOfDay; }
    [[nodiscard]] BSDate startOfWeekMidnight() const { return _startOfWeek; }
    [[nodiscard]] BSDate startOfMonthMidnight() const { return _startOfMonth; }
    [[nodiscard]] BSDate startOfYearMidnight() const { return _startOfYear; }

private:
    int64_t _typeCode;
    Value _value;
    BSDate _latestSampleDate = BSDate::distantPast();
    BSDate _startOfDay;
    BSDate _startOfWeek;
    BSDate _startOfMonth;
    BSDate _startOfYear;
};

// The latest summaries of one day (midnight to midnight of `calendar`; sleep: the noon-based
// day): one per data type with data that day, ascending type code. With an update handler it
// keeps running and answers again after each change of the store.
class _QSLatestSummariesQuery final : public QSQuery {
public:
    using ResultsHandler = std::function<void(const std::shared_ptr<_QSLatestSummariesQuery>& query,
        const std::optional<std::vector<_QSSummary>>& summaries, const BSErrorRef& error)>;

    _QSLatestSummariesQuery(BSDate date, BSCalendar calendar, ResultsHandler resultsHandler);
    void setUpdateHandler(ResultsHandler handler) { _updateHandler = std::move(handler); }

    [[nodiscard]] const char* _queryKindName() const override { return "_QSLatestSummariesQuery"; }
    void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) override;
    void _deliverError(const BSErrorRef& error) override;
    [[nodiscard]] bool _isLongRunning() const override { return static_cast<bool>(_updateHandler); }
    void _backendDidChange(const std::shared_ptr<QSStoreBackend>& backend) override;

private:
    [[nodiscard]] std::optional<std::vector<_QSSummary>> _summaries(
        const std::shared_ptr<QSStoreBackend>& backend, BSErrorRef* error);

    BSDate _date;
    BSCalendar _calendar;
    ResultsHandler _resultsHandler;
    ResultsHandler _updateHandler;
    int64_t _lastAnchor = -1; // query queue only
};
