/*
 * Reports, for each sample type that has data, the interval from the earliest start date to the
 * latest end date in the samples table. The first pass through _executeWithBackend delivers
 * whatever it finds, while a backend change recomputes the ranges and delivers only if they differ
 * from the last result. _last and _failed carry the state between passes: the first result opens
 * the way for updates, and an error closes it. Results and errors reach the same handler through
 * _deliver.
 */
#include "_QSDateRangeQuery.h"

#include "JMDatabaseConnection.h"
#include "QSQueryTesting.h"
#include "QSStoreBackend.h"

_QSDateRangeQuery::_QSDateRangeQuery(Handler handler)
    : QSQuery(nullptr, nullptr)
    , _handler(std::move(handler))
{
}

void _QSDateRangeQuery::_executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend) { _report(backend, true); }

void _QSDateRangeQuery::_backendDidChange(const std::shared_ptr<QSStoreBackend>& backend)
{
    if (_failed || !_last) {
        return; // not started yet (its first pass reads the change anyway) or over
    }
    // An injected failure takes the same path as a real read error, so it also sets _failed and
    // ends the updates.
    if (BSErrorRef injected = _QSTestingConsumeQueryFailure(_queryKindName(), QSQueryFailurePhaseUpdates)) {
        _deliverError(injected);
        return;
    }
    _report(backend, false);
}

void _QSDateRangeQuery::_report(const std::shared_ptr<QSStoreBackend>& backend, bool always)
{
    DateRanges ranges;
    BSErrorRef error;
    const bool ok = backend->read(
        [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
            // Two index look-ups per type instead of one pass over every sample.
            auto statement = connection.prepare("SELECT (SELECT min(start_date) FROM samples WHERE data_type = ?1), "
                                                "(SELECT max(end_date) FROM samples WHERE data_type = ?1);",
                readError);
            if (!statement) {
                return false;
            }
            for (const auto& type : QSObjectType::allTypes()) {
                if (!type->isSampleType()) {
                    continue;
                }
                statement->bindInt64(1, type->code());
                if (!statement->step(readError)) {
                    return false;
                }
                // The outer SELECT has no FROM, so a row comes back even for a type without
                // samples; the null keeps that type out of the map.
                if (!statement->columnIsNull(0)) {
                    const BSDate start(statement->columnDouble(0));
                    const BSDate end(statement->columnDouble(1));
                    ranges.emplace(QSSampleType::sampleTypeWithCode(type->code()),
                        BSDateInterval::intervalWithStartDate(start, end));
                }
                // One prepared statement serves all types, so it is rewound before the next code
                // is bound.
                statement->reset();
            }
            return true;
        },
        &error);
    if (!ok) {
        _deliverError(error);
        return;
    }
    if (!always && _last && *_last == ranges) {
        return;
    }
    _last = ranges;
    auto self = std::static_pointer_cast<_QSDateRangeQuery>(shared_from_this());
    _deliver([&] {
        if (_handler) {
            _handler(self, ranges, nullptr);
        }
    });
}

void _QSDateRangeQuery::_deliverError(const BSErrorRef& error)
{
    _failed = true;
    auto self = std::static_pointer_cast<_QSDateRangeQuery>(shared_from_this());
    _deliver([&] {
        if (_handler) {
            _handler(self, std::nullopt, error);
        }
    });
}
