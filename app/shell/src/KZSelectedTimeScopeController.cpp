/*
 * Holds the selected time scope and tells weakly held observers, in the order they were added,
 * when it is set.
 */
#include "KZSelectedTimeScopeController.h"

#include <algorithm>

void KZSelectedTimeScopeController::setSelectedTimeScope(KZTimeScope timeScope)
{
    // There is no comparison with the old scope: setting the same value again notifies too.
    _selectedTimeScope = timeScope;
    _notifyObservers();
}

void KZSelectedTimeScopeController::addObserver(const std::shared_ptr<KZSelectedTimeScopeControllerObserver>& observer)
{
    if (!observer) return;
    // Dropping an earlier entry first means an observer added twice is told once, in its new place
    // at the end.
    std::erase_if(_observers, [&](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong == observer;
    });
    _observers.push_back(observer);
}

void KZSelectedTimeScopeController::removeObserver(const KZSelectedTimeScopeControllerObserver* observer)
{
    std::erase_if(_observers, [&](const auto& weak) {
        auto strong = weak.lock();
        return !strong || strong.get() == observer;
    });
}

void KZSelectedTimeScopeController::_notifyObservers()
{
    // A copy, so that an observer may add or remove observers while it is told.
    const auto observers = _observers;
    for (const auto& weak : observers) {
        if (auto observer = weak.lock()) observer->timeScopeControllerDidUpdateSelectedTimeScope(*this);
    }
}
