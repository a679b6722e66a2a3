/*
 * Finds stored correlations of one type and keeps those whose members satisfy a predicate per
 * member type. The database narrows the candidates with the query's own predicate; the member
 * predicates are then evaluated in memory on the loaded objects. The completion gets either the
 * matches or an empty list with the error.
 */
#include "QSCorrelationQuery.h"

#include "QSStoreBackend.h"

#include <algorithm>
#include <stdexcept>

QSCorrelationQuery::QSCorrelationQuery(QSCorrelationTypeRef correlationType, QSPredicateRef predicate,
    SamplePredicates samplePredicates, Completion completion)
    : QSQuery(std::move(correlationType), std::move(predicate))
    , _samplePredicates(std::move(samplePredicates))
    , _completion(std::move(completion))
{
    // The argument has been moved into the base class by now, so the check must go through
    // objectType().
    if (!objectType()) {
        throw std::invalid_argument("QSCorrelationQuery needs a correlation type");
    }
}

void QSCorrelationQuery::_executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend)
{
    std::vector<std::shared_ptr<QSCorrelation>> correlations;
    BSErrorRef error;
    const auto type = sampleType();
    const bool ok = backend->read(
        [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
            QSStoreBackend::SampleSelection selection;
            const QSSQLFragment fragment = QSCompilePredicate(predicate(), type);
            // The parentheses keep an OR inside the predicate from escaping the type condition.
            // The type's placeholder comes first, so its code must also be the first binding.
            selection.where = "s.data_type = ? AND (" + fragment.sql + ")";
            selection.bindings.emplace_back(type->code());
            selection.bindings.insert(selection.bindings.end(), fragment.bindings.begin(), fragment.bindings.end());
            selection.orderBy = "s.start_date, s.data_id";
            auto loaded = backend->loadSamples(connection, selection, readError);
            if (!loaded) {
                return false;
            }
            for (const auto& sample : *loaded) {
                auto correlation = std::dynamic_pointer_cast<QSCorrelation>(sample);
                if (!correlation) {
                    continue;
                }
                // With no member predicates at all, every loaded correlation matches.
                const bool matches = std::all_of(
                    _samplePredicates.begin(), _samplePredicates.end(), [&](const auto& entry) {
                        const auto members = correlation->objectsForType(entry.first);
                        // The emptiness test is needed because all_of is true for an empty range:
                        // a correlation lacking a requested type must not match. A null predicate
                        // asks only that such a member exists.
                        return !members.empty() && std::all_of(members.begin(), members.end(), [&](const auto& member) {
                            return !entry.second || entry.second->evaluateWithObject(*member);
                        });
                    });
                if (matches) {
                    correlations.push_back(std::move(correlation));
                }
            }
            return true;
        },
        &error);
    auto self = std::static_pointer_cast<QSCorrelationQuery>(shared_from_this());
    _deliver([&] {
        if (_completion) {
            _completion(self, ok ? correlations : std::vector<std::shared_ptr<QSCorrelation>>{}, ok ? nullptr : error);
        }
    });
}

void QSCorrelationQuery::_deliverError(const BSErrorRef& error)
{
    auto self = std::static_pointer_cast<QSCorrelationQuery>(shared_from_this());
    _deliver([&] {
        if (_completion) {
            _completion(self, {}, error);
        }
    });
}
