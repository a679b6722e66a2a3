/*
 * Tests the application delegate, its tab bar and the export flow by launching the application on
 * a fresh profile and driving it with links, shortcuts, activities, restored state and taps. In
 * the fixture, launch() fills in the delegate and tab bar that the other helpers use, so it has to
 * run before them. Results are read from the selected tab, the health tab's navigation stack and
 * the alerts shown. Where an export must be held midway, HeldExport keeps the completion until the
 * test calls it.
 */
#include "KZAppDelegate.h"

#include "KZControllerManager.h"
#include "KZExportService.h"
#include "KZRireriZataTabRootViewController.h"
#include "KZShellBundle.h"
#include "KZShellPlatform.h"
#include "KZShellTestSupport.h"
#include "KZTabBarController.h"
#include "KZTodayViewController.h"
#include "KZUserActivityManager.h"
#include "QSDataUnit.h"
#include "QSDataUnitController.h"
#include "TKActivityViewController.h"
#include "TKAlertController.h"
#include "TKApplication.h"
#include "TKDriver.h"
#include "TKNavigationController.h"
#include "TKUserActivity.h"
#include "TKView.h"
#include "TKWindow.h"

#include <filesystem>
#include <fstream>

namespace {

// Launches the application delegate as the platform would, on a fresh profile.
class KZAppTest : public ::testing::Test {
protected:
    // The application, the activity state and the animation switch are shared by the whole
    // process, so each test starts by resetting them.
    void SetUp() override
    {
        TKApplication::sharedApplication()->_resetForTesting();
        TKUserActivity::_resetSystemState();
        TKView::setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        // A test that did not launch has no delegate to terminate. Termination comes before the
        // reset, while the application still has its state and the profile member still exists.
        if (delegate) {
            delegate->applicationWillTerminate(*TKApplication::sharedApplication());
        }
        delegate.reset();
        TKApplication::sharedApplication()->_resetForTesting();
        // KZLaunchApplication overrides both settings for the process; left in place, they would
        // reach into the next test.
        KZShellPlatform::_setShouldShowPallow(std::nullopt);
        KZShellPlatform::_setHasTelephonyCapability(std::nullopt);
        // Work still queued by the test runs here, before the profile member is destroyed.
        EXPECT_TRUE(BSTestDrainMainQueue());
        TKView::setAnimationsEnabled(true);
    }
    // The flags are in the opposite order to KZLaunchApplication, which takes the first-run flag
    // before telephony. Both are bool, so a swap would compile.
    void launch(bool telephony = true, bool pallow = false)
    {
        delegate = KZLaunchApplication(pallow, telephony);
        tabBar = delegate->tabBarController();
    }
    bool open(const std::string& text)
    {
        // Text that does not parse as a URL counts as refused, without reaching the delegate.
        auto url = BSURL::URLWithString(text);
        return url && delegate->openURL(*TKApplication::sharedApplication(), *url, BSValue::dictionary());
    }
    void shortcut(const std::string& type)
    {
        delegate->performActionForShortcutItem(
            *TKApplication::sharedApplication(), std::make_shared<TKApplicationShortcutItem>(type, "x"), nullptr);
        TKDriver().settle();
    }
    // Relies on the health tab being first. The result is null if that tab holds something other
    // than a navigation controller.
    std::shared_ptr<TKNavigationController> healthNavigation() const
    {
        return std::dynamic_pointer_cast<TKNavigationController>(tabBar->viewControllers().at(0));
    }

    // Declared before noPrompt, which writes its restrictions file into this profile's directory;
    // destruction runs the other way, so the directory outlasts it.
    BSTestHealthProfile profile;
    KZNoDiagnosticSubmission noPrompt{profile.path()};
    std::shared_ptr<KZAppDelegate> delegate;
    std::shared_ptr<KZTabBarController> tabBar;
};

// Telephony decides whether there is a fourth tab; the first three keep their places either way,
// so indexes 0 to 2 mean the same on both devices.
TEST_F(KZAppTest, TabsInOrderWithTitlesAndImages)
{
    struct Case {
        bool telephony;
        std::vector<std::string> titles;
    };
    for (const Case& c : {Case{true, {"Health Data", "Today", "Sources", "Medical ID"}},
             Case{false, {"Health Data", "Today", "Sources"}}}) {
        launch(c.telephony);
        ASSERT_EQ(tabBar->viewControllers().size(), c.titles.size());
        for (size_t i = 0; i < c.titles.size(); ++i) {
            auto item = tabBar->viewControllers()[i]->tabBarItem();
            EXPECT_EQ(item->title(), c.titles[i]);
            EXPECT_TRUE(item->image());
            EXPECT_TRUE(item->selectedImage());
        }
        // The controller that refuses a second tap exists just where the Medical ID tab does.
        EXPECT_EQ(tabBar->noDoubleTapViewController() != nullptr, c.telephony);
        EXPECT_TRUE(std::dynamic_pointer_cast<KZTodayViewController>(tabBar->viewControllers()[1]));
        // Each case needs a launch of its own, so the fixture is cycled by hand. The last SetUp is
        // matched by the framework's TearDown, which then finds no delegate.
        TearDown();
        SetUp();
    }
}

// While the first-run flow is up, the health screen is hidden and no way in from outside may move
// the tabs. After dismissPallow the same link that was refused is accepted, which shows that the
// flow was the reason.
TEST_F(KZAppTest, FirstRunFlowRefusesLinksShortcutsAndActivities)
{
    launch(true, true);
    EXPECT_TRUE(delegate->_pallowNavigationControllerForTesting());
    EXPECT_TRUE(delegate->_rireriZataViewControllerForTesting()->view()->isHidden());
    EXPECT_FALSE(open(KZShellPlatform::HealthAppScheme + ":MedicalID"));
    // Shortcuts report no result through this helper, so the refusal is read from the selection:
    // it stays at 0, where Today would be 1.
    shortcut("com.vornik.health.opentoday");
    EXPECT_EQ(tabBar->selectedIndex(), 0u);
    auto activity = std::make_shared<TKUserActivity>(KZShellPlatform::HealthAppActivityType);
    EXPECT_FALSE(delegate->continueUserActivity(*TKApplication::sharedApplication(), activity, nullptr));
    EXPECT_FALSE(delegate->shouldRestoreApplicationState(*TKApplication::sharedApplication(), TKCoder()));

    delegate->dismissPallow();
    TKDriver().settle();
    EXPECT_FALSE(delegate->_pallowNavigationControllerForTesting());
    EXPECT_FALSE(delegate->_rireriZataViewControllerForTesting()->view()->isHidden());
    EXPECT_TRUE(open(KZShellPlatform::HealthAppScheme + ":MedicalID"));
    // Medical ID is the fourth tab, hence index 3.
    EXPECT_EQ(tabBar->selectedIndex(), 3u);
}

// The link still counts as handled when the device has no Medical ID tab; neither the link nor the
// shortcut may move the selection.
TEST_F(KZAppTest, MedicalIDWithoutTelephonyLeavesTheSelection)
{
    launch(false);
    // Starts away from the first tab, so that a fallback to index 0 would show up.
    tabBar->setSelectedIndex(2);
    EXPECT_TRUE(open(KZShellPlatform::HealthAppScheme + ":MedicalID"));
    shortcut("com.vornik.health.openmedicalid");
    EXPECT_EQ(tabBar->selectedIndex(), 2u);
}

TEST_F(KZAppTest, ShortcutsSelectTheirTabsAfterReturningToBase)
{
    launch();
    auto navigation = healthNavigation();
    // Sets up two things for the shortcut to undo: a level pushed in the health tab and a profile
    // screen presented over the tab bar. Afterwards nothing is presented and the stack is back to
    // its root, one controller.
    navigation->pushViewController(
        std::make_shared<KZRireriZataPlaceholderCategoryViewController>(1, delegate->controllerManager()), false);
    delegate->presentProfileViewController();
    TKDriver().settle();
    ASSERT_TRUE(tabBar->presentedViewController());
    shortcut("com.vornik.health.opentoday");
    EXPECT_EQ(tabBar->selectedIndex(), 1u);
    EXPECT_FALSE(tabBar->presentedViewController());
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    // The prefix differs from the full type used elsewhere and the shortcut still works, so the
    // ending decides. An unknown ending leaves the selection at 3.
    shortcut("x.openmedicalid");
    EXPECT_EQ(tabBar->selectedIndex(), 3u);
    shortcut("x.unknown");
    EXPECT_EQ(tabBar->selectedIndex(), 3u);
}

TEST_F(KZAppTest, DataTypeLinkReplaysItsChainLevelByLevel)
{
    launch();
    // The link has to switch to the health tab itself, so the test begins on another one.
    tabBar->setSelectedIndex(2);
    auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierStepCount);
    auto unit = QSDataUnitController::sharedInstance()->dataUnitForType(type);
    ASSERT_TRUE(unit);
    EXPECT_TRUE(open(KZShellPlatform::HealthAppScheme + "://samples/" + type->identifier()));
    TKDriver().settle();
    EXPECT_EQ(tabBar->selectedIndex(), 0u);
    auto stack = healthNavigation()->viewControllers();
    // Root, category and data unit make three levels, although the link names just the data type;
    // the category comes from the type's data unit.
    ASSERT_EQ(stack.size(), 3u);
    auto category = std::dynamic_pointer_cast<KZRireriZataPlaceholderCategoryViewController>(stack[1]);
    auto detail = std::dynamic_pointer_cast<KZRireriZataDataUnitViewController>(stack[2]);
    ASSERT_TRUE(category && detail);
    EXPECT_EQ(category->categoryIdentifier(), unit->categoryIdentifier());
    EXPECT_EQ(detail->dataUnitIdentifier(), unit->dataUnitIdentifier());
    EXPECT_FALSE(open(KZShellPlatform::HealthAppScheme + ":Nothing"));
}

TEST_F(KZAppTest, RestorationAtVersion600RestoresAt599Nothing)
{
    launch();
    auto manager = delegate->controllerManager()->userActivityManager();
    // Activities and transitions alternate, as _KZActivityNode writes them: an empty activity, the
    // move to tab 0, another empty activity, then the push of category 1.
    BSValue chain = BSValue::array(
        {BSValue::dictionary(), BSValue::dictionary({{KZTabBarSetTabActivityKey, BSValue(int64_t(0))}}),
            BSValue::dictionary(), BSValue::dictionary({{KZHealthPushCategoryActivityKey, BSValue(int64_t(1))}})});
    // The order matters: 599 restores nothing and leaves the root alone, then 600 adds the
    // category for a stack of 2. The other way round, the pushed category would still be there
    // when 599 is checked.
    for (int64_t version : {int64_t(599), int64_t(600)}) {
        TKCoder coder;
        coder.encodeInteger(version, KZUserActivityVersionKey);
        coder.encodeObject(chain, KZUserActivityBreadcrumbArrayKey);
        // Switched on before both decodes, because a successful restore leaves recording off while
        // an ignored one leaves it on; the last check in the loop tells them apart.
        manager->setRecordActivities(true);
        tabBar->decodeRestorableStateWithCoder(coder);
        TKDriver().settle();
        EXPECT_EQ(healthNavigation()->viewControllers().size(), version == 600 ? 2u : 1u) << version;
        EXPECT_EQ(manager->recordActivities(), version != 600);
    }
    // The saved state carries the version and the chain it restored.
    TKCoder saved;
    // Runs after the pass with version 600, so a restored path is in place to be saved.
    tabBar->encodeRestorableStateWithCoder(saved);
    EXPECT_EQ(saved.decodeIntegerForKey(KZUserActivityVersionKey), 600);
    EXPECT_TRUE(saved.decodeObjectForKey(KZUserActivityBreadcrumbArrayKey).isArray());
}

TEST_F(KZAppTest, BreadcrumbChainsFromOutsideNeedTheRightShape)
{
    launch();
    auto manager = delegate->controllerManager()->userActivityManager();
    const BSValue category = BSValue::dictionary({{KZHealthPushCategoryActivityKey, BSValue(int64_t(1))}});
    const BSValue tab = BSValue::dictionary({{KZTabBarSetTabActivityKey, BSValue(int64_t(0))}});
    struct Case {
        const char* name;
        BSValue chain;
        size_t stack;
    };
    // The second and third chains hold the same tab and category moves as the well-formed one, so
    // a stack of 1 shows that a single bad element discards the whole chain and not just its own
    // level.
    const std::vector<Case> cases = {
        {"not an array", BSValue("text"), 1},
        {"a number among the levels", BSValue::array({BSValue::dictionary(), tab, BSValue(int64_t(3)), category}), 1},
        {"a null inside a level",
            BSValue::array({BSValue::dictionary({{"k", BSValue()}}), tab, BSValue::dictionary(), category}), 1},
        {"well formed", BSValue::array({BSValue::dictionary(), tab, BSValue::dictionary(), category}), 2},
    };
    for (const auto& c : cases) {
        // Returns to the root first, so the count below comes from this case alone and not from a
        // category pushed earlier.
        healthNavigation()->popToRootViewControllerAnimated(false);
        auto activity = std::make_shared<TKUserActivity>(KZShellPlatform::HealthAppActivityType);
        activity->setUserInfo(BSValue::dictionary({{KZActivityBreadcrumbKey, c.chain}}));
        // The activity counts as handled even if its chain is refused, so this result cannot tell
        // the cases apart; the stack does.
        EXPECT_TRUE(delegate->continueUserActivity(*TKApplication::sharedApplication(), activity, nullptr));
        TKDriver().settle();
        EXPECT_EQ(healthNavigation()->viewControllers().size(), c.stack) << c.name;
    }
}

TEST_F(KZAppTest, SearchItemsSelectTheirTabsAndLevels)
{
    launch();
    struct Case {
        const char* tab;
        uint64_t index;
    };
    // Today comes first because the application starts on index 0. The expected sequence 1, 0, 2,
    // 3 then changes the selection at every step, and an ignored item would be noticed.
    for (const Case& c :
        {Case{"DashboardTab", 1}, Case{"RireriZataTab", 0}, Case{"SourcesTab", 2}, Case{"MedicalIDTab", 3}}) {
        auto activity = std::make_shared<TKUserActivity>(KZShellPlatform::HealthAppActivityType);
        activity->setUserInfo(BSValue::dictionary({{"MainTab", BSValue(c.tab)}}));
        delegate->continueUserActivity(*TKApplication::sharedApplication(), activity, nullptr);
        TKDriver().settle();
        EXPECT_EQ(tabBar->selectedIndex(), c.index) << c.tab;
    }
    auto unit = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(8);
    ASSERT_TRUE(unit);
    auto activity = std::make_shared<TKUserActivity>(KZShellPlatform::HealthAppActivityType);
    // With a category and a data unit the item goes on below the tab: one root plus two levels
    // gives a stack of 3. The loop left Medical ID selected, so this starts from a different tab.
    activity->setUserInfo(BSValue::dictionary({{"MainTab", BSValue("RireriZataTab")}, {"Calendar", BSValue(int64_t(1))},
        {"DataCategory", BSValue(unit->categoryIdentifier())}, {"DataUnit", BSValue(unit->dataUnitIdentifier())}}));
    delegate->continueUserActivity(*TKApplication::sharedApplication(), activity, nullptr);
    TKDriver().settle();
    auto stack = healthNavigation()->viewControllers();
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(std::dynamic_pointer_cast<KZRireriZataPlaceholderCategoryViewController>(stack[1])->categoryIdentifier(),
        unit->categoryIdentifier());
    EXPECT_EQ(std::dynamic_pointer_cast<KZRireriZataDataUnitViewController>(stack[2])->dataUnitIdentifier(),
        unit->dataUnitIdentifier());
}

TEST_F(KZAppTest, SecondTapOnTodayTellsItOnceAndMedicalIDRefusesIt)
{
    launch();
    TKDriver driver;
    auto today = std::dynamic_pointer_cast<KZTodayViewController>(tabBar->viewControllers()[1]);
    ASSERT_TRUE(driver.tapTab(1));
    driver.settle();
    // The first tap merely selects the tab and must not count; the second, on the tab already
    // selected, counts once.
    EXPECT_EQ(today->_tabBarTapCountForTesting(), 0);
    ASSERT_TRUE(driver.tapTab(1));
    driver.settle();
    EXPECT_EQ(today->_tabBarTapCountForTesting(), 1);
    ASSERT_TRUE(driver.tapTab(3));
    driver.settle();
    EXPECT_EQ(tabBar->selectedIndex(), 3u);
    // Asks the delegate method directly while Medical ID is selected: choosing it again is
    // refused, choosing another tab is allowed.
    EXPECT_FALSE(tabBar->shouldSelectViewController(*tabBar, tabBar->viewControllers()[3]));
    EXPECT_TRUE(tabBar->shouldSelectViewController(*tabBar, tabBar->viewControllers()[0]));
}

TEST_F(KZAppTest, ExportWithoutAnExporterShowsTheFailureAndCleansUp)
{
    launch();
    auto screen = delegate->_rireriZataViewControllerForTesting();
    tabBar->verifyExportWithPresentingViewController(screen);
    TKDriver driver;
    driver.settle();
    ASSERT_TRUE(driver.tapAlertAction("Export"));
    bool started = false;
    // Waiting just for the export to be over could succeed before it has begun. `started`
    // remembers that it was seen running, so the condition needs both the start and the end.
    ASSERT_TRUE(KZRunUntil([&] {
        started = started || tabBar->exportInProgress();
        return started && !tabBar->exportInProgress();
    }));
    driver.settle();
    EXPECT_TRUE(driver.isShowingText(KZLocalizedString("EXPORT_NO_DATA")));
    // The tab bar must forget its background task and the application must have ended it; checking
    // one would not prove the other.
    EXPECT_EQ(tabBar->_backgroundTaskForTesting(), TKBackgroundTaskInvalid);
    EXPECT_EQ(TKApplication::sharedApplication()->_runningBackgroundTaskCount(), 0u);
    ASSERT_TRUE(driver.tapAlertAction("OK"));
    driver.settle();
    // Once the failure is acknowledged, the tab bar no longer holds on to the presenting screen.
    EXPECT_FALSE(tabBar->_exportPresentingViewControllerForTesting());
}

TEST(KZTabBarController, LevelLocatorsBuildTheChainAndStopAtTheEnd)
{
    BSValueArray locators = {BSValue(int64_t(0)), BSValue(int64_t(5)), BSValue(int64_t(7))};
    auto chain = KZTabBarController::activitiesForLevelLocators(locators, 0);
    // Each locator yields two elements, with its move at the odd index: three locators give 6,
    // with 0 at [1], 5 at [3] and 7 at [5]. The key depends on the level: tab, category, then
    // data.
    ASSERT_EQ(chain.size(), 6u);
    EXPECT_EQ(chain[1].get(KZTabBarSetTabActivityKey).int64Value(), 0);
    EXPECT_EQ(chain[3].get(KZHealthPushCategoryActivityKey).int64Value(), 5);
    EXPECT_EQ(chain[5].get(KZDataCategoryPushDataActivityKey).int64Value(), 7);
    // A level equal to the number of locators, 3 here, is past the end and gives an empty chain,
    // as does an empty list.
    EXPECT_TRUE(KZTabBarController::activitiesForLevelLocators(locators, 3).empty());
    EXPECT_TRUE(KZTabBarController::activitiesForLevelLocators({}, 0).empty());
}

} // namespace

namespace {

// An exporter that finishes when the test says so, with an archive.
class HeldExport final : public KZExportService {
public:
    // Empty until an export is requested, so tests poll it to learn that the request has arrived.
    // Calling it ends the export with an archive or an error.
    Completion pending;
    // Counts the requests to remove export files, which lets a test tell an archive that was
    // cleaned up from one that was kept.
    int cleanups = 0;
    void createExportFileWithCompletion(Completion completion) override { pending = std::move(completion); }
    void cancelCurrentExport() override { }
    void cleanupExportFilesWithError(BSErrorRef*) override { ++cleanups; }
};

TEST_F(KZAppTest, ExportFinishedWithNothingPresentedSharesAtOnce)
{
    auto exporter = std::make_shared<HeldExport>();
    KZSetExportServiceFactory([exporter](const auto&) { return exporter; });
    launch();
    // The exporter is picked up during launch, so the factory, which is shared by the process, can
    // be cleared at once and does not reach later tests.
    KZSetExportServiceFactory(nullptr);
    auto screen = delegate->_rireriZataViewControllerForTesting();
    TKDriver driver;
    tabBar->verifyExportWithPresentingViewController(screen);
    driver.settle();
    ASSERT_TRUE(driver.tapAlertAction("Export"));
    ASSERT_TRUE(KZRunUntil([&] { return static_cast<bool>(exporter->pending); }));
    driver.settle();
    // The progress alert goes away before the archive is ready.
    ASSERT_TRUE(tabBar->presentedViewController());
    // Dismissed directly instead of through an alert action, so the export goes on with nothing on
    // screen.
    tabBar->presentedViewController()->dismissViewControllerAnimated(false);
    driver.settle();
    ASSERT_FALSE(tabBar->presentedViewController());
    // The test writes no file at this path; the share sheet appears on the strength of the URL
    // alone.
    exporter->pending(BSURL::fileURLWithPath("/tmp/export.zip"), nullptr);
    ASSERT_TRUE(KZRunUntil([&] {
        return std::dynamic_pointer_cast<TKActivityViewController>(tabBar->presentedViewController()) != nullptr;
    }));
    // The export lasts until the share sheet is answered, not just until the archive is ready.
    // Cancelling ends it, with one cleanup and no background task left.
    EXPECT_TRUE(tabBar->exportInProgress());
    ASSERT_TRUE(driver.tapAlertAction("Cancel"));
    ASSERT_TRUE(KZRunUntil([&] { return !tabBar->exportInProgress(); }));
    EXPECT_EQ(exporter->cleanups, 1);
    EXPECT_EQ(TKApplication::sharedApplication()->_runningBackgroundTaskCount(), 0u);
}

// Adds a held exporter, a driver and a separate data directory to the launch fixture. startExport
// has to run before a test calls exporter->pending, which is empty until then.
class KZAppExportTest : public KZAppTest {
protected:
    // Confirms an export on the profile screen; the held exporter then has the completion.
    void startExport()
    {
        // The factory captures the fixture, so it must be cleared before the fixture is destroyed;
        // that happens right after launch.
        KZSetExportServiceFactory([this](const auto&) { return exporter; });
        launch();
        KZSetExportServiceFactory(nullptr);
        tabBar->verifyExportWithPresentingViewController(delegate->_rireriZataViewControllerForTesting());
        driver.settle();
        ASSERT_TRUE(driver.tapAlertAction("Export"));
        ASSERT_TRUE(KZRunUntil([&] { return static_cast<bool>(exporter->pending); }));
        driver.settle();
    }
    // Declared before xdg, which takes its path; on destruction the environment is restored first
    // and the directory goes afterwards.
    BSTestTemporaryDirectory dataHome{"zovida-shell-data"};
    BSTestScopedEnvironment xdg{"XDG_DATA_HOME", dataHome.path().string()};
    std::shared_ptr<HeldExport> exporter = std::make_shared<HeldExport>();
    TKDriver driver;
};

// A request that failed, or was refused because another export runs, made no files: its
// failure must not remove the running export's.
TEST_F(KZAppExportTest, FailedExportRequestRemovesNoFiles)
{
    startExport();
    // No URL, just an error. The cleanup count must stay at 0, while the alert and the end of the
    // background task still have to follow.
    exporter->pending(std::nullopt, BSError::withDescription("HealthExport", 101, "An export is already in progress."));
    ASSERT_TRUE(KZRunUntil([&] { return !tabBar->exportInProgress(); }));
    driver.settle();
    EXPECT_TRUE(driver.isShowingText("Export Health Data"));
    EXPECT_TRUE(driver.tapAlertAction("OK"));
    EXPECT_EQ(exporter->cleanups, 0);
    EXPECT_EQ(TKApplication::sharedApplication()->_runningBackgroundTaskCount(), 0u);
}

// An outbox that cannot be written: the person is told, and the archive stays.
TEST_F(KZAppExportTest, FailedShareKeepsTheArchive)
{
    const auto outbox = TKApplication::sharedApplication()->outboxDirectory();
    // The parent must exist, or the blocking file below could not be created and the share would
    // succeed.
    std::filesystem::create_directories(outbox.parent_path());
    {
        std::ofstream(outbox) << "a file where the outbox folder should be";
    }
    const auto archive = dataHome.path() / "export.zip";
    {
        // The inner block closes the stream, so the bytes are on disk before the export is
        // started.
        std::ofstream(archive) << "zip bytes";
    }
    startExport();
    exporter->pending(BSURL::fileURLWithPath(archive.string()), nullptr);
    ASSERT_TRUE(KZRunUntil([&] {
        return std::dynamic_pointer_cast<TKActivityViewController>(tabBar->presentedViewController()) != nullptr;
    }));
    // Unlike Cancel, which ends in one cleanup, a save that fails must leave the count at 0 and
    // the file in place, since it may be the one copy of the export.
    ASSERT_TRUE(driver.tapAlertAction("Save to Outbox"));
    ASSERT_TRUE(KZRunUntil([&] { return !tabBar->exportInProgress(); }));
    driver.settle();
    EXPECT_TRUE(driver.isShowingText("Could Not Save to Outbox"));
    EXPECT_TRUE(driver.tapAlertAction("OK"));
    EXPECT_EQ(exporter->cleanups, 0);
    EXPECT_TRUE(std::filesystem::exists(archive));
    EXPECT_EQ(TKApplication::sharedApplication()->_runningBackgroundTaskCount(), 0u);
}

} // namespace
