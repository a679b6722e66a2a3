/*
 * Finds which sample types have at least one sample matching a predicate and passes the list to a
 * results handler. A predicate on sources alone takes a path that seeks from type to type and
 * probes each one; other predicates run one DISTINCT query over the joined tables. Both paths fill
 * the same vector in ascending order of type code and skip codes that have no known sample type.
 */
#include "_QSSampleTypeQuery.h"

#include "JMDatabaseConnection.h"
#include "QSPredicate.h"
#include "QSStoreBackend.h"

namespace {

// The types some sources stored, without reading every sample: each type the store holds
// (found by seeking the type index) is asked for one sample of the sources. Quantity types
// answer from their hourly summaries, which carry the source; the others from their own rows.
// A decade of another source's minute readings is then never read row by row.
[[nodiscard]] bool _QSSourcesSampleTypes(JMDatabaseConnection& connection, const QSSQLFragment& fragment,
    std::vector<QSSampleTypeRef>& types, BSErrorRef* error)
{
    auto next = connection.cachedStatement(
        "SELECT data_type FROM samples WHERE data_type > ? ORDER BY data_type LIMIT 1;", error);
    // The summaries take the alias o, which objects has in the statement below, so the same
    // predicate SQL fits both.
    auto summarised = next ? connection.cachedStatement("SELECT 1 FROM sample_summaries o WHERE (" + fragment.sql
                              + ") AND o.data_type = ? AND o.span = 3600 LIMIT 1;",
                          error)
                           : nullptr;
    auto stored = summarised
        ? connection.cachedStatement("SELECT 1 FROM samples s JOIN objects o ON o.data_id = s.data_id WHERE ("
                + fragment.sql + ") AND s.data_type = ? LIMIT 1;",
            error)
        : nullptr;
    // Each preparation runs only if the one before succeeded, so this one test covers all three
    // statements.
    if (!stored) {
        return false;
    }
    // Starting at the lowest integer makes the first seek return the smallest code. With codes 5
    // and 9 stored, the seeks give 5, then 9, then nothing, which ends the loop.
    int64_t after = INT64_MIN;
    BSErrorRef stepError;
    while (true) {
        next->bindInt64(1, after);
        const bool found = next->step(&stepError);
        const int64_t code = found ? next->columnInt64(0) : 0;
        // The code is copied out before the reset, and the reset must come before the next bind.
        next->reset();
        if (!found) {
            break;
        }
        // Moves on before the type is looked up; otherwise an unknown code would be found again on
        // every pass and the loop would not end.
        after = code;
        auto type = QSSampleType::sampleTypeWithCode(code);
        if (!type) {
            continue;
        }
        auto& ask = std::dynamic_pointer_cast<const QSQuantityType>(type) ? summarised : stored;
        // QSBindSQL returns the index after the last one it bound, which is the data_type
        // placeholder: 3 after two predicate bindings.
        ask->bindInt64(QSBindSQL(*ask, fragment.bindings), code);
        const bool has = ask->step(&stepError);
        ask->reset();
        if (stepError) {
            break;
        }
        if (has) {
            types.push_back(std::move(type));
        }
    }
    // The loop ends both when no type is left and when a step fails; only stepError tells them
    // apart.
    if (stepError) {
        *error = stepError;
        return false;
    }
    return true;
}

} // namespace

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
            // No single type applies here, so the predicate is compiled without one.
            const QSSQLFragment fragment = QSCompilePredicate(predicate(), nullptr);
            if (predicate() && predicate()->kind() == QSPredicate::KindSources) {
                return _QSSourcesSampleTypes(connection, fragment, types, readError);
            }
            auto statement = connection.prepare(
                "SELECT DISTINCT s.data_type FROM samples s JOIN objects o ON o.data_id = s.data_id WHERE ("
                    + fragment.sql + ") ORDER BY s.data_type;",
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
            // Types collected before a failure are dropped, so the handler never gets a partial
            // list with an error.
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
