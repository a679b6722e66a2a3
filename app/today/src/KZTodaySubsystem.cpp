/*
 * Makes the Today tab the screen that the Today factory creates and installs its scroll
 * performance test.
 */
#include "KZTodaySubsystem.h"

#include "KZPerformanceTests.h"
#include "KZTodayTabViewController.h"

void KZRegisterTodaySubsystem()
{
    KZSetTodayViewControllerFactory(
        [](const std::shared_ptr<KZControllerManager>& controllerManager) -> std::shared_ptr<KZTodayViewController> {
            return KZTodayTabViewController::create(controllerManager);
        });
    // Starts from the current set so that the other entries survive when the set is stored again.
    auto screens = KZCurrentPerformanceTestScreens();
    screens.currentDayScrollTest
        = [](KZTodayViewController& screen, const std::string& testName, int64_t iterations, double delta) {
              screen.testCurrentDayScrollPerformanceWithName(testName, iterations, static_cast<int64_t>(delta));
          };
    KZSetPerformanceTestScreens(std::move(screens));
}
