#pragma once

#include "QSCorrelation.h"
#include "QSQuery.h"

#include <functional>
#include <unordered_map>
#include <vector>

// Correlations of a type matching a predicate whose members of each type in `samplePredicates`
// match that type's predicate (at least one member of the type, every member of the type).
class QSCorrelationQuery final : public QSQuery {
public:
    using Completion = std::function<void(const std::shared_ptr<QSCorrelationQuery>& query,
        const std::vector<std::shared_ptr<QSCorrelation>>& correlations, const BSErrorRef& error)>;
    using SamplePredicates = std::unordered_map<QSSampleTypeRef, QSPredicateRef>;

    QSCorrelationQuery(QSCorrelationTypeRef correlationType, QSPredicateRef predicate,
        SamplePredicates samplePredicates, Completion completion);

    [[nodiscard]] QSCorrelationTypeRef correlationType() const
    {
        return std::static_pointer_cast<const QSCorrelationType>(objectType());
    }
    [[nodiscard]] const SamplePredicates& samplePredicates() const { return _samplePredicates; }

    [[nodiscard]] const char* _queryKindName() const override { return "QSCorrelationQuery"; }
    void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) override;
    void _deliverError(const BSErrorRef& error) override;

private:
    SamplePredicates _samplePredicates;
    Completion _completion;
};
