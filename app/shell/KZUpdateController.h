#pragma once

#include "KZUpdateControllerObserver.h"
#include "QSAnchoredObjectQuery.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QSHealthStore;

enum KZUpdateControllerQueryState : int64_t {
    KZUpdateControllerQueryStateNone = 0,
    KZUpdateControllerQueryStateQuerying = 1,
    KZUpdateControllerQueryStateActive = 2,
    KZUpdateControllerQueryStateFailed = 3,
};

// One long-running anchored query per watched sample type; every batch of new samples and
// deleted objects goes to that type's observers on the main queue. A failing query is
// retried at once, four attempts in all; then the type stays failed until its next
// subscription. Main thread only.
class KZUpdateController final : public std::enable_shared_from_this<KZUpdateController> {
public:
    explicit KZUpdateController(std::shared_ptr<QSHealthStore> healthStore);

    // Observers are held strongly until they unsubscribe.
    void addObserver(const std::shared_ptr<KZUpdateControllerObserver>& observer, const QSSampleTypeRef& type);
    void removeObserver(const std::shared_ptr<KZUpdateControllerObserver>& observer, const QSSampleTypeRef& type);

    [[nodiscard]] KZUpdateControllerQueryState _queryStateForType(const QSSampleTypeRef& type) const;
    [[nodiscard]] std::shared_ptr<QSAnchoredObjectQuery> _outstandingQueryForType(const QSSampleTypeRef& type) const;

private:
    using ObserverSet = std::set<std::shared_ptr<KZUpdateControllerObserver>>;
    ObserverSet& _observersForType(const QSSampleTypeRef& type);
    void _callObservers(const std::vector<std::shared_ptr<KZUpdateControllerObserver>>& observers,
        const QSSampleTypeRef& type, const std::vector<QSSampleRef>& samplesAdded,
        const std::vector<QSDeletedObjectRef>& objectsRemoved);
    [[nodiscard]] bool _typeRequiresNewQuery(const QSSampleTypeRef& type) const;
    void _setQueryState(KZUpdateControllerQueryState state, const QSSampleTypeRef& type);
    void _createQueryForType(const QSSampleTypeRef& type, int64_t retryCount);
    void _removeQueryForType(const QSSampleTypeRef& type);
    void _handleQueryCallbackForType(const QSSampleTypeRef& type, const std::shared_ptr<QSAnchoredObjectQuery>& query,
        const std::vector<QSSampleRef>& samplesAdded, const std::vector<QSDeletedObjectRef>& objectsDeleted,
        const BSErrorRef& error, int64_t retryCount);
    void _transitionToQueryFailureForType(const QSSampleTypeRef& type);
    void _handleQueryErrorForType(const QSSampleTypeRef& type, int64_t retryCount);
    void _handleQuerySuccessForType(const QSSampleTypeRef& type, const std::vector<QSSampleRef>& samplesAdded,
        const std::vector<QSDeletedObjectRef>& objectsRemoved);

    std::shared_ptr<QSHealthStore> _healthStore;
    std::map<QSSampleTypeRef, std::shared_ptr<QSAnchoredObjectQuery>> _outstandingQueriesByType;
    std::map<QSSampleTypeRef, KZUpdateControllerQueryState> _queryStatesByType;
    std::map<QSSampleTypeRef, ObserverSet> _observersByType;
};
