/*
 * Reads and writes the order of data sources for an object type through the health store, and
 * tells observers when a new order has been stored. A write goes to the store first; on success,
 * observers and then the completion are called on the main queue. The controller must be owned by
 * a shared_ptr, because writing uses shared_from_this.
 */
#include "KZDataProviderOrderController.h"

#include "DQQueue.h"
#include "KZShellLog.h"
#include "QSHealthStore.h"

KZDataProviderOrderController::KZDataProviderOrderController(std::shared_ptr<QSHealthStore> healthStore)
    : _healthStore(std::move(healthStore))
{
}

void KZDataProviderOrderController::getOrderedDataProviderSourcesForDataType(
    const QSObjectTypeRef& dataType, Completion completion)
{
    // Without a completion nobody could receive the answer, so the store is not asked.
    if (!completion) {
        return;
    }
    _healthStore->orderedSourcesForObjectType(dataType,
        [dataType, completion = std::move(completion)](const std::vector<QSSource>& sources, const BSErrorRef& error) {
            // An error becomes nullopt, which keeps it distinct from a successful but empty list.
            // This runs wherever the store calls back, with no hop to the main queue.
            completion(error ? std::nullopt : std::optional<std::vector<QSSource>>(sources), dataType);
        });
}

void KZDataProviderOrderController::setOrderedDataProviderSources(const std::vector<QSSource>& sources,
    const QSObjectTypeRef& dataType, std::function<void(const BSErrorRef& error)> completion)
{
    // A weak reference lets the controller go away during the write. The completion still runs
    // then, and just the observer notification is dropped.
    std::weak_ptr<KZDataProviderOrderController> weakSelf = shared_from_this();
    _healthStore->updateOrderedSources(
        sources, dataType, [weakSelf, sources, dataType, completion](bool success, const BSErrorRef& error) {
            if (!success || error) {
                // The store keeps its previous order; announcing this one would show an order
                // that is not stored.
                QSLogLegacy().error("Error saving source order");
                // The completion reads a null error as success, so a failure that arrives without
                // an error gets one made here.
                BSErrorRef failure
                    = error ? error : BSError::withDescription("KZErrorDomain", 1, "The order was not saved");
                if (completion) DQQueue::main()->async([completion, failure] { completion(failure); });
                return;
            }
            DQQueue::main()->async([weakSelf, sources, dataType, completion] {
                if (auto self = weakSelf.lock()) self->_notifyObserversForDataType(dataType, sources);
                if (completion) completion(nullptr);
            });
        });
}

void KZDataProviderOrderController::addObserver(const std::shared_ptr<KZDataProviderOrderObserver>& observer)
{
    if (!observer) return;
    for (const auto& existing : _observers) {
        if (existing.lock() == observer) return;
    }
    _observers.push_back(observer);
}

// Also sweeps out entries whose observers have been destroyed, since the list holds weak
// references.
void KZDataProviderOrderController::removeObserver(const std::shared_ptr<KZDataProviderOrderObserver>& observer)
{
    std::erase_if(_observers, [&](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong == observer;
    });
}

void KZDataProviderOrderController::_notifyObserversForDataType(
    const QSObjectTypeRef& dataType, const std::vector<QSSource>& providers)
{
    // Iterating over a copy lets an observer add or remove observers from its callback without
    // invalidating the loop.
    auto copy = _observers;
    for (const auto& weak : copy) {
        if (auto observer = weak.lock()) observer->dataProviderOrderUpdatedWithOrder(providers, dataType);
    }
}
