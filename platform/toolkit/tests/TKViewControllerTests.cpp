/*
 * Checks how tab bar, navigation and alert controllers switch screens: which views load, in what
 * order the appearance callbacks run, and which parent and presenter links are left. Tests built
 * on makeTabs share one log among three tabs, each a navigation controller around a recording
 * root, and read it after settle has let the transitions finish. Clearing the log after a first
 * settle leaves just the entries of the step under test. The last two tests check delegate calls
 * and stack links without a log.
 */
#include "TKAlertController.h"
#include "TKLabel.h"
#include "TKNavigationController.h"
#include "TKTabBarController.h"
#include "TKToolkitTestSupport.h"

#include <filesystem>

namespace {

// Writes its name and the callback to a log shared with other screens, so their relative order
// shows. The log is a plain pointer and is not owned: declare it before the controllers, as the
// tests do, so that it outlives them.
class RecordingController : public TKViewController {
public:
    explicit RecordingController(std::string name, std::vector<std::string>* log)
        : _name(std::move(name))
        , _log(log)
    {
        // The title also appears on the back button once another screen is pushed over this one.
        setTitle(_name);
    }
    // The load entry tells a screen whose view was never made from one that was merely hidden.
    void viewDidLoad() override
    {
        view()->setBackgroundColor(TKColor::whiteColor());
        _log->push_back(_name + " load");
    }
    void viewWillAppear(bool) override { _log->push_back(_name + " will appear"); }
    void viewDidAppear(bool) override { _log->push_back(_name + " did appear"); }
    void viewWillDisappear(bool) override { _log->push_back(_name + " will disappear"); }
    void viewDidDisappear(bool) override { _log->push_back(_name + " did disappear"); }

private:
    std::string _name;
    std::vector<std::string>* _log;
};

// Holds the window and controllers for the length of a test. navs is in tab order, so navs[0]
// holds Health Data.
struct TabSetup {
    std::shared_ptr<TKWindow> window;
    std::shared_ptr<TKTabBarController> tabs;
    std::vector<std::shared_ptr<TKNavigationController>> navs;
};

// Builds the three tabs and shows the window with the first one selected. On return the first
// appearance is still pending, so call settle before clearing or counting the log, unless a test
// means to act in that gap.
TabSetup makeTabs(std::vector<std::string>* log)
{
    TabSetup s;
    s.window = std::make_shared<TKWindow>();
    s.window->setBackgroundColor(TKColor::whiteColor());
    s.tabs = std::make_shared<TKTabBarController>();
    std::vector<std::shared_ptr<TKViewController>> tabs;
    for (std::string name : {"Health Data", "Today", "Sources"}) {
        auto root = std::make_shared<RecordingController>(name, log);
        auto nav = std::make_shared<TKNavigationController>(root);
        nav->tabBarItem()->setTitle(name);
        s.navs.push_back(nav);
        tabs.push_back(nav);
    }
    s.tabs->setViewControllers(tabs);
    s.window->setRootViewController(s.tabs);
    s.window->makeKeyAndVisible();
    return s;
}

} // namespace

// Adds nothing to TKToolkitTest; it gives these tests a suite name of their own.
class TKViewControllerTest : public TKToolkitTest { };

TEST_F(TKViewControllerTest, TabBarOfThreeNavigationControllersRendersTitles)
{
    std::vector<std::string> log;
    auto s = makeTabs(&log);
    settle();
    EXPECT_EQ(s.tabs->selectedIndex(), 0u);
    auto image = s.window->renderImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 750);
    EXPECT_EQ(image->pixelHeight(), 1334);
    // Saves the picture for viewing when the variable is set; the checks do not depend on it.
    if (const char* dir = std::getenv("TK_SCREENSHOT_DIR"))
        image->writePNGToFile(std::filesystem::path(dir) / "tabs.png");
    // The first screen appeared once; the others never loaded.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Health Data did appear"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Today load"), 0);
    // Dark title pixels in the navigation bar and the tint colour in the tab bar.
    int dark = 0, tinted = 0;
    // The middle third of the width, where the title is centred. Of these 88 by 250 pixels just
    // over 50 must be dark, so the check does not hang on exact glyph shapes.
    for (int y = 40; y < 128; ++y)
        for (int x = 250; x < 500; ++x)
            if (image->pixelAt(x, y).red < 80) ++dark;
    // The bottom 98 rows of the left third (750 / 3 = 250), which is the selected first tab.
    // Strong blue with little red picks out the tint.
    for (int y = 1236; y < 1334; ++y)
        for (int x = 0; x < 250; ++x) {
            TKPixel p = image->pixelAt(x, y);
            if (p.blue > 200 && p.red < 60) ++tinted;
        }
    EXPECT_GT(dark, 50);
    EXPECT_GT(tinted, 20);
}

TEST_F(TKViewControllerTest, SelectingTabsMovesAppearance)
{
    std::vector<std::string> log;
    auto s = makeTabs(&log);
    settle();
    log.clear();
    s.tabs->_userTappedTabAtIndex(1);
    settle();
    EXPECT_EQ(s.tabs->selectedIndex(), 1u);
    // The incoming view loads on demand, after the old screen is told it will disappear and before
    // its own appearance begins. Both "did" callbacks follow at the end, the outgoing screen
    // first.
    std::vector<std::string> expected = {"Health Data will disappear", "Today load", "Today will appear",
        "Health Data did disappear", "Today did appear"};
    EXPECT_EQ(log, expected);
}

// A tab chosen before the tab bar's own appearance has ended (as state restoration does at
// launch) appears, and the first tab goes again.
TEST_F(TKViewControllerTest, ATabChosenWhileTheTabBarComesUpAppears)
{
    std::vector<std::string> log;
    auto s = makeTabs(&log);
    // Must come before settle; afterwards Health Data would already have appeared and the case
    // would be an ordinary tab change.
    s.tabs->setSelectedIndex(2);
    settle();
    // Gives the position of the first match, or the log's size if there is none. The counts are
    // asserted first because a missing "did appear" would otherwise yield a large position and
    // pass the comparison.
    const auto at = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
    ASSERT_EQ(std::count(log.begin(), log.end(), "Sources will appear"), 1);
    ASSERT_EQ(std::count(log.begin(), log.end(), "Sources did appear"), 1);
    EXPECT_LT(at("Sources will appear"), at("Sources did appear"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "Health Data did appear"), 0) << "the first tab never showed";
    // Whether the first tab gets a disappearance at all is left open, but one that begins must
    // also end.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Health Data did disappear"),
        std::count(log.begin(), log.end(), "Health Data will disappear"));
}

TEST_F(TKViewControllerTest, PushAndPopRunAppearanceAndBackButtonPops)
{
    std::vector<std::string> log;
    auto s = makeTabs(&log);
    settle();
    log.clear();
    auto detail = std::make_shared<RecordingController>("Detail", &log);
    s.navs[0]->pushViewController(detail, true);
    settle();
    EXPECT_EQ(s.navs[0]->topViewController(), detail);
    EXPECT_EQ(detail->navigationController(), s.navs[0]);
    EXPECT_NE(std::find(log.begin(), log.end(), "Detail did appear"), log.end());
    // Set after the push has settled, so the bar has to take up a change to the item on show and
    // still keep its back button.
    detail->navigationItem()->setRightBarButtonItem(
        std::make_shared<TKBarButtonItem>(TKBarButtonSystemItemDone, nullptr));
    settle();
    if (const char* dir = std::getenv("TK_SCREENSHOT_DIR"))
        s.window->writeScreenshot(std::filesystem::path(dir) / "pushed.png");
    auto back = s.navs[0]->navigationBar()->_backButton();
    ASSERT_TRUE(back);
    // The text comes from the title of the screen underneath, not from Detail.
    EXPECT_EQ(back->currentTitle(), "\u2039 Health Data");
    log.clear();
    back->_handleTap({1, 1});
    settle();
    EXPECT_EQ(s.navs[0]->viewControllers().size(), 1u);
    // The uncovered screen's appearance must be the last event of the pop.
    EXPECT_EQ(log.back(), "Health Data did appear");
    EXPECT_EQ(detail->parentViewController(), nullptr);
}

TEST_F(TKViewControllerTest, AlertOverTabBarAnswersOnceAndDismissalCompletes)
{
    std::vector<std::string> log;
    auto s = makeTabs(&log);
    settle();
    int handled = 0, presentedDone = 0;
    auto alert = TKAlertController::alertControllerWithTitle("Export", "Export all data?", TKAlertControllerStyleAlert);
    alert->addAction(TKAlertAction::actionWithTitle("Cancel", TKAlertActionStyleCancel, nullptr));
    // The handler counts its calls, to show that the alert answers once.
    alert->addAction(TKAlertAction::actionWithTitle(
        "Export", TKAlertActionStyleDefault, [&](const std::shared_ptr<TKAlertAction>&) { ++handled; }));
    s.tabs->presentViewController(alert, true, [&] { ++presentedDone; });
    settle();
    EXPECT_EQ(presentedDone, 1);
    EXPECT_EQ(s.tabs->presentedViewController(), alert);
    if (const char* dir = std::getenv("TK_SCREENSHOT_DIR"))
        s.window->writeScreenshot(std::filesystem::path(dir) / "alert.png");
    // The screens under an alert stay visible.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Health Data will disappear"), 0);
    // The second tap comes before settle, so its refusal cannot rely on the dismissal having had
    // time to finish: the first answer alone must close the alert to further ones.
    EXPECT_TRUE(alert->_tapActionWithTitle("Export"));
    EXPECT_FALSE(alert->_tapActionWithTitle("Export"));
    settle();
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(s.tabs->presentedViewController(), nullptr);
    int dismissed = 0;
    // Nothing is presented any more, yet the completion must still run, or a caller waiting for it
    // would never continue.
    s.tabs->dismissViewControllerAnimated(true, [&] { ++dismissed; });
    settle();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(TKViewControllerTest, FullScreenPresentationHidesPresenterAndSecondPresentIsRefused)
{
    std::vector<std::string> log;
    auto s = makeTabs(&log);
    settle();
    log.clear();
    auto modal = std::make_shared<RecordingController>("Modal", &log);
    auto other = std::make_shared<RecordingController>("Other", &log);
    // Asked of the innermost screen, but taken over by the tab bar controller: the links checked
    // below name tabs as presenter. The second request, made on tabs itself, therefore meets a
    // presentation already there and is refused.
    s.navs[0]->topViewController()->presentViewController(modal, false, nullptr);
    s.tabs->presentViewController(other, false, nullptr);
    settle();
    EXPECT_EQ(s.tabs->presentedViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), s.tabs);
    EXPECT_NE(std::find(log.begin(), log.end(), "Health Data did disappear"), log.end());
    // The refused controller must not even have its view made.
    EXPECT_EQ(std::find(log.begin(), log.end(), "Other load"), log.end());
    bool done = false;
    // Called on the presented screen itself, this closes that screen, and the one beneath gets its
    // appearance callbacks again.
    modal->dismissViewControllerAnimated(false, [&] { done = true; });
    settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(log.back(), "Health Data did appear");
}

namespace {
// Acts as its own delegate: refuses the last tab and counts the selections reported to it.
class SelfDelegatingTabs : public TKTabBarController, public TKTabBarControllerDelegate {
public:
    // No shared pointer owns the object while its constructor runs, and an owning one kept inside
    // it would later keep it alive for good, so the delegate is registered unowned.
    SelfDelegatingTabs() { setUnownedDelegate(this); }
    bool shouldSelectViewController(TKTabBarController&, const std::shared_ptr<TKViewController>& vc) override
    {
        // back() needs at least one controller in the list, so set the controllers before a tab
        // can be tapped.
        return vc != viewControllers().back();
    }
    void didSelectViewController(TKTabBarController&, const std::shared_ptr<TKViewController>&) override
    {
        ++selections;
    }
    int selections = 0;
};
} // namespace

TEST_F(TKViewControllerTest, TabBarControllerCanBeItsOwnDelegateAndRefuseATab)
{
    auto window = std::make_shared<TKWindow>();
    auto tabs = std::make_shared<SelfDelegatingTabs>();
    tabs->setViewControllers({std::make_shared<TKViewController>(), std::make_shared<TKViewController>(),
        std::make_shared<TKViewController>()});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    settle();
    // Index 1 is allowed and counted. Index 2 is the last tab, so it is refused and the count
    // stays at 1.
    tabs->_userTappedTabAtIndex(1);
    tabs->_userTappedTabAtIndex(2);
    tabs->setSelectedIndex(0); // in code: the delegate is not asked
    EXPECT_EQ(tabs->selections, 1);
    EXPECT_EQ(tabs->selectedIndex(), 0u);
}

TEST_F(TKViewControllerTest, NavigationStackKeepsParentLinksBeforeItsViewLoads)
{
    auto root = std::make_shared<TKViewController>();
    auto nav = std::make_shared<TKNavigationController>(root);
    auto pushed = std::make_shared<TKViewController>();
    // There is no window here, so the links must come from the stack operations themselves and not
    // from loading a view.
    nav->pushViewController(pushed, false);
    EXPECT_EQ(pushed->navigationController(), nav);
    EXPECT_EQ(root->navigationController(), nav);
    // Popping hands back the removed controller and clears its parent link.
    EXPECT_EQ(nav->popViewControllerAnimated(false), pushed);
    EXPECT_EQ(pushed->parentViewController(), nullptr);
    // Neither the push nor the pop may create the view as a side effect.
    EXPECT_FALSE(nav->isViewLoaded());
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr); // the root stays
}
