#pragma once

#include "BSValue.h"
#include "QSDataUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KZControllerManager;
class KZRireriZataTabRootViewController;
class KZTodayViewController;
class QSGraphView;
class TKViewController;

// The screens that measure the performance tests (a category screen, the Today tab's day
// pages, the interactive chart) come with later subsystems; each registers its part here. A
// test whose part is not registered cannot run: the application delegate logs that and
// answers NO.
struct KZPerformanceTestScreens {
    // KZRireriZataTabRootViewController testScrollPerformanceWithTestName:iterations:delta:options:
    std::function<void(KZRireriZataTabRootViewController& screen, const std::string& testName, int64_t iterations,
        double delta, const BSValue& options)>
        categoryScrollTest;
    // KZTodayViewController testCurrentDayScrollPerformanceWithName:iteration:delta:
    std::function<void(KZTodayViewController& screen, const std::string& testName, int64_t iterations, double delta)>
        currentDayScrollTest;
    // KZInteractiveChartViewController initWithDataUnits:controllerManager:title:
    std::function<std::shared_ptr<TKViewController>(const std::vector<QSDataUnitRef>& dataUnits,
        const std::shared_ptr<KZControllerManager>& controllerManager, const std::string& title)>
        interactiveChartViewController;
    // The chart screen's paginatedGraphViewController's currentGraphView.
    std::function<std::shared_ptr<QSGraphView>(TKViewController& chartScreen)> currentGraphView;
};

void KZSetPerformanceTestScreens(KZPerformanceTestScreens screens);
[[nodiscard]] KZPerformanceTestScreens KZCurrentPerformanceTestScreens();

// The option naming the category that a category scroll test opens.
extern const std::string QSScrollPerformanceOptionCategoryKey;
