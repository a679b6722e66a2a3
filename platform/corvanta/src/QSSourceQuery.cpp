/*
 * Finds the distinct sources of the samples that fit an optional type and predicate, and delivers
 * them to a completion handler. With neither given it takes the store's whole source list, for a
 * quantity type alone it reads the summaries, and otherwise it searches the sample rows. The last
 * two yield IDs, which are turned into sources within the same read.
 */
#include "QSSourceQuery.h"

#include "JMDatabaseConnection.h"
#include "QSSampleSummaries.h"
#include "QSStoreBackend.h"

QSSourceQuery::QSSourceQuery(
    QSSampleTypeRef sampleType, QSPredicateRef samplePredicate, CompletionHandler completionHandler)
    : QSQuery(std::move(sampleType), std::move(samplePredicate))
    , _completionHandler(std::move(completionHandler))
{
}

void QSSourceQuery::_executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend)
{
    std::vector<QSSource> sources;
    BSErrorRef error;
    const auto type = sampleType();
    const bool ok = backend->read(
        [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
            if (!type && !predicate()) {
                auto all = backend->allSources(connection, readError);
                if (all) {
                    sources = std::move(*all);
                }
                // An empty list counts as success; only a missing one is a failure.
                return all.has_value();
            }
            std::optional<std::vector<int64_t>> ids;
            if (type && !predicate() && std::dynamic_pointer_cast<const QSQuantityType>(type)) {
                // Without a predicate, a quantity type's sources are those of its hourly summaries.
                ids = QSSummarisedSourceIDs(connection, type->code(), readError);
            } else {
                // A type that is not a quantity type gets here without a predicate too, so the
                // compiled fragment must be a valid condition even then.
                const QSSQLFragment fragment = QSCompilePredicate(predicate(), type);
                std::string sql = "SELECT DISTINCT o.source_id FROM samples s JOIN objects o ON o.data_id = s.data_id "
                                  "WHERE o.source_id IS NOT NULL AND ("
                    + fragment.sql + ")";
                if (type) {
                    // This placeholder stands after those of the fragment, so the type's code is
                    // bound last, at the index QSBindSQL returns.
                    sql += " AND s.data_type = ?";
                }
                auto statement = connection.prepare(sql + " ORDER BY o.source_id;", readError);
                if (!statement) {
                    return false;
                }
                const int next = QSBindSQL(*statement, fragment.bindings);
                if (type) {
                    statement->bindInt64(next, type->code());
                }
                ids = statement->collectInt64Column(0, readError);
            }
            if (!ids) {
                return false;
            }
            for (int64_t id : *ids) {
                // An ID for which the backend returns no source is left out without failing the
                // query.
                if (auto source = backend->sourceWithID(connection, id)) {
                    sources.push_back(*source);
                }
            }
            return true;
        },
        &error);
    auto self = std::static_pointer_cast<QSSourceQuery>(shared_from_this());
    _deliver([&] {
        if (_completionHandler) {
            // Sources may have been gathered before a read failed, so the handler gets an empty
            // list unless the whole read succeeded.
            _completionHandler(self, ok ? sources : std::vector<QSSource>{}, ok ? nullptr : error);
        }
    });
}

void QSSourceQuery::_deliverError(const BSErrorRef& error)
{
    auto self = std::static_pointer_cast<QSSourceQuery>(shared_from_this());
    _deliver([&] {
        if (_completionHandler) {
            _completionHandler(self, {}, error);
        }
    });
}
