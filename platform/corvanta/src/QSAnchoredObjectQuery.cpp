/*
 * Reads what changed in the store since an anchor, both added samples and tombstones of deleted
 * ones, and hands it to handlers batch by batch. _executeWithBackend settles the starting anchor
 * and runs the first pass; _backendDidChange later enters the same loop for updates. Each pass of
 * the loop calls _readBatch, moves _anchor to where that batch ended and then delivers. _anchor is
 * the only record of progress, and once _failed is set neither path delivers again.
 */
#include "QSAnchoredObjectQuery.h"

#include "JMDatabaseConnection.h"
#include "QSQueryTesting.h"
#include "QSStoreBackend.h"
#include "QSUUIDSupport.h"

#include <algorithm>
#include <stdexcept>

QSAnchoredObjectQuery::QSAnchoredObjectQuery(QSSampleTypeRef type, QSPredicateRef predicate,
    std::optional<QSQueryAnchor> anchor, uint64_t limit, Handler resultsHandler)
    : QSQuery(std::move(type), std::move(predicate))
    , _initialAnchor(anchor)
    , _limit(limit)
    , _resultsHandler(std::move(resultsHandler))
{
    // The check goes through the base class because `type` has already been moved from here.
    if (!objectType()) {
        throw std::invalid_argument("QSAnchoredObjectQuery needs a sample type");
    }
}

// Having this handler is what keeps a query running: without it the loop ends after the first
// batch and _backendDidChange returns at once.
void QSAnchoredObjectQuery::setUpdateHandler(Handler updateHandler) { _updateHandler = std::move(updateHandler); }

bool QSAnchoredObjectQuery::_readBatch(const std::shared_ptr<QSStoreBackend>& backend, Batch& batch, BSErrorRef* error)
{
    const auto type = sampleType();
    return backend->read(
        [&](JMDatabaseConnection& connection, BSErrorRef* readError) {
            QSStoreBackend::SampleSelection selection;
            // The compiled predicate goes in parentheses below, so that an OR inside it cannot
            // loosen the type and anchor conditions.
            const QSSQLFragment fragment = QSCompilePredicate(predicate(), type);
            // samples_type_id holds each type's rows in data-ID order: new rows are at the end of
            // the type's range, and a type without new rows costs one index probe.
            selection.where = "s.data_type = ? AND s.data_id > ? AND (" + fragment.sql + ")";
            // Bindings must follow the order of the question marks: type code, anchor, then those
            // of the predicate.
            selection.bindings = {type->code(), _anchor};
            selection.bindings.insert(selection.bindings.end(), fragment.bindings.begin(), fragment.bindings.end());
            selection.orderBy = "s.data_id";
            // Each list may fetch up to `_limit` rows by itself, since all of the first changes
            // could lie in one of them. The merge below cuts the total.
            selection.limit = static_cast<int64_t>(_limit);
            selection.withParents = true;
            auto added = backend->loadSamples(connection, selection, readError);
            if (!added) {
                return false;
            }
            // The predicate is not applied to tombstones, so a deletion can be reported for an
            // object that never matched it.
            std::string deletedSQL
                = "SELECT t.data_id, o.uuid FROM tombstones t JOIN objects o ON o.data_id = t.data_id"
                  " WHERE t.data_type = ? AND t.data_id > ? ORDER BY t.data_id";
            if (_limit > 0) {
                deletedSQL += " LIMIT " + std::to_string(_limit);
            }
            auto statement = connection.prepare(deletedSQL, readError);
            if (!statement) {
                return false;
            }
            statement->bindInt64(1, type->code());
            statement->bindInt64(2, _anchor);
            std::vector<QSDeletedObjectRef> deleted;
            // The loop also ends when a step fails, so stepError has to be looked at before the
            // list counts as complete.
            BSErrorRef stepError;
            while (statement->step(&stepError)) {
                if (auto uuid = QSUUIDFromBytes(statement->columnBlob(1))) {
                    deleted.push_back(std::make_shared<const QSDeletedObject>(*uuid, statement->columnInt64(0)));
                }
            }
            if (stepError) {
                if (readError) {
                    *readError = stepError;
                }
                return false;
            }
            // Both lists ascend by data ID; with a limit take the first `limit` changes of both.
            size_t addedIndex = 0;
            size_t deletedIndex = 0;
            int64_t last = _anchor;
            const size_t wanted = _limit > 0 ? static_cast<size_t>(_limit) : added->size() + deleted.size();
            while (batch.added.size() + batch.deleted.size() < wanted
                && (addedIndex < added->size() || deletedIndex < deleted.size())) {
                // Takes the lower data ID of the two heads, or whatever is left in the other list.
                // With a limit of 2, added 5 and 9 and deleted 7, it takes 5 and then 7; the batch
                // is full with anchor 7, and 9 is read again in the next pass.
                const bool takeAdded = deletedIndex >= deleted.size()
                    || (addedIndex < added->size() && (*added)[addedIndex]->dataID() < deleted[deletedIndex]->dataID());
                if (takeAdded) {
                    last = (*added)[addedIndex]->dataID();
                    batch.added.push_back((*added)[addedIndex++]);
                } else {
                    last = deleted[deletedIndex]->dataID();
                    batch.deleted.push_back(deleted[deletedIndex++]);
                }
            }
            batch.full = _limit > 0 && batch.added.size() + batch.deleted.size() == wanted;
            // Everything up to the snapshot's last row was looked at: later passes start there,
            // past rows of other types and rows the predicate refused.
            batch.anchor = batch.full ? last : std::max(last, backend->maximumDataID(connection));
            return true;
        },
        error);
}

void QSAnchoredObjectQuery::_executeWithBackend(const std::shared_ptr<QSStoreBackend>& backend)
{
    // Without an initial anchor reading starts at 0. A requested 500 with a stored maximum of 120
    // becomes 120, so the next row, 121, is still reported.
    const int64_t requested = _initialAnchor ? _initialAnchor->_rowid() : 0;
    BSErrorRef error;
    int64_t maximum = 0;
    if (!backend->read(
            [&](JMDatabaseConnection& connection, BSErrorRef*) {
                maximum = backend->maximumDataID(connection);
                return true;
            },
            &error)) {
        _deliverError(error);
        return;
    }
    // An anchor past everything stored means "from now on".
    _anchor = std::min(requested, maximum);
    // Set only once _anchor is valid, because _backendDidChange ignores changes until then.
    _started = true;
    _deliverBatchesUntilDone(backend, true);
}

// `first` chooses the handler: the results handler gets one call, and everything after it goes to
// the update handler.
void QSAnchoredObjectQuery::_deliverBatchesUntilDone(const std::shared_ptr<QSStoreBackend>& backend, bool first)
{
    auto self = std::static_pointer_cast<QSAnchoredObjectQuery>(shared_from_this());
    for (;;) {
        if (_isStopped() || _failed) {
            return;
        }
        Batch batch;
        BSErrorRef error;
        if (!_readBatch(backend, batch, &error)) {
            _failed = true;
            // The lambda captures locals by reference, so _deliver has to run it before returning.
            _deliver([&] {
                const Handler& handler = first ? _resultsHandler : _updateHandler;
                if (handler) {
                    handler(self, {}, {}, std::nullopt, error);
                }
            });
            return;
        }
        const bool changed = !batch.added.empty() || !batch.deleted.empty();
        // Moves on even when nothing is delivered, so rows that the predicate refused are not read
        // again at the next change.
        _anchor = batch.anchor;
        // The first batch is delivered even when empty, which tells the caller that the initial
        // read is done. Later empty batches stay silent.
        if (first || changed) {
            const QSQueryAnchor anchor = QSQueryAnchor::_anchorWithRowid(_anchor);
            _deliver([&] {
                const Handler& handler = first ? _resultsHandler : _updateHandler;
                if (handler) {
                    handler(self, batch.added, batch.deleted, anchor, nullptr);
                }
            });
        }
        // A limited first batch ends a query without update handler; a running query goes on
        // until it has caught up.
        if (!batch.full || !_updateHandler) {
            return;
        }
        // With a limit of 100 and 250 waiting changes, the results handler gets 100, then the
        // update handler gets 100 and 50; the 50 do not fill a batch and end the loop.
        first = false;
    }
}

void QSAnchoredObjectQuery::_backendDidChange(const std::shared_ptr<QSStoreBackend>& backend)
{
    if (_failed || !_started || !_updateHandler) {
        return;
    }
    // Asked only after the guard above, so a query that would not report updates does not use up
    // an injected failure.
    if (BSErrorRef injected = _QSTestingConsumeQueryFailure(_queryKindName(), QSQueryFailurePhaseUpdates)) {
        _failed = true;
        auto self = std::static_pointer_cast<QSAnchoredObjectQuery>(shared_from_this());
        _deliver([&] { _updateHandler(self, {}, {}, std::nullopt, injected); });
        return;
    }
    _deliverBatchesUntilDone(backend, false);
}

// Reports a failure that comes before any batch. _started stays false on the path from
// _executeWithBackend, and _failed blocks later updates as well.
void QSAnchoredObjectQuery::_deliverError(const BSErrorRef& error)
{
    _failed = true;
    auto self = std::static_pointer_cast<QSAnchoredObjectQuery>(shared_from_this());
    _deliver([&] {
        if (_resultsHandler) {
            _resultsHandler(self, {}, {}, std::nullopt, error);
        }
    });
}
