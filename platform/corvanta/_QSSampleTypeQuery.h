#pragma once

#include "QSQuery.h"

#include <functional>
#include <vector>

// The sample types that have samples matching a predicate (of a source, of a workout, ...),
// ascending code.
class _QSSampleTypeQuery final : public QSQuery {
public:
    using ResultsHandler = std::function<void(const std::shared_ptr<_QSSampleTypeQuery>& query,
        const std::vector<QSSampleTypeRef>& sampleTypes, const BSErrorRef& error)>;

    _QSSampleTypeQuery(QSPredicateRef predicate, ResultsHandler resultsHandler);

    [[nodiscard]] const char* _queryKindName() const override { return "_QSSampleTypeQuery"; }
    void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) override;
    void _deliverError(const BSErrorRef& error) override;

private:
    ResultsHandler _resultsHandler;
};
