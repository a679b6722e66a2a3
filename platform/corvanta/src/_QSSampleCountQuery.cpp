/*
 * Counts the samples of one type that match a predicate and passes the number to a results
 * handler. Normally SQLite counts the rows inside a single backend read. For documents with an
 * application set, the read fetches UUIDs instead and counts those whose authorization status
 * allows reading. Both the read's outcome and an error handed in from outside reach the handler
 * through _deliver, an error with a count of 0.
 */
#include "_QSSampleCountQuery.h"

#include "JMDatabaseConnection.h"
#include "JMStatement.h"
#include "QSPredicateSQL.h"
#include "QSStoreBackend.h"
#include "QSUUIDSupport.h"
#include "_QSAuthorizationChecks.h"

#include <stdexcept>

_QSSampleCountQuery::_QSSampleCountQuery(
    QSSampleTypeRef sampleType, QSPredicateRef predicate, ResultsHandler resultsHandler)
    : QSQuery(std::move(sampleType), std::move(predicate))
    , _resultsHandler(std::move(resultsHandler))
{
    // _executeWithBackend dereferences the type without a check, so a query without one is refused
    // here.
    if (!objectType()) {
        throw std::invalid_argument("_QSSampleCountQuery needs a sample type");
    }
}

void _QSSampleCountQuery::_executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend)
{
    const auto type = sampleType();
    // Per-object permissions exist for documents only; other types an app reads whole.
    const bool perObject = _application && type->kind() == QSObjectTypeKindDocument;
    int64_t count = 0;
    BSErrorRef error;
    const bool ok = backend->read(
        [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
            const QSSQLFragment fragment = QSCompilePredicate(predicate(), type);
            const std::string what = perObject ? "o.uuid" : "count(*)";
            auto statement = connection.prepare("SELECT " + what
                    + " FROM samples s JOIN objects o ON o.data_id = s.data_id WHERE s.data_type = ? AND ("
                    + fragment.sql + ");",
                readError);
            if (!statement) {
                return false;
            }
            statement->bindInt64(1, type->code());
            // The type code takes placeholder 1, so the predicate's bindings start at 2, in the
            // order its SQL follows in the statement.
            QSBindSQL(*statement, fragment.bindings, 2);
            // UUIDs are gathered first, so the authorization lookups on this connection start only
            // after the row loop has ended.
            std::vector<BSUUID> uuids;
            while (statement->step(readError)) {
                if (!perObject) {
                    count = statement->columnInt64(0);
                } else if (auto uuid = QSUUIDFromBytes(statement->columnBlob(0))) {
                    uuids.push_back(*uuid);
                }
            }
            // step() also returns false on failure, so only the error tells a broken read from the
            // end of the rows.
            if (*readError) {
                return false;
            }
            for (const auto& uuid : uuids) {
                const int64_t status = QSObjectAuthorizationStatus(connection, uuid, *_application, readError);
                if (*readError) {
                    return false;
                }
                count += QSAuthorizationStatusAllowsReading(status) ? 1 : 0;
            }
            return true;
        },
        &error);
    auto self = std::static_pointer_cast<_QSSampleCountQuery>(shared_from_this());
    _deliver([&] {
        if (_resultsHandler) {
            // A read that fails midway may leave a partial count, say 2 of 5 documents checked;
            // the handler then gets 0 and the error.
            _resultsHandler(self, ok ? count : 0, ok ? nullptr : error);
        }
    });
}

void _QSSampleCountQuery::_deliverError(const BSErrorRef& error)
{
    auto self = std::static_pointer_cast<_QSSampleCountQuery>(shared_from_this());
    _deliver([&] {
        if (_resultsHandler) {
            _resultsHandler(self, 0, error);
        }
    });
}
