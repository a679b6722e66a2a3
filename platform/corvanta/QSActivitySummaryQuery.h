#pragma once

#include "QSActivitySummary.h"
#include "QSQuery.h"

#include <functional>
#include <optional>
#include <vector>

// The activity summaries of a span of days, ascending, from "activity_caches". The rows are
// brought up to date from the active-energy, exercise and stand-hour samples whenever the store
// changed since they were computed (sums follow the statistics rules, overlaps counted once);
// days without any activity have no summary. Goals carry over from the last day that had one
// (the first day's goals: 400 kcal, 30 minutes, 12 hours).
class QSActivitySummaryQuery final : public QSQuery {
public:
    using ResultsHandler = std::function<void(const std::shared_ptr<QSActivitySummaryQuery>& query,
        const std::optional<std::vector<QSActivitySummary>>& summaries, const BSErrorRef& error)>;

    // `predicate` from QSQuery::predicateForActivitySummariesBetweenStartDateComponents (null: every day with data).
    QSActivitySummaryQuery(QSPredicateRef predicate, ResultsHandler resultsHandler);

    // While set, the query keeps running and hands over the summaries again after each change.
    void setUpdateHandler(ResultsHandler handler) { _updateHandler = std::move(handler); }
    void _setCalendar(const BSCalendar& calendar) { _calendar = calendar; }

    [[nodiscard]] const char* _queryKindName() const override { return "QSActivitySummaryQuery"; }
    void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) override;
    void _deliverError(const BSErrorRef& error) override;
    [[nodiscard]] bool _isLongRunning() const override { return static_cast<bool>(_updateHandler); }
    void _backendDidChange(const std::shared_ptr<QSStoreBackend>& backend) override;

private:
    [[nodiscard]] std::optional<std::vector<QSActivitySummary>> _summaries(
        const std::shared_ptr<QSStoreBackend>& backend, BSErrorRef* error);

    ResultsHandler _resultsHandler;
    ResultsHandler _updateHandler;
    std::optional<BSCalendar> _calendar;
    std::optional<std::vector<QSActivitySummary>> _last; // query queue only
};

// The day span of an activity-summary predicate (cache indexes, inclusive); nullopt for none.
[[nodiscard]] std::optional<std::pair<int64_t, int64_t>> QSActivitySummaryIndexRangeOfPredicate(
    const QSPredicateRef& predicate);
