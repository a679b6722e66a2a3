#pragma once

#include "QSCDADocumentSample.h"
#include "QSQuery.h"
#include "QSSortDescriptor.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The documents of a document type that match a predicate, handed out in batches so that a
// long list never sits in memory at once. The handler runs once per batch; the last call has
// `done` set and no further documents. Without document data only the fields come back.
class QSDocumentQuery final : public QSQuery {
public:
    using ResultsHandler = std::function<void(const std::shared_ptr<QSDocumentQuery>& query,
        const std::vector<std::shared_ptr<QSCDADocumentSample>>& documents, bool done, const BSErrorRef& error)>;
    static constexpr size_t batchSize = 50;

    QSDocumentQuery(QSSampleTypeRef documentType, QSPredicateRef predicate, uint64_t limit,
        std::vector<QSSortDescriptor> sortDescriptors, bool includeDocumentData, ResultsHandler resultsHandler);

    [[nodiscard]] bool includeDocumentData() const { return _includeDocumentData; }
    // Set by an app-scoped store: only the documents the user let this app read come back.
    void _setApplicationBundleIdentifier(std::optional<std::string> bundleIdentifier)
    {
        _application = std::move(bundleIdentifier);
    }

    [[nodiscard]] const char* _queryKindName() const override { return "QSDocumentQuery"; }
    void _executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) override;
    void _deliverError(const BSErrorRef& error) override;

private:
    uint64_t _limit;
    std::vector<QSSortDescriptor> _sortDescriptors;
    bool _includeDocumentData;
    ResultsHandler _resultsHandler;
    std::optional<std::string> _application;
};
