/*
 * Keeps at most one recorded query per sample type and passes its results to that type's
 * observers. Adding an observer starts a query if the type has none or its last one failed, and
 * removing the last observer stops it. Query callbacks hop to the main queue, where the state is
 * changed and observers are told. The maps have no lock, so observers should be added and removed
 * on the main queue too. The controller must be owned by a shared_ptr, because its blocks use
 * shared_from_this.
 */
#include "KZUpdateController.h"

#include "DQQueue.h"
#include "QSHealthStore.h"
#include "QSQueryAnchor.h"

#include <limits>

namespace {
// Counts repeats after the first attempt. The attempts carry the counts 0, 1, 2 and 3, so the
// fourth error in a row makes the type fail.
constexpr int64_t KZUpdateControllerMaxRetryCount = 3;
}

KZUpdateController::KZUpdateController(std::shared_ptr<QSHealthStore> healthStore)
    : _healthStore(std::move(healthStore))
{
}

void KZUpdateController::addObserver(
    const std::shared_ptr<KZUpdateControllerObserver>& observer, const QSSampleTypeRef& type)
{
    if (!observer || !type) {
        return;
    }
    _observersForType(type).insert(observer);
    // A failed type counts as needing a query, so adding an observer is also what revives it, with
    // a fresh retry count.
    if (_typeRequiresNewQuery(type)) {
        _createQueryForType(type, 0);
        return;
    }
    // A query is already under way or active, so only the newcomer gets an empty update and is
    // called once even if no sample ever arrives.
    _callObservers({observer}, type, {}, {});
}

void KZUpdateController::removeObserver(
    const std::shared_ptr<KZUpdateControllerObserver>& observer, const QSSampleTypeRef& type)
{
    if (!type) {
        return;
    }
    auto& observers = _observersForType(type);
    observers.erase(observer);
    // Also true for a type that never had observers; there is then no query to stop, and the state
    // is simply set to none.
    if (observers.empty()) {
        _removeQueryForType(type);
    }
}

KZUpdateControllerQueryState KZUpdateController::_queryStateForType(const QSSampleTypeRef& type) const
{
    auto it = _queryStatesByType.find(type);
    // A type that was never seen counts as having no query.
    return it == _queryStatesByType.end() ? KZUpdateControllerQueryStateNone : it->second;
}

std::shared_ptr<QSAnchoredObjectQuery> KZUpdateController::_outstandingQueryForType(const QSSampleTypeRef& type) const
{
    auto it = _outstandingQueriesByType.find(type);
    return it == _outstandingQueriesByType.end() ? nullptr : it->second;
}

KZUpdateController::ObserverSet& KZUpdateController::_observersForType(const QSSampleTypeRef& type)
{
    return _observersByType[type];
}

void KZUpdateController::_callObservers(const std::vector<std::shared_ptr<KZUpdateControllerObserver>>& observers,
    const QSSampleTypeRef& type, const std::vector<QSSampleRef>& samplesAdded,
    const std::vector<QSDeletedObjectRef>& objectsRemoved)
{
    // Observers are called later and not from inside addObserver. The block owns copies of the
    // list and the results, so an observer removed before it runs still gets this update.
    DQQueue::main()->async([self = shared_from_this(), observers, type, samplesAdded, objectsRemoved] {
        for (const auto& observer : observers) {
            observer->didReceiveUpdateForType(*self, type, samplesAdded, objectsRemoved);
        }
    });
}

bool KZUpdateController::_typeRequiresNewQuery(const QSSampleTypeRef& type) const
{
    const auto state = _queryStateForType(type);
    return state == KZUpdateControllerQueryStateNone || state == KZUpdateControllerQueryStateFailed;
}

void KZUpdateController::_setQueryState(KZUpdateControllerQueryState state, const QSSampleTypeRef& type)
{
    _queryStatesByType[type] = state;
}

void KZUpdateController::_createQueryForType(const QSSampleTypeRef& type, int64_t retryCount)
{
    // Set before anything else, so a further addObserver for this type does not start a second
    // query.
    _setQueryState(KZUpdateControllerQueryStateQuerying, type);
    auto self = shared_from_this();
    // Makes a callback bound to a given retry count. It holds the controller strongly, which keeps
    // it alive while a query keeps the callback.
    auto handler = [self, type](int64_t count) {
        return [self, type, count](const std::shared_ptr<QSAnchoredObjectQuery>& query,
                   const std::vector<QSSampleRef>& added, const std::vector<QSDeletedObjectRef>& deleted,
                   const std::optional<QSQueryAnchor>&, const BSErrorRef& error) {
            DQQueue::main()->async([self, type, query, added, deleted, error, count] {
                self->_handleQueryCallbackForType(type, query, added, deleted, error, count);
            });
        };
    };
    // An anchor at the largest row id leaves no stored row beyond it, so existing samples are not
    // delivered as new.
    auto query = std::make_shared<QSAnchoredObjectQuery>(
        type, nullptr, QSQueryAnchor::_anchorWithRowid(std::numeric_limits<int64_t>::max()), 0, handler(retryCount));
    // Updates carry count 0, so an error after a good start gets the full number of retries, even
    // if the start itself needed some.
    query->setUpdateHandler(handler(0));
    // The query this one replaces must not report again: stop it first.
    if (auto previous = _outstandingQueryForType(type)) {
        _healthStore->stopQuery(previous);
    }
    // Recorded before it runs, because _handleQueryCallbackForType drops reports from a query that
    // is not the recorded one.
    _outstandingQueriesByType[type] = query;
    _healthStore->executeQuery(query);
}

void KZUpdateController::_removeQueryForType(const QSSampleTypeRef& type)
{
    if (auto query = _outstandingQueryForType(type)) {
        _healthStore->stopQuery(query);
    }
    // Erasing the entry is what makes late reports from the stopped query fail that comparison.
    _outstandingQueriesByType.erase(type);
    _setQueryState(KZUpdateControllerQueryStateNone, type);
}

void KZUpdateController::_handleQueryCallbackForType(const QSSampleTypeRef& type,
    const std::shared_ptr<QSAnchoredObjectQuery>& query, const std::vector<QSSampleRef>& samplesAdded,
    const std::vector<QSDeletedObjectRef>& objectsDeleted, const BSErrorRef& error, int64_t retryCount)
{
    // A report already on its way from a query that was replaced or removed is not this
    // type's news any more.
    if (query != _outstandingQueryForType(type)) {
        return;
    }
    if (error) {
        if (retryCount >= KZUpdateControllerMaxRetryCount) {
            _transitionToQueryFailureForType(type);
        } else {
            _handleQueryErrorForType(type, retryCount + 1);
        }
        return;
    }
    _handleQuerySuccessForType(type, samplesAdded, objectsDeleted);
}

void KZUpdateController::_transitionToQueryFailureForType(const QSSampleTypeRef& type)
{
    // Observers are not told of the failure. They stay registered and receive updates again once a
    // later addObserver starts a new query.
    _setQueryState(KZUpdateControllerQueryStateFailed, type);
    if (auto query = _outstandingQueryForType(type)) {
        _healthStore->stopQuery(query);
    }
    _outstandingQueriesByType.erase(type);
}

void KZUpdateController::_handleQueryErrorForType(const QSSampleTypeRef& type, int64_t retryCount)
{
    // Retries at once, without a delay. The caller has already raised the count, and the failed
    // query is stopped when the new one replaces it.
    _createQueryForType(type, retryCount);
}

void KZUpdateController::_handleQuerySuccessForType(const QSSampleTypeRef& type,
    const std::vector<QSSampleRef>& samplesAdded, const std::vector<QSDeletedObjectRef>& objectsRemoved)
{
    _setQueryState(KZUpdateControllerQueryStateActive, type);
    const auto& set = _observersForType(type);
    // Copied because the observers are called in a later block, and the set may change before
    // then.
    std::vector<std::shared_ptr<KZUpdateControllerObserver>> snapshot(set.begin(), set.end());
    _callObservers(snapshot, type, samplesAdded, objectsRemoved);
}
