#pragma once

#include "QSQuery.h"
#include "QSSample.h"
#include "QSSortDescriptor.h"

#include <functional>
#include <vector>

// The samples of one type that match a predicate, sorted, at most `limit` of them (0: all).
// Without sort descriptors the order is the data ID's (the order of saving).
class QSSampleQuery final : public QSQuery {
public:
    using ResultsHandler = std::function<void(
        const std::shared_ptr<QSSampleQuery>& query, const std::vector<QSSampleRef>& results, const BSErrorRef& error)>;

    QSSampleQuery(QSSampleTypeRef sampleType, QSPredicateRef predicate, uint64_t limit,
        std::vector<QSSortDescriptor> sortDescriptors, ResultsHandler resultsHandler);

    [[nodiscard]] uint64_t limit() const { return _limit; }
    [[nodiscard]] const std::vector<QSSortDescriptor>& sortDescriptors() const { return _sortDescriptors; }

    [[nodiscard]] const char* _queryKindName() const override { return "QSSampleQuery"; }
    void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) override;
    void _deliverError(const BSErrorRef& error) override;

private:
    uint64_t _limit;
    std::vector<QSSortDescriptor> _sortDescriptors;
    ResultsHandler _resultsHandler;
};

// The ORDER BY text of sort descriptors (unknown keys are refused); data ID last as tie-breaker.
[[nodiscard]] std::string QSOrderBySQL(const std::vector<QSSortDescriptor>& sortDescriptors);
