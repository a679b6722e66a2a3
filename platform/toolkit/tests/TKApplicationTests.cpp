/*
 * Takes the shared application object through launches, saved state, background time, user
 * activities, rotation, scripts and its command-line entry point, all with small delegates defined
 * here. The delegates build a window of tabs and write a log of the callbacks they receive, so
 * tests can compare the order of events as well as the results. Because the application object is
 * shared, a test that launches twice calls _resetForTesting in between and sets a delegate again.
 * Time comes from a controlled clock that tests move by hand; the one test that needs real seconds
 * and a real signal runs in a child process.
 */
#include "TKApplication.h"

#include "BSClock.h"
#include "BSLocale.h"
#include "BSTimeZone.h"
#include "DQQueue.h"
#include "TKDriver.h"
#include "TKDriverError.h"
#include "TKNavigationController.h"
#include "TKScript.h"
#include "TKTabBarController.h"
#include "TKToolkitTestSupport.h"
#include "TKUserActivity.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

// Records the sizes it is told about and counts finished transitions. The mask admits portrait and
// both landscapes, so the driver's turns to landscape left and back are accepted.
class TurningScreen : public TKViewController {
public:
    uint64_t supportedInterfaceOrientations() const override { return TKInterfaceOrientationMaskAllButUpsideDown; }
    void viewWillTransitionToSize(
        TKSize size, const std::shared_ptr<TKViewControllerTransitionCoordinator>& coordinator) override
    {
        sizes.push_back(size);
        // Only the completion block is given, with no animation to run beside it. It captures
        // this, so the screen has to live until the transition has ended.
        coordinator->animateAlongsideTransition(nullptr, [this](const auto&) { ++completed; });
    }
    std::vector<TKSize> sizes;
    int completed = 0;
};

// Writes the selected tab and a nested array under fixed keys and reads them back, so a restore
// can be checked with a plain number and with a structured value.
class RestorableTabs : public TKTabBarController {
public:
    // Set in the constructor so that the object made at the second launch carries the same
    // identifier as the one whose state was saved.
    RestorableTabs() { setRestorationIdentifier("Tabs"); }
    void encodeRestorableStateWithCoder(TKCoder& coder) override
    {
        coder.encodeInteger(static_cast<int64_t>(selectedIndex()), "tab");
        coder.encodeObject(BSValue::array({BSValue("a"), BSValue(2)}), "chain");
    }
    void decodeRestorableStateWithCoder(const TKCoder& coder) override
    {
        // The tabs must be in place before this runs: index 2 means something only once the
        // delegate has set its three view controllers.
        setSelectedIndex(static_cast<uint64_t>(coder.decodeIntegerForKey("tab")));
        chain = coder.decodeObjectForKey("chain");
    }
    // Filled only by decoding, so a match with the encoded array proves that the decoder ran.
    BSValue chain;
};

// Builds three tabs at launch and logs the callbacks that tests compare. The log belongs to the
// delegate object, not to the application, so it keeps growing when the same delegate is launched
// again.
class Delegate : public TKApplicationDelegate {
public:
    bool willFinishLaunchingWithOptions(TKApplication&, const BSValue&) override
    {
        auto window = std::make_shared<TKWindow>();
        setWindow(window);
        tabs = std::make_shared<RestorableTabs>();
        std::vector<std::shared_ptr<TKViewController>> list;
        // Three tabs, so that index 2 is valid and can be told from 0, the index a new tab
        // controller starts with.
        for (std::string name : {"A", "B", "C"}) {
            auto screen = std::make_shared<TKViewController>();
            screen->setTitle(name);
            list.push_back(std::make_shared<TKNavigationController>(screen));
        }
        // The tabs are filled and attached before the window is shown, and all of it happens in
        // the first launch callback, ahead of the restoring of state.
        tabs->setViewControllers(list);
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        log.push_back("will finish");
        return true;
    }
    bool didFinishLaunchingWithOptions(TKApplication&, const BSValue&) override
    {
        log.push_back("did finish");
        return true;
    }
    bool shouldSaveApplicationState(TKApplication&, TKCoder&) override { return true; }
    bool shouldRestoreApplicationState(TKApplication&, const TKCoder&) override { return allowRestore; }
    bool willContinueUserActivityWithType(TKApplication&, const std::string& type) override
    {
        log.push_back("will continue " + type);
        return true;
    }
    bool continueUserActivity(
        TKApplication&, const std::shared_ptr<TKUserActivity>& activity, RestorationHandler) override
    {
        // Logs the value under "where" rather than the activity's type, which shows that the user
        // info arrived along with the activity.
        log.push_back("continue " + activity->userInfo().requireDictionary().get("where").stringValue());
        return true;
    }
    void didFailToContinueUserActivityWithType(
        TKApplication&, const std::string& type, const std::shared_ptr<const BSError>&) override
    {
        log.push_back("failed " + type);
    }
    void performActionForShortcutItem(TKApplication&, const std::shared_ptr<TKApplicationShortcutItem>& item,
        std::function<void(bool)> completion) override
    {
        log.push_back("shortcut " + item->type());
        completion(true);
    }
    void applicationDidEnterBackground(TKApplication&) override { log.push_back("background"); }
    std::shared_ptr<RestorableTabs> tabs;
    std::vector<std::string> log;
    // Lets a test refuse the saved state while saving stays allowed.
    bool allowRestore = true;
};

} // namespace

class TKApplicationTest : public TKToolkitTest {
protected:
    BSTestTemporaryDirectory home;
    // Declared after home because its initializer reads home. Members are destroyed in reverse
    // order, so this one also goes before the directory it points into.
    BSTestScopedEnvironment data{"XDG_DATA_HOME", (home / "data").string()};
};

// Three launches over one data directory: the first saves tab 2, the second gets it back, and the
// third refuses it and stays at tab 0.
TEST_F(TKApplicationTest, StateSavedInTheDataDirectoryIsOfferedAtTheNextLaunch)
{
    auto app = TKApplication::sharedApplication();
    auto first = std::make_shared<Delegate>();
    app->setDelegate(first);
    app->_launch(BSValue::dictionary());
    settle();
    first->tabs->setSelectedIndex(2);
    ASSERT_TRUE(app->_saveApplicationState());
    EXPECT_TRUE(std::filesystem::exists(app->savedStateFile()));
    // Ends the first life of the shared application, so the next _launch starts anew and can know
    // of tab 2 only through the file.
    app->_resetForTesting();

    auto second = std::make_shared<Delegate>();
    app->setDelegate(second);
    app->_launch(BSValue::dictionary());
    EXPECT_EQ(second->tabs->selectedIndex(), 2u);
    EXPECT_EQ(second->tabs->chain, BSValue::array({BSValue("a"), BSValue(2)}));
    EXPECT_EQ(second->log, (std::vector<std::string>{"will finish", "did finish"}));
    app->_resetForTesting();

    auto refused = std::make_shared<Delegate>();
    // Has to be set before _launch, since the question whether to restore is asked during the
    // launch.
    refused->allowRestore = false;
    app->setDelegate(refused);
    app->_launch(BSValue::dictionary());
    EXPECT_EQ(refused->tabs->selectedIndex(), 0u);
}

TEST_F(TKApplicationTest, BackgroundTaskExpiresOnceWhenBackgroundTimeRunsOut)
{
    auto app = TKApplication::sharedApplication();
    auto delegate = std::make_shared<Delegate>();
    app->setDelegate(delegate);
    app->_launch(BSValue::dictionary());
    int expired = 0;
    // Declared apart from the call because the handler captures it by reference: it holds the
    // invalid identifier until beginBackgroundTaskWithName returns, and the real one by the time
    // the handler runs.
    TKBackgroundTaskIdentifier task = TKBackgroundTaskInvalid;
    task = app->beginBackgroundTaskWithName("Export", [&] {
        ++expired;
        app->endBackgroundTask(task);
    });
    EXPECT_NE(task, TKBackgroundTaskInvalid);
    EXPECT_EQ(app->_runningBackgroundTaskNames(), std::vector<std::string>{"Export"});
    app->_enterBackground();
    EXPECT_EQ(app->applicationState(), TKApplicationStateBackground);
    // Brackets the limit: at 179 seconds in the background the handler has not run, and at 179 + 2
    // = 181 it has run exactly once.
    BSClock::advance(179);
    settle();
    EXPECT_EQ(expired, 0);
    BSClock::advance(2);
    TKDriver().settle();
    EXPECT_EQ(expired, 1);
    // The count falls to zero because the handler ended its own task.
    EXPECT_EQ(app->_runningBackgroundTaskCount(), 0u);
    app->endBackgroundTask(TKBackgroundTaskInvalid); // harmless
}

// Follows one complete activity and one incomplete one through the delegate, then launches again
// to look for the complete one in the kept index.
TEST_F(TKApplicationTest, KeptUserActivitiesContinueThroughTheDelegate)
{
    auto app = TKApplication::sharedApplication();
    auto delegate = std::make_shared<Delegate>();
    app->setDelegate(delegate);
    app->_launch(BSValue::dictionary());
    auto activity = std::make_shared<TKUserActivity>("com.zovida.activity");
    activity->setTitle("Steps");
    activity->setEligibleForSearch(true);
    // The required key is present in the user info set on the next line, which is what lets this
    // activity continue.
    activity->setRequiredUserInfoKeys({"where"});
    activity->setUserInfo(BSValue::dictionary({{"where", BSValue("steps")}}));
    activity->becomeCurrent();
    EXPECT_EQ(TKUserActivity::currentActivity(), activity);
    EXPECT_EQ(TKUserActivity::indexedActivities().size(), 1u);
    // Looked up by its title, not by its type.
    EXPECT_TRUE(app->_continueUserActivity(TKUserActivity::_findKeptActivity("Steps")));
    // Requires "where" but is given no user info, so it is refused. The delegate is still asked
    // first: the log gets "will continue" and then "failed", without a "continue" between them.
    auto incomplete = std::make_shared<TKUserActivity>("com.zovida.other");
    incomplete->setRequiredUserInfoKeys({"where"});
    EXPECT_FALSE(app->_continueUserActivity(incomplete));
    EXPECT_TRUE(app->_performShortcut("com.zovida.opentoday"));
    // The search index outlives the process.
    app->_resetForTesting();
    // The same delegate again, so its log runs on and the launch lines appear a second time at the
    // end of the expected list.
    app->setDelegate(delegate);
    app->_launch(BSValue::dictionary());
    auto again = TKUserActivity::_findKeptActivity("Steps");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->userInfo(), BSValue::dictionary({{"where", BSValue("steps")}}));
    std::vector<std::string> expected = {"will finish", "did finish", "will continue com.zovida.activity",
        "continue steps", "will continue com.zovida.other", "failed com.zovida.other", "shortcut com.zovida.opentoday",
        "will finish", "did finish"};
    EXPECT_EQ(delegate->log, expected);
}

TEST_F(TKApplicationTest, RotationReachesControllersThatSupportIt)
{
    auto window = std::make_shared<TKWindow>();
    auto screen = std::make_shared<TurningScreen>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    settle();
    TKDriver driver;
    EXPECT_TRUE(driver.rotate(TKInterfaceOrientationLandscapeLeft));
    // A turn swaps the sides of the 375 by 667 portrait window; the root view has to follow the
    // window.
    EXPECT_EQ(window->bounds().size, (TKSize{667, 375}));
    EXPECT_EQ(screen->view()->bounds().size, (TKSize{667, 375}));
    // One call per turn. This is an assertion because the next line reads the first element.
    ASSERT_EQ(screen->sizes.size(), 1u);
    EXPECT_EQ(screen->sizes[0], (TKSize{667, 375}));
    // The completion block has already run when rotate returns, with no settling in between.
    EXPECT_EQ(screen->completed, 1);
    EXPECT_TRUE(driver.rotate(TKInterfaceOrientationPortrait));
    EXPECT_EQ(window->bounds().size, (TKSize{375, 667}));
    // A plain controller with no override of the orientation mask. It does not take landscape
    // right, so the driver reports false.
    auto fixed = std::make_shared<TKViewController>();
    window->setRootViewController(fixed);
    EXPECT_FALSE(driver.rotate(TKInterfaceOrientationLandscapeRight));
}

TEST_F(TKApplicationTest, TheStatusBarShowsTheTimeOfDayInAWindowAndNineFortyOneHeadless)
{
    BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("UTC"));
    // 1995-05-09 15:33:20 UTC on the test clock.
    BSClock::setWallTime(800000000 + 9 * 3600 + 20 * 60);
    struct Case {
        const char* locale;
        const char* text;
    };
    // The same moment in two locales: the American text drops to 3:33 and carries no AM or PM
    // mark, the German one stays at 15:33.
    for (const Case c : {Case{"en_US", "3:33"}, Case{"de_DE", "15:33"}}) {
        BSLocale::setCurrentLocaleOverride(std::string(c.locale));
        EXPECT_EQ(TKWindow::_statusBarTimeText(BSDate::now()), c.text) << c.locale;
    }
    BSLocale::setCurrentLocaleOverride(std::nullopt);
    auto window = std::make_shared<TKWindow>();
    auto screen = std::make_shared<TKViewController>();
    screen->view()->setBackgroundColor(TKColor::whiteColor());
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    settle();
    ASSERT_FALSE(TKWindow::_statusBarShowsTimeOfDay());
    // Both pictures are taken at scale 1, so a point is a pixel and the bar's 20 points are rows 0
    // to 19.
    const auto headless = window->renderImage(1);
    TKWindow::_setStatusBarShowsTimeOfDay(true);
    const auto windowed = window->renderImage(1);
    // The switch and the time zone are shared by the whole process, so both are put back, and only
    // after the second picture, whose text depends on them.
    TKWindow::_setStatusBarShowsTimeOfDay(false);
    BSTimeZone::setDefaultTimeZone(std::nullopt);
    // Only the bar's 20 rows differ.
    int firstRow = -1, lastRow = -1;
    for (int y = 0; y < headless->pixelHeight(); ++y) {
        for (int x = 0; x < headless->pixelWidth(); ++x) {
            const TKPixel a = headless->pixelAt(x, y), b = windowed->pixelAt(x, y);
            if (!(a == b)) {
                if (firstRow < 0) firstRow = y;
                lastRow = y;
            }
        }
    }
    EXPECT_GE(firstRow, 0);
    EXPECT_LT(lastRow, 20);
}

namespace {
// The application behind the runs through TKApplicationMain: a single tab whose title, "Only", is
// the text the script expects to find.
class HeadlessDelegate : public TKApplicationDelegate {
public:
    bool willFinishLaunchingWithOptions(TKApplication&, const BSValue&) override
    {
        auto window = std::make_shared<TKWindow>();
        setWindow(window);
        auto tabs = std::make_shared<TKTabBarController>();
        auto screen = std::make_shared<TKViewController>();
        screen->setTitle("Only");
        tabs->setViewControllers({std::make_shared<TKNavigationController>(screen)});
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        return true;
    }
};
// Makes the class known by name, since TKApplicationMain is handed the string "HeadlessDelegate"
// and not an object.
TK_REGISTER_APPLICATION_DELEGATE(HeadlessDelegate);
} // namespace

TEST_F(TKApplicationTest, HeadlessMainRunsTheScriptAndFailsNamingTheLine)
{
    auto script = home / "steps.txt";
    {
        // Five steps, of which the fourth must fail because nothing is titled Missing. The
        // screenshots before and after it show that earlier steps took effect and later ones were
        // not reached.
        std::ofstream(script) << "animations off\nexpect Only\nscreenshot first\ntap Missing\nscreenshot never\n";
    }
    std::string scriptPath = script.string(), shots = (home / "shots").string();
    std::vector<std::string> args = {"Zovida", "--headless", "--script", scriptPath, "--screenshots", shots};
    // The pointers lead into the strings of args, so args must not be changed or destroyed while
    // argv is in use.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    int status = TKApplicationMain(static_cast<int>(argv.size()), argv.data(), nullptr, "HeadlessDelegate");
    std::string err = testing::internal::GetCapturedStderr();
    // The script's first step turned animations off for the whole process; later tests need them
    // on.
    TKView::setAnimationsEnabled(true);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("line 4: tap Missing"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::exists(home / "shots" / "first.png"));
    // Screens show health data: owner-only, whatever the umask.
    EXPECT_EQ(std::filesystem::status(home / "shots").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);
    // Masking with perms::all leaves the nine read, write and execute bits. The picture is
    // expected at 0600, the directory above at 0700, where the execute bit is needed to enter it.
    EXPECT_EQ(std::filesystem::status(home / "shots" / "first.png").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(std::filesystem::exists(home / "shots" / "never.png"));
    // An argument count of 1 passes the program name alone. An unknown delegate ends with 2, not
    // with the 1 of a failed script.
    EXPECT_EQ(TKApplicationMain(1, argv.data(), nullptr, "NoSuchDelegate"), 2);
}

namespace {

// In a process of its own (a stop holds for the rest of a process): SIGTERM during `wait 20`.
// Exit codes: the status TKApplicationMain returned; 90 + n for a broken expectation.
int stoppedDuringAWait(const std::filesystem::path& home)
{
    // A real 20-second wait, as in a demo run (the fixture's controlled clock would pass it in
    // no time).
    BSClock::useSystemClock();
    auto script = home / "wait.txt";
    std::ofstream(script) << "animations off\nwait 20\nscreenshot after\n";
    std::string scriptPath = script.string(), shots = (home / "shots").string();
    std::vector<std::string> args = {"Zovida", "--headless", "--script", scriptPath, "--screenshots", shots};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // A steady clock, so a change of the system's time during the run cannot disturb the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    // Armed from the first main-queue block, which runs ahead of the script's: a signal that
    // came before the script started would rightly end the run without reaching the wait.
    DQQueue::main()->async([] { DQQueue::main()->after(0.2, [] { ::kill(::getpid(), SIGTERM); }); });
    const int status = TKApplicationMain(static_cast<int>(argv.size()), argv.data(), nullptr, "HeadlessDelegate");
    // The signal comes about 0.2 seconds in and the wait lasts 20, so 10 seconds separates a wait
    // that was cut short from one that ran to its end.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) return 91;
    // The step after the wait must not run, even though the wait is over.
    if (std::filesystem::exists(home / "shots" / "after.png")) return 92;
    return status;
}

} // namespace

TEST_F(TKApplicationTest, HeadlessStopEndsTheStepAtOnceAndFails)
{
    // In this style the child starts the test program afresh and runs only this test, instead of
    // going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit hands the status over without running static destructors or exit handlers. Expecting
    // exactly 1 also rejects 91 and 92, and the message is matched against the child's standard
    // error.
    EXPECT_EXIT(std::_Exit(stoppedDuringAWait(home.path())), testing::ExitedWithCode(1),
        "line 2: wait 20: stopped by a signal");
}

// Both scripts parse without complaint; the refusal comes when the step runs, as a step-failed
// error that gives the reason.
TEST_F(TKApplicationTest, StepsWithoutSenseAreRefused)
{
    struct Case {
        const char* source;
        const char* reason;
    };
    const Case cases[] = {
        {"wait 1e300\n", "at most a day"},
        {"screenshot \"\"\n", "a screenshot name is a plain file name"},
    };
    for (const auto& testCase : cases) {
        auto script = TKScript::parse(testCase.source, nullptr);
        ASSERT_TRUE(script) << testCase.source;
        TKDriver driver;
        BSErrorRef error;
        EXPECT_FALSE(script->run(driver, home / "shots", &error)) << testCase.source;
        ASSERT_TRUE(error) << testCase.source;
        EXPECT_EQ(error->domain(), TKDriverErrorDomain);
        EXPECT_EQ(error->code(), TKDriverErrorCodeStepFailed);
        EXPECT_NE(error->localizedDescription().find(testCase.reason), std::string::npos) << error->description();
    }
    // A screenshot's file is its name plus ".png", so an empty name would have left a file called
    // just that.
    EXPECT_FALSE(std::filesystem::exists(home / "shots" / ".png"));
}

namespace {
// Adds named tests to the ordinary delegate, whose launch it inherits.
class TestingDelegate : public Delegate, public TKApplicationTesting {
public:
    bool runTest(TKApplication&, const std::string& name, const BSValue& options) override
    {
        // An option that was not given reads as 0, which is why the second step leaves "other 0".
        ran = name + " " + std::to_string(options.requireDictionary().get("iterations").int64Value());
        // Knows only "scroll"; any other name answers false, and the script step fails.
        return name == "scroll";
    }
    // Overwritten by each call, so it shows the last test that was started.
    std::string ran;
};
} // namespace

TEST_F(TKApplicationTest, ScriptStartsNamedPerformanceTests)
{
    auto app = TKApplication::sharedApplication();
    auto delegate = std::make_shared<TestingDelegate>();
    app->setDelegate(delegate);
    app->_launch(BSValue::dictionary());
    TKDriver driver;
    BSErrorRef error;
    auto script = TKScript::parse("run-test scroll iterations=3\nrun-test other\n", &error);
    ASSERT_TRUE(script) << (error ? error->description() : "");
    EXPECT_FALSE(script->run(driver, home.path(), &error));
    // Shows that the first step passed and the second was really handed to the delegate before it
    // failed.
    EXPECT_EQ(delegate->ran, "other 0");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), TKDriverErrorCodeStepFailed);
    EXPECT_NE(error->localizedDescription().find("line 2"), std::string::npos);
}

TEST_F(TKApplicationTest, MainAnswersHelpRefusesUnknownOptionsAndNeedsADisplayForAWindow)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string stdoutHas, stderrHas;
    };
    const std::vector<Case> cases = {
        {{"Zovida", "--help"}, 0, "usage: Zovida", ""},
        {{"Zovida", "--headless", "--frobnicate"}, 2, "", "unknown option --frobnicate"},
        {{"Zovida", "--screen", "wide"}, 2, "", "--screen takes WIDTHxHEIGHT[@SCALE]"},
        // The program's own launch arguments and link options pass.
        {{"Zovida", "-KZViewDemo", "--open-url", "x-test:1", "--headless"}, 0, "", ""},
        {{"Zovida"}, 1, "", "DISPLAY and WAYLAND_DISPLAY are unset); run with --headless"},
    };
    // Copied into strings before the variables are removed, because the pointer from getenv need
    // not stay valid after that.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    for (const auto& c : cases) {
        // The cases are const while argv needs writable characters, so each run gets its own copy.
        std::vector<std::string> args = c.args;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = TKApplicationMain(static_cast<int>(argv.size()), argv.data(), nullptr, "HeadlessDelegate");
        std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.args.back() << "\n" << err;
        EXPECT_NE(out.find(c.stdoutHas), std::string::npos) << out;
        EXPECT_NE(err.find(c.stderrHas), std::string::npos) << err;
        // A wrong command line shows the usage too.
        if (c.status == 2) {
            EXPECT_NE(err.find("usage: Zovida"), std::string::npos) << err;
        }
    }
    // The environment belongs to the process, so the variables are put back for the tests that
    // follow.
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty()) ::setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}
