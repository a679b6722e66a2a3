#pragma once

#include "BSCalendar.h"
#include "BSDateComponents.h"
#include "QSQuery.h"
#include "QSStatistics.h"

#include <functional>
#include <optional>
#include <vector>

// The statistics of consecutive intervals: the intervals of one calendar step (the interval
// components) aligned to the anchor date, covering the matching samples.
class QSStatisticsCollection final {
public:
    QSStatisticsCollection() = default;
    explicit QSStatisticsCollection(std::vector<QSStatistics> intervals)
        : _intervals(std::move(intervals))
    {
    }

    // The intervals that hold data, in date order.
    [[nodiscard]] std::vector<QSStatistics> statistics() const;
    // The interval holding `date` (with or without data); nullopt outside the collection.
    [[nodiscard]] std::optional<QSStatistics> statisticsForDate(const BSDate& date) const;
    // Every interval from the one holding `startDate` to the one holding `endDate`, empty ones
    // included; `block` may set `stop`.
    void enumerateStatisticsFromDate(const BSDate& startDate, const BSDate& endDate,
        const std::function<void(const QSStatistics& statistics, bool& stop)>& block) const;
    [[nodiscard]] const std::vector<QSStatistics>& _allIntervals() const { return _intervals; }

private:
    std::vector<QSStatistics> _intervals;
};

class QSStatisticsCollectionQuery final : public QSQuery {
public:
    using InitialResultsHandler = std::function<void(const std::shared_ptr<QSStatisticsCollectionQuery>& query,
        const std::optional<QSStatisticsCollection>& result, const BSErrorRef& error)>;
    // After each change of the store while the query runs: the whole collection again (the
    // changed interval's statistics when exactly one changed).
    using StatisticsUpdateHandler = std::function<void(const std::shared_ptr<QSStatisticsCollectionQuery>& query,
        const std::optional<QSStatistics>& statistics, const std::optional<QSStatisticsCollection>& collection,
        const BSErrorRef& error)>;

    // Throws std::invalid_argument for a type that is not a quantity type or interval components
    // that are empty or not positive.
    QSStatisticsCollectionQuery(QSQuantityTypeRef quantityType, QSPredicateRef quantitySamplePredicate,
        uint64_t options, BSDate anchorDate, BSDateComponents intervalComponents);

    [[nodiscard]] uint64_t options() const { return _options; }
    [[nodiscard]] BSDate anchorDate() const { return _anchorDate; }
    [[nodiscard]] const BSDateComponents& intervalComponents() const { return _intervalComponents; }
    // Set before the query runs.
    void setInitialResultsHandler(InitialResultsHandler handler) { _initialResultsHandler = std::move(handler); }
    void setStatisticsUpdateHandler(StatisticsUpdateHandler handler) { _statisticsUpdateHandler = std::move(handler); }
    // The calendar the intervals step in (the current calendar unless set; tests set one).
    void _setCalendar(const BSCalendar& calendar) { _calendar = calendar; }

    [[nodiscard]] const char* _queryKindName() const override { return "QSStatisticsCollectionQuery"; }
    void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) override;
    void _deliverError(const BSErrorRef& error) override;
    [[nodiscard]] bool _isLongRunning() const override { return static_cast<bool>(_statisticsUpdateHandler); }
    void _backendDidChange(const std::shared_ptr<QSStoreBackend>& backend) override;

private:
    [[nodiscard]] std::optional<QSStatisticsCollection> _compute(
        const std::shared_ptr<QSStoreBackend>& backend, BSErrorRef* error);

    uint64_t _options;
    BSDate _anchorDate;
    BSDateComponents _intervalComponents;
    std::optional<BSCalendar> _calendar;
    InitialResultsHandler _initialResultsHandler;
    StatisticsUpdateHandler _statisticsUpdateHandler;
    std::optional<QSStatisticsCollection> _last; // query queue only
};

// The interval edges of calendar steps `components` aligned to `anchor` that cover [start, end]:
// the first edge at or before `start`, the last at or after `end` (at least one interval).
// nullopt with an error for components that do not step forward or too many intervals.
[[nodiscard]] std::optional<std::vector<BSDate>> QSIntervalBoundaries(const BSCalendar& calendar, const BSDate& anchor,
    const BSDateComponents& components, const BSDate& start, const BSDate& end, BSErrorRef* error);

// `anchor` plus `k` times the calendar steps `components` (added at once, so month ends and
// daylight-saving changes never accumulate).
[[nodiscard]] std::optional<BSDate> QSDateByAddingIntervalSteps(
    const BSCalendar& calendar, const BSDate& anchor, const BSDateComponents& components, int64_t k);
