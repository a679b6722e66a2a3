/*
 * Keeps the last known wheelchair-use answer in memory, so that reads take a mutex instead of
 * asking the health store. A reload is queued on the global queue at creation and after each
 * change notification. It asks the store, updates the answer under the mutex and, if it differs,
 * tells the observers on the callback queue.
 */
#include "_QSWheelchairUseCharacteristicCache.h"

#include "DQQueue.h"
#include "QSCharacteristics.h"
#include "QSHealthStore.h"

#include <algorithm>

std::shared_ptr<_QSWheelchairUseCharacteristicCache> _QSWheelchairUseCharacteristicCache::cacheWithHealthStore(
    std::shared_ptr<QSHealthStore> healthStore, std::shared_ptr<DQQueue> callbackQueue)
{
    auto cache = std::make_shared<_QSWheelchairUseCharacteristicCache>(
        Passkey(), std::move(healthStore), callbackQueue ? std::move(callbackQueue) : DQQueue::main());
    // The notification block holds the cache weakly: a strong reference would keep the destructor,
    // which ends the registration, from running.
    std::weak_ptr<_QSWheelchairUseCharacteristicCache> weak = cache;
    cache->_token = BSNotificationCenter::defaultCenter().addObserver(
        _QSWheelchairUseCharacteristicDidChangeNotification, nullptr, [weak](const BSNotification&) {
            if (auto strong = weak.lock()) {
                DQQueue::global()->async([strong] { strong->_reload(); });
            }
        });
    DQQueue::global()->async([cache] { cache->_reload(); });
    return cache;
}

_QSWheelchairUseCharacteristicCache::_QSWheelchairUseCharacteristicCache(
    Passkey, std::shared_ptr<QSHealthStore> healthStore, std::shared_ptr<DQQueue> callbackQueue)
    : _healthStore(std::move(healthStore))
    , _callbackQueue(std::move(callbackQueue))
{
}

_QSWheelchairUseCharacteristicCache::~_QSWheelchairUseCharacteristicCache()
{
    BSNotificationCenter::defaultCenter().removeObserver(_token);
}

bool _QSWheelchairUseCharacteristicCache::isWheelchairUser() const
{
    std::lock_guard lock(_mutex);
    return _wheelchairUser;
}

bool _QSWheelchairUseCharacteristicCache::hasLoaded() const
{
    std::lock_guard lock(_mutex);
    return _loaded;
}

void _QSWheelchairUseCharacteristicCache::addObserver(
    const std::shared_ptr<_QSWheelchairUseCharacteristicCacheObserver>& observer)
{
    std::lock_guard lock(_mutex);
    _observers.push_back(observer);
}

void _QSWheelchairUseCharacteristicCache::removeObserver(const _QSWheelchairUseCharacteristicCacheObserver* observer)
{
    std::lock_guard lock(_mutex);
    // Entries whose observer is gone are dropped in the same pass.
    std::erase_if(_observers, [&](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong.get() == observer;
    });
}

void _QSWheelchairUseCharacteristicCache::_reload()
{
    BSErrorRef error;
    const bool user = _healthStore->wheelchairUseWithError(&error) == QSWheelchairUseYes;
    if (error) {
        // _loaded is left alone too, so after a failed first load hasLoaded() does not turn true.
        return; // keep the last known value
    }
    std::vector<std::shared_ptr<_QSWheelchairUseCharacteristicCacheObserver>> observers;
    {
        std::lock_guard lock(_mutex);
        // Before the first load the cache answered "no": a first load that finds a wheelchair
        // user is a change for whoever read that answer.
        const bool changed = user != _wheelchairUser;
        _loaded = true;
        _wheelchairUser = user;
        // A first load that finds no wheelchair user sets _loaded but calls no observer.
        if (!changed) {
            return;
        }
        // The strong copies keep the observers alive until the queued block has run, and let it
        // call them without holding the mutex, so an observer may read the cache or remove itself.
        // One removed after this copy still gets this call.
        for (const auto& weak : _observers) {
            if (auto strong = weak.lock()) {
                observers.push_back(strong);
            }
        }
    }
    auto self = shared_from_this();
    _callbackQueue->async([self, observers, user] {
        for (const auto& observer : observers) {
            observer->wheelchairUseCharacteristicCache(*self, user);
        }
    });
}
