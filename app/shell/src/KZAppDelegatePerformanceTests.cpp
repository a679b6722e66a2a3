// The performance-test entry of the application delegate: the platform's test runner names a
// test and its options; the delegate brings the application into the test's state and, after a
// fixed delay, hands the test name, the iteration count and a scroll delta to the screen that
// measures.
#include "DQQueue.h"
#include "KZAppDelegate.h"
#include "KZControllerManager.h"
#include "KZPerformanceTests.h"
#include "KZRireriZataTabRootViewController.h"
#include "KZShellLog.h"
#include "KZTabBarController.h"
#include "KZTodayViewController.h"
#include "QSDataUnitController.h"
#include "QSGraphView.h"
#include "TKNavigationController.h"
#include "TKWindow.h"

#include <cmath>
#include <mutex>

// Key under which categoryViewScrollTest hands the category identifier to the measuring function.
const std::string QSScrollPerformanceOptionCategoryKey = "QSScrollPerformanceOptionCategoryKey";

namespace {

constexpr double KZPerformanceTestScrollDelta = 30;
constexpr int64_t KZActivityCategoryIdentifier = 2;
constexpr int64_t KZVitalsCategoryIdentifier = 1;
constexpr int64_t KZLandscapeChartDataTypeCode = 7;

// Replaced by every request; the delayed steps read them when they run.
int32_t KZPerformanceTestIterations = 0;
std::string KZPerformanceTestName;

// The mutex guards the registered functions, which are copied in and out under it and never called
// while it is held.
struct KZPerformanceTestScreenTable {
    std::mutex mutex;
    KZPerformanceTestScreens screens;
};

KZPerformanceTestScreenTable& screenTable()
{
    // Built on first use, so registration works even from another file's static initializer.
    static KZPerformanceTestScreenTable table;
    return table;
}

// The delay in whole billionths of a second, as the platform's dispatch time takes it.
void KZPerformBlockAfterDelay(double seconds, std::function<void()> block)
{
    // A delay of 3 becomes 3000000000 and goes back to exactly 3.0; a fraction below one billionth
    // is cut off.
    const auto nanoseconds = static_cast<int64_t>(seconds * 1000000000.0);
    DQQueue::main()->after(static_cast<double>(nanoseconds) / 1000000000.0, std::move(block));
}

int32_t KZIterationsFromOption(const BSValue& value)
{
    // The count may come as text or as a number: "10" gives 10, 2.9 gives 2, and text without
    // leading digits or a value of another kind gives 0.
    if (value.isString()) return static_cast<int32_t>(std::atoi(value.stringValue().c_str()));
    if (auto number = value.asDouble()) return static_cast<int32_t>(std::trunc(*number));
    return 0;
}

} // namespace

void KZSetPerformanceTestScreens(KZPerformanceTestScreens screens)
{
    auto& table = screenTable();
    std::lock_guard lock(table.mutex);
    table.screens = std::move(screens);
}

KZPerformanceTestScreens KZCurrentPerformanceTestScreens()
{
    auto& table = screenTable();
    std::lock_guard lock(table.mutex);
    // Returns a copy, so callers run the functions after the lock is released. A function that
    // registered screens itself while the lock was held would block on this mutex.
    return table.screens;
}

// Returns true once a test has been accepted, not when it has finished: the measuring runs later
// on the main queue. False means that the test was skipped or cannot run.
bool KZAppDelegate::runTest(TKApplication&, const std::string& testName, const BSValue& options)
{
    // Stored ahead of the checks because the test methods below take the name from here, also for
    // the message that they cannot run.
    KZPerformanceTestIterations = KZIterationsFromOption(options.get("iterations"));
    KZPerformanceTestName = testName;
    const BSValue& type = options.get("testType");
    if (!type.isString()) {
        QSLogDefault().log("Skipping unspecified performance test type for: %{public}@", testName);
        return false;
    }
    // Only the text "NO" disables a test; without the option it runs.
    if (options.get("enabled").isString() && options.get("enabled").stringValue() == "NO") {
        QSLogDefault().log("Skipping disabled performance test: %{public}@", testName);
        return false;
    }
    const std::string testType = type.stringValue();
    QSLogDefault().log("Running performance test: %{public}@ (%{public}@)", testName, testType);
    if (testType == "categoryViewScrollTestActivity") return categoryViewScrollTest(KZActivityCategoryIdentifier);
    if (testType == "categoryViewScrollTestVitals") return categoryViewScrollTest(KZVitalsCategoryIdentifier);
    if (testType == "todayViewScrollTest") return todayViewScrollTest();
    if (testType == "landscapeChartAnimationTest") return landscapeChartAnimationTest();
    QSLogDefault().log("Unrecognized performance test type: %{public}@", testType);
    return false;
}

bool KZAppDelegate::categoryViewScrollTest(int64_t categoryIdentifier)
{
    // Checked before the rotation and the dismissal, so a refused test leaves the screen as it
    // was.
    if (!KZCurrentPerformanceTestScreens().categoryScrollTest) {
        QSLogDefault().log("Cannot run performance test %{public}@: the category screen does not measure scrolling yet",
            KZPerformanceTestName);
        return false;
    }
    TKApplication::sharedApplication()->rotateIfNeeded(TKInterfaceOrientationPortrait);
    // Clears the first-run flow off the tabs, which also records it as completed. Without a flow
    // this does nothing.
    dismissPallow();
    std::weak_ptr<KZAppDelegate> weakSelf = shared_from_this();
    // The delayed step holds the delegate weakly and ends quietly if it has gone in the meantime.
    KZPerformBlockAfterDelay(3, [weakSelf, categoryIdentifier] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->_tabBarController->setSelectedIndex(0);
        auto navigation
            = std::dynamic_pointer_cast<TKNavigationController>(self->_tabBarController->selectedViewController());
        // Popping to the root makes the top screen the one that the cast below expects, whatever
        // was open in the tab.
        if (navigation) navigation->popToRootViewControllerAnimated(false);
        auto top = navigation
            ? std::dynamic_pointer_cast<KZRireriZataTabRootViewController>(navigation->topViewController())
            : nullptr;
        // Fetched again, because the registered functions may have been replaced during the delay.
        auto run = KZCurrentPerformanceTestScreens().categoryScrollTest;
        if (!top || !run) return;
        // The options carry the one entry that tells the two category tests apart: identifier 2
        // for testType "categoryViewScrollTestActivity" and 1 for "categoryViewScrollTestVitals".
        run(*top, KZPerformanceTestName, KZPerformanceTestIterations, KZPerformanceTestScrollDelta,
            BSValue::dictionary({{QSScrollPerformanceOptionCategoryKey, categoryIdentifier}}));
    });
    return true;
}

bool KZAppDelegate::todayViewScrollTest()
{
    if (!KZCurrentPerformanceTestScreens().currentDayScrollTest) {
        QSLogDefault().log(
            "Cannot run performance test %{public}@: the Today tab has no day pages yet", KZPerformanceTestName);
        return false;
    }
    TKApplication::sharedApplication()->rotateIfNeeded(TKInterfaceOrientationPortrait);
    dismissPallow();
    std::weak_ptr<KZAppDelegate> weakSelf = shared_from_this();
    // Follows the same steps as the category test, but waits six seconds instead of three.
    KZPerformBlockAfterDelay(6, [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->_tabBarController->setSelectedIndex(1);
        // The tab holds this screen directly, so there is no navigation controller to unwrap or
        // pop. A different screen at index 1 ends the test here.
        auto today
            = std::dynamic_pointer_cast<KZTodayViewController>(self->_tabBarController->selectedViewController());
        auto run = KZCurrentPerformanceTestScreens().currentDayScrollTest;
        if (!today || !run) return;
        run(*today, KZPerformanceTestName, KZPerformanceTestIterations, KZPerformanceTestScrollDelta);
    });
    return true;
}

bool KZAppDelegate::landscapeChartAnimationTest()
{
    // One copy serves both the check and the making of the chart, so the function tested for is
    // the one that gets called.
    auto screens = KZCurrentPerformanceTestScreens();
    if (!screens.interactiveChartViewController || !screens.currentGraphView) {
        QSLogDefault().log(
            "Cannot run performance test %{public}@: the interactive chart is not built yet", KZPerformanceTestName);
        return false;
    }
    TKApplication::sharedApplication()->rotateIfNeeded(TKInterfaceOrientationLandscapeLeft);
    dismissPallow();
    auto dataUnit = _controllerManager->dataUnitController()->dataUnitForType(
        QSObjectType::dataTypeWithCode(KZLandscapeChartDataTypeCode));
    // From here on the answer is true even when no data unit or chart is to be had; nothing is
    // measured then.
    if (!dataUnit) return true;
    auto chart = screens.interactiveChartViewController({dataUnit}, _controllerManager, dataUnit->displayName());
    if (!chart) return true;
    // Presented without animation, so no transition runs into the measurement. The presentation
    // also keeps the chart alive after this method returns, since the delayed step holds it only
    // weakly.
    if (auto root = window() ? window()->rootViewController() : nullptr) root->presentViewController(chart, false);
    std::weak_ptr<TKViewController> weakChart = chart;
    KZPerformBlockAfterDelay(3, [weakChart] {
        auto chartScreen = weakChart.lock();
        auto currentGraphView = KZCurrentPerformanceTestScreens().currentGraphView;
        // The graph view is looked up after the delay, and only if both the chart and the function
        // that finds it are still there.
        auto graphView = (chartScreen && currentGraphView) ? currentGraphView(*chartScreen) : nullptr;
        if (!graphView) return;
        graphView->testScrollPerformanceWithTestName(
            KZPerformanceTestName, KZPerformanceTestIterations, KZPerformanceTestScrollDelta, BSValue());
    });
    return true;
}
