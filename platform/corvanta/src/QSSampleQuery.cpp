/*
 * Fetches the samples of one type that match a predicate, in a requested order and up to a limit,
 * and passes them to a results handler. The constructor refuses a missing type or an unknown sort
 * key, so the later steps can count on both. Execution compiles predicate and order to SQL, loads
 * the samples inside a backend read, and then delivers either samples or an error; _deliverError
 * reaches the same handler without reading.
 */
#include "QSSampleQuery.h"

#include "QSStoreBackend.h"

#include <stdexcept>

std::string QSOrderBySQL(const std::vector<QSSortDescriptor>& sortDescriptors)
{
    std::string text;
    bool hasDataID = false;
    bool lastAscending = true;
    for (const auto& descriptor : sortDescriptors) {
        const char* column = nullptr;
        if (descriptor.key == QSSampleSortIdentifierStartDate) {
            column = "s.start_date";
        } else if (descriptor.key == QSSampleSortIdentifierEndDate) {
            column = "s.end_date";
        } else if (descriptor.key == QSObjectSortIdentifierDataID) {
            column = "s.data_id";
            hasDataID = true;
        } else {
            throw std::invalid_argument("unsupported sort key \"" + descriptor.key + "\"");
        }
        if (!text.empty()) {
            text += ", ";
        }
        text += std::string(column) + (descriptor.ascending ? " ASC" : " DESC");
        lastAscending = descriptor.ascending;
    }
    if (!hasDataID) {
        // A stable order for equal keys, in the direction of the last key.
        text += std::string(text.empty() ? "" : ", ") + "s.data_id" + (lastAscending ? " ASC" : " DESC");
    }
    return text;
}

QSSampleQuery::QSSampleQuery(QSSampleTypeRef sampleType, QSPredicateRef predicate, uint64_t limit,
    std::vector<QSSortDescriptor> sortDescriptors, ResultsHandler resultsHandler)
    : QSQuery(std::move(sampleType), std::move(predicate))
    , _limit(limit)
    , _sortDescriptors(std::move(sortDescriptors))
    , _resultsHandler(std::move(resultsHandler))
{
    if (!objectType()) {
        throw std::invalid_argument("QSSampleQuery needs a sample type");
    }
    (void)QSOrderBySQL(_sortDescriptors); // refuse unknown keys at construction, where the caller is
}

void QSSampleQuery::_executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend)
{
    std::vector<QSSampleRef> results;
    BSErrorRef error;
    const auto type = sampleType();
    (void)backend->read(
        [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
            QSStoreBackend::SampleSelection selection;
            const QSSQLFragment fragment = QSCompilePredicate(predicate(), type);
            // The parentheses keep an OR inside the predicate from reaching past the type
            // condition.
            selection.where = "s.data_type = ? AND (" + fragment.sql + ")";
            // Bindings go in the order of the placeholders: the type's code first, then the values
            // of the predicate.
            selection.bindings.emplace_back(type->code());
            selection.bindings.insert(selection.bindings.end(), fragment.bindings.begin(), fragment.bindings.end());
            selection.orderBy = QSOrderBySQL(_sortDescriptors);
            selection.limit = static_cast<int64_t>(_limit);
            auto loaded = backend->loadSamples(connection, selection, readError);
            if (!loaded) {
                return false;
            }
            results = std::move(*loaded);
            return true;
        },
        &error);
    // The handler receives the query as a shared pointer, so the query must itself be owned by
    // one; otherwise shared_from_this throws.
    auto self = std::static_pointer_cast<QSSampleQuery>(shared_from_this());
    _deliver([&] {
        if (_resultsHandler) {
            // The result of the read is discarded above, so the error alone decides whether the
            // handler gets the samples or an empty list.
            _resultsHandler(self, error ? std::vector<QSSampleRef>{} : results, error);
        }
    });
}

void QSSampleQuery::_deliverError(const BSErrorRef& error)
{
    auto self = std::static_pointer_cast<QSSampleQuery>(shared_from_this());
    _deliver([&] {
        if (_resultsHandler) {
            _resultsHandler(self, {}, error);
        }
    });
}
