#pragma once

#include "QSQuery.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// How many samples of one type match a predicate, counted by the database: no sample is read.
// In an app-scoped store documents count only when the user let that app read them.
class _QSSampleCountQuery final : public QSQuery {
public:
    using ResultsHandler = std::function<void(
        const std::shared_ptr<_QSSampleCountQuery>& query, int64_t count, const BSErrorRef& error)>;

    _QSSampleCountQuery(QSSampleTypeRef sampleType, QSPredicateRef predicate, ResultsHandler resultsHandler);

    // Set by an app-scoped store.
    void _setApplicationBundleIdentifier(std::optional<std::string> bundleIdentifier)
    {
        _application = std::move(bundleIdentifier);
    }

    [[nodiscard]] const char* _queryKindName() const override { return "_QSSampleCountQuery"; }
    void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) override;
    void _deliverError(const BSErrorRef& error) override;

private:
    ResultsHandler _resultsHandler;
    std::optional<std::string> _application;
};
