#pragma once

#include "BSDateInterval.h"
#include "QSQuery.h"
#include "QSStatistics.h"

#include <functional>
#include <optional>

// The statistics of the samples of one quantity type that match a predicate, over the date
// interval when one is set (a sample reaching beyond it counts in proportion for cumulative
// types), else over the matching samples' whole span.
class QSStatisticsQuery final : public QSQuery {
public:
    using CompletionHandler = std::function<void(const std::shared_ptr<QSStatisticsQuery>& query,
        const std::optional<QSStatistics>& result, const BSErrorRef& error)>;

    QSStatisticsQuery(QSQuantityTypeRef quantityType, QSPredicateRef quantitySamplePredicate, uint64_t options,
        CompletionHandler completionHandler);

    [[nodiscard]] uint64_t options() const { return _options; }
    [[nodiscard]] const std::optional<BSDateInterval>& dateInterval() const { return _dateInterval; }
    // Before the query runs.
    void setDateInterval(const std::optional<BSDateInterval>& interval) { _dateInterval = interval; }

    [[nodiscard]] const char* _queryKindName() const override { return "QSStatisticsQuery"; }
    void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) override;
    void _deliverError(const BSErrorRef& error) override;

private:
    uint64_t _options;
    std::optional<BSDateInterval> _dateInterval;
    CompletionHandler _completionHandler;
};
