#include "_QSSampleTypeQuery.h"

#include "JMDatabaseConnection.h"
#include "QSStoreBackend.h"

_QSSampleTypeQuery::_QSSampleTypeQuery(QSPredicateRef predicate, ResultsHandler resultsHandler)
    : QSQuery(nullptr, std::move(predicate))
    , _resultsHandler(std::move(resultsHandler))
{
}

void _QSSampleTypeQuery::_executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend)
{
    std::vector<QSSampleTypeRef> types;
    BSErrorRef error;
    const bool ok = backend->read(
        [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
            const QSSQLFragment fragment = QSCompilePredicate(predicate(), nullptr);
            auto statement = connection.prepare(
                "SELECT DISTINCT s.data_type FROM samples s JOIN objects o ON o.data_id = s.data_id WHERE (" + fragment.sql
                    + ") ORDER BY s.data_type;",
                readError);
            if (!statement) {
                return false;
            }
            QSBindSQL(*statement, fragment.bindings);
            BSErrorRef stepError;
            while (statement->step(&stepError)) {
                if (auto type = QSSampleType::sampleTypeWithCode(statement->columnInt64(0))) {
                    types.push_back(std::move(type));
                }
            }
            if (stepError) {
                *readError = stepError;
                return false;
            }
            return true;
        },
        &error);
    auto self = std::static_pointer_cast<_QSSampleTypeQuery>(shared_from_this());
    _deliver([&] {
        if (_resultsHandler) {
            _resultsHandler(self, ok ? types : std::vector<QSSampleTypeRef>{}, ok ? nullptr : error);
        }
    });
}

void _QSSampleTypeQuery::_deliverError(const BSErrorRef& error)
{
    auto self = std::static_pointer_cast<_QSSampleTypeQuery>(shared_from_this());
    _deliver([&] {
        if (_resultsHandler) {
            _resultsHandler(self, {}, error);
        }
    });
}
