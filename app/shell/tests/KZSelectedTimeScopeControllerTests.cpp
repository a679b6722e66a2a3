/*
 * Checks that the controller starts at week, that a write notifies observers even when the value
 * stays the same, and that duplicate, expired and removed observers add no calls. The observer
 * reads the scope back from the controller inside the callback, so its list also shows that the
 * new value is stored before observers are told.
 */
#include "KZSelectedTimeScopeController.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class KZRecordingTimeScopeObserver final : public KZSelectedTimeScopeControllerObserver {
public:
    void timeScopeControllerDidUpdateSelectedTimeScope(KZSelectedTimeScopeController& controller) override
    {
        scopes.push_back(controller.selectedTimeScope());
    }
    std::vector<KZTimeScope> scopes;
};

TEST(KZSelectedTimeScopeController, StartsAtWeekAndTellsObserversOnEveryWrite)
{
    KZSelectedTimeScopeController controller;
    EXPECT_EQ(controller.selectedTimeScope(), KZTimeScopeWeek);
    auto observer = std::make_shared<KZRecordingTimeScopeObserver>();
    auto gone = std::make_shared<KZRecordingTimeScopeObserver>();
    controller.addObserver(observer);
    controller.addObserver(observer); // once only
    controller.addObserver(gone);
    gone.reset(); // held weakly
    controller.setSelectedTimeScope(KZTimeScopeDay);
    controller.setSelectedTimeScope(KZTimeScopeDay);
    // Two equal writes give two entries; counting the double registration twice would give four.
    EXPECT_EQ(observer->scopes, (std::vector<KZTimeScope>{KZTimeScopeDay, KZTimeScopeDay}));
    controller.removeObserver(observer.get());
    controller.setSelectedTimeScope(KZTimeScopeYear);
    EXPECT_EQ(observer->scopes.size(), 2u);
    EXPECT_EQ(controller.selectedTimeScope(), KZTimeScopeYear);
}

} // namespace
