#pragma once

#include "KZFormatting.h"

#include <memory>
#include <vector>

class KZSelectedTimeScopeController;

class KZSelectedTimeScopeControllerObserver {
public:
    virtual ~KZSelectedTimeScopeControllerObserver() = default;
    virtual void timeScopeControllerDidUpdateSelectedTimeScope(KZSelectedTimeScopeController& controller) = 0;
};

// The one time scope the whole application treats as selected: the chart screens read it when
// they open and write it when the user picks a scope. Starts at week. Main thread.
class KZSelectedTimeScopeController final {
public:
    KZSelectedTimeScopeController() = default;
    KZSelectedTimeScopeController(const KZSelectedTimeScopeController&) = delete;
    KZSelectedTimeScopeController& operator=(const KZSelectedTimeScopeController&) = delete;

    // Tells every observer, also when the scope did not change.
    void setSelectedTimeScope(KZTimeScope timeScope);
    // Held weakly.
    void addObserver(const std::shared_ptr<KZSelectedTimeScopeControllerObserver>& observer);
    void removeObserver(const KZSelectedTimeScopeControllerObserver* observer);
    [[nodiscard]] KZTimeScope selectedTimeScope() const { return _selectedTimeScope; }

private:
    void _notifyObservers();

    std::vector<std::weak_ptr<KZSelectedTimeScopeControllerObserver>> _observers;
    KZTimeScope _selectedTimeScope = KZTimeScopeWeek;
};
