/*
 * Drives the application delegate's entry point for named performance tests, from refused requests
 * to the delayed start of the scroll tests. A test launches the app, sends requests through run
 * and moves time on with wait. The closures set by recordScreens only note the arguments they get
 * in recorded and scroll nothing. Clock, application, animations and screens are shared by the
 * process, so the fixture sets them up and puts them back around each test.
 */
#include "KZPerformanceTests.h"

#include "BSClock.h"
#include "BSLogCapture.h"
#include "KZAppDelegate.h"
#include "KZRireriZataTabRootViewController.h"
#include "KZShellPlatform.h"
#include "KZShellTestSupport.h"
#include "KZTabBarController.h"
#include "KZTodayViewController.h"
#include "TKApplication.h"
#include "TKDriver.h"
#include "TKUserActivity.h"
#include "TKView.h"

#include <optional>

namespace {

struct KZRecordedTest {
    std::string name;
    // -1 marks a count that was never passed on, so it cannot be confused with the 0 of a request
    // without iterations.
    int64_t iterations = -1;
    double delta = 0;
    BSValue options;
};

// The application launched on a fresh profile with a controlled clock, and recording stand-ins
// for the measuring screens of later subsystems.
class KZPerformanceTestEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TKApplication::sharedApplication()->_resetForTesting();
        TKUserActivity::_resetSystemState();
        TKView::setAnimationsEnabled(false);
        // The clock is taken over before any launch, so the delays of the app run on time that the
        // tests control.
        BSClock::setControlled(800000000);
    }
    void TearDown() override
    {
        // The recording closures capture this fixture, so they must be gone before it is
        // destroyed.
        KZSetPerformanceTestScreens({});
        // There is no delegate if a test ends before it has launched the app.
        if (delegate) delegate->applicationWillTerminate(*TKApplication::sharedApplication());
        delegate.reset();
        TKApplication::sharedApplication()->_resetForTesting();
        KZShellPlatform::_setShouldShowPallow(std::nullopt);
        KZShellPlatform::_setHasTelephonyCapability(std::nullopt);
        // Work still queued runs here, before the system clock and the animations return.
        EXPECT_TRUE(BSTestDrainMainQueue());
        BSClock::useSystemClock();
        TKView::setAnimationsEnabled(true);
    }
    void launch(bool pallow = false) { delegate = KZLaunchApplication(pallow, true); }
    void recordScreens()
    {
        KZPerformanceTestScreens screens;
        screens.categoryScrollTest = [this](KZRireriZataTabRootViewController&, const std::string& name,
                                         int64_t iterations, double delta, const BSValue& options) {
            recorded = KZRecordedTest{name, iterations, delta, options};
        };
        screens.currentDayScrollTest
            = [this](KZTodayViewController&, const std::string& name, int64_t iterations, double delta) {
                  recorded = KZRecordedTest{name, iterations, delta, BSValue()};
              };
        KZSetPerformanceTestScreens(screens);
    }
    bool run(const std::string& name, BSValue options)
    {
        return delegate->runTest(*TKApplication::sharedApplication(), name, options);
    }
    void wait(double seconds)
    {
        // Advancing the clock comes first so that delayed steps fall due; draining then runs them,
        // and settling lets the views finish.
        BSClock::advance(seconds);
        ASSERT_TRUE(BSTestDrainMainQueue());
        TKDriver().settle();
    }

    BSTestHealthProfile profile;
    // Its initializer needs the path of profile, so it has to be declared after it.
    KZNoDiagnosticSubmission noPrompt{profile.path()};
    std::shared_ptr<KZAppDelegate> delegate;
    std::optional<KZRecordedTest> recorded;
};

TEST_F(KZPerformanceTestEntryTest, RequestsThatStartNothingAnswerNoAfterTheirLogLine)
{
    launch();
    recordScreens();
    BSLogCapture capture;
    // Three ways to be refused: no test type, a type that is disabled, and a type nobody knows.
    EXPECT_FALSE(run("t1", BSValue::dictionary({{"iterations", 3}})));
    EXPECT_FALSE(run("t2", BSValue::dictionary({{"testType", "todayViewScrollTest"}, {"enabled", "NO"}})));
    EXPECT_FALSE(run("t3", BSValue::dictionary({{"testType", "spinTest"}})));
    // Log lines may arrive late, so the test waits for that of the last request before it looks
    // for the earlier ones.
    ASSERT_TRUE(KZRunUntil([&] { return capture.contains("Unrecognized performance test type: spinTest"); }));
    EXPECT_TRUE(capture.contains("Skipping unspecified performance test type for: t1"));
    EXPECT_TRUE(capture.contains("Skipping disabled performance test: t2"));
    // Ten seconds is longer than the three and six second delays of the real tests, so a wrongly
    // scheduled start would show up here.
    wait(10);
    EXPECT_FALSE(recorded);
}

TEST_F(KZPerformanceTestEntryTest, TestsWhoseScreenIsNotBuiltCannotRun)
{
    // Without recordScreens no measuring screen is set, so even valid types must be refused.
    launch();
    BSLogCapture capture;
    for (const char* type : {"categoryViewScrollTestActivity", "todayViewScrollTest", "landscapeChartAnimationTest"}) {
        EXPECT_FALSE(run("scroll", BSValue::dictionary({{"testType", type}}))) << type;
    }
    ASSERT_TRUE(KZRunUntil([&] {
        return capture.contains("Cannot run performance test scroll: the interactive chart is not built yet");
    }));
    // The refused landscape request must not leave the interface turned.
    EXPECT_EQ(TKApplication::sharedApplication()->statusBarOrientation(), TKInterfaceOrientationPortrait);
}

TEST_F(KZPerformanceTestEntryTest, CategoryTestRunsAfterThreeSecondsWithTheLatestRequestsNameAndCount)
{
    launch();
    recordScreens();
    // The count may come as text or as a number, and enabled as YES or as 1; the requests in these
    // tests use each form.
    EXPECT_TRUE(run("first", BSValue::dictionary({{"testType", "categoryViewScrollTestVitals"}, {"iterations", "7"}})));
    // A second request before the first's delayed step: both steps use the second's values.
    EXPECT_TRUE(run("second",
        BSValue::dictionary({{"testType", "categoryViewScrollTestActivity"}, {"iterations", 4}, {"enabled", "YES"}})));
    // 2.9 and then 0.2 more seconds put one check on each side of the three second mark.
    wait(2.9);
    EXPECT_FALSE(recorded);
    wait(0.2);
    ASSERT_TRUE(recorded);
    // recorded keeps only the last call, so this proves which values were used, not how many steps
    // ran.
    EXPECT_EQ(recorded->name, "second");
    EXPECT_EQ(recorded->iterations, 4);
    EXPECT_EQ(recorded->delta, 30);
    EXPECT_EQ(recorded->options.get(QSScrollPerformanceOptionCategoryKey).asDouble(), 2);
    EXPECT_EQ(delegate->tabBarController()->selectedIndex(), 0u);
}

TEST_F(KZPerformanceTestEntryTest, TodayTestEndsTheFirstRunFlowAndRunsWithoutIterationsAtZero)
{
    launch(true);
    ASSERT_TRUE(delegate->_pallowNavigationControllerForTesting());
    recordScreens();
    EXPECT_TRUE(run("today", BSValue::dictionary({{"testType", "todayViewScrollTest"}, {"enabled", 1}})));
    // The first-run flow is gone as soon as run returns, well before the delayed start.
    EXPECT_FALSE(delegate->_pallowNavigationControllerForTesting());
    // 5.9 and then 6.1 seconds in total enclose the six second delay, twice that of the category
    // test.
    wait(5.9);
    EXPECT_FALSE(recorded);
    wait(0.2);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->iterations, 0);
    EXPECT_EQ(delegate->tabBarController()->selectedIndex(), 1u);
}

} // namespace
