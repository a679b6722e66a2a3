/*
 * Makes the chart screens reachable from code that doesn't name their classes. One registration
 * call sets up the data cache controller, stores two callbacks for the performance tests and ties
 * a demo screen to its name; the screens themselves are built only when a callback runs.
 */
#include "KZChartViewsSubsystem.h"

#include "KZCurrentValueTVCDemoViewController.h"
#include "KZDataCacheController.h"
#include "KZGraphViewController.h"
#include "KZInteractiveChartViewController.h"
#include "KZPerformanceTests.h"
#include "KZViewDemoTableViewController.h"
#include "QSGraphView.h"

void KZRegisterChartViewsSubsystem()
{
    KZRegisterDataCacheController();
    // Other subsystems fill in their own tests' screens: keep what they set.
    auto screens = KZCurrentPerformanceTestScreens();
    screens.interactiveChartViewController
        = [](const std::vector<QSDataUnitRef>& dataUnits, const std::shared_ptr<KZControllerManager>& controllerManager,
              const std::string& title) -> std::shared_ptr<TKViewController> {
        return KZInteractiveChartViewController::create(dataUnits, controllerManager, title);
    };
    screens.currentGraphView = [](TKViewController& chartScreen) -> std::shared_ptr<QSGraphView> {
        // A screen of another type, or one with no paginated controller, gives null instead of a
        // graph.
        auto* chart = dynamic_cast<KZInteractiveChartViewController*>(&chartScreen);
        if (!chart || !chart->paginatedGraphViewController()) return nullptr;
        return chart->paginatedGraphViewController()->currentGraphView();
    };
    // The lambdas were set on a local copy, so they take effect only once it is stored here.
    KZSetPerformanceTestScreens(std::move(screens));
    KZRegisterViewDemoScreenClass(
        "KZCurrentValueTVCDemoViewController", [](const std::shared_ptr<KZControllerManager>& controllerManager) {
            return std::make_shared<KZCurrentValueTVCDemoViewController>(controllerManager);
        });
}
