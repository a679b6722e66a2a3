#include "QSSourceQuery.h"

#include "JMDatabaseConnection.h"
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
                return all.has_value();
            }
            const QSSQLFragment fragment = QSCompilePredicate(predicate(), type);
            std::string sql = "SELECT DISTINCT o.source_id FROM samples s JOIN objects o ON o.data_id = s.data_id "
                              "WHERE o.source_id IS NOT NULL AND ("
                + fragment.sql + ")";
            if (type) {
                sql += " AND s.data_type = ?";
            }
            // Without a predicate, a quantity type's sources are those of its hourly summaries
            // (0 stands for no source): a few rows an hour instead of every sample of the type.
            if (type && !predicate() && std::dynamic_pointer_cast<const QSQuantityType>(type)) {
                sql = "SELECT DISTINCT o.source_id FROM sample_summaries o WHERE o.source_id != 0 AND (" + fragment.sql
                    + ") AND o.data_type = ? AND o.span = 3600";
            }
            auto statement = connection.prepare(sql + " ORDER BY o.source_id;", readError);
            if (!statement) {
                return false;
            }
            const int next = QSBindSQL(*statement, fragment.bindings);
            if (type) {
                statement->bindInt64(next, type->code());
            }
            auto ids = statement->collectInt64Column(0, readError);
            if (!ids) {
                return false;
            }
            for (int64_t id : *ids) {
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
