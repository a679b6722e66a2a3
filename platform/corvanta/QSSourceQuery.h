#pragma once

#include "QSQuery.h"
#include "QSSource.h"

#include <functional>
#include <vector>

// The sources that wrote samples of a type matching a predicate; without a type, every source
// the store knows.
class QSSourceQuery final : public QSQuery {
public:
    using CompletionHandler = std::function<void(
        const std::shared_ptr<QSSourceQuery>& query, const std::vector<QSSource>& sources, const BSErrorRef& error)>;

    QSSourceQuery(QSSampleTypeRef sampleType, QSPredicateRef samplePredicate, CompletionHandler completionHandler);

    [[nodiscard]] const char* _queryKindName() const override { return "QSSourceQuery"; }
    void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) override;
    void _deliverError(const BSErrorRef& error) override;

private:
    CompletionHandler _completionHandler;
};
