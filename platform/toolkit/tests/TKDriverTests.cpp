/*
 * Drives whole screens the way a user would and checks what the driver reports against the state
 * of the controllers. A test puts up a window, lets a TKDriver tap, scroll, type or rotate, and
 * calls settle so that transitions finish before it looks at the result. The script tests run the
 * same actions from text, where parsing and running fail separately and errors carry the line of
 * the step. Small screens defined here supply the behaviour under test: pushing, turning with the
 * device, and loading data from another queue.
 */
#include "TKDriver.h"

#include "BSNotificationCenter.h"
#include "DQQueue.h"
#include "TKActivityViewController.h"
#include "TKAlertController.h"
#include "TKApplication.h"
#include "TKButton.h"
#include "TKDriverError.h"
#include "TKInterfaceOrientation.h"
#include "TKLabel.h"
#include "TKNavigationController.h"
#include "TKScript.h"
#include "TKScrollView.h"
#include "TKTabBarController.h"
#include "TKToolkitTestSupport.h"

#include <csignal>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

// A screen whose title also names its button, so that a test can tell screens apart by text:
// "Today" shows "Open Today", and the screen it pushes shows "Detail" and "Open Detail".
class ButtonScreen : public TKViewController {
public:
    explicit ButtonScreen(std::string name) { setTitle(std::move(name)); }
    void viewDidLoad() override
    {
        view()->setBackgroundColor(TKColor::whiteColor());
        auto button = TKButton::buttonWithType(TKButtonTypeSystem);
        button->setTitle("Open " + title());
        button->setFrame(TKRectMake(20, 100, 200, 44));
        // The button belongs to the screen's view, so a strong reference in its action would form
        // a cycle and keep the screen alive for good.
        std::weak_ptr<TKViewController> weak = shared_from_this();
        button->addAction(
            [weak](const std::shared_ptr<TKControl>&) {
                auto self = weak.lock();
                // The screen may be gone, or may stand outside a navigation controller; the tap
                // then does nothing.
                if (self && self->navigationController())
                    self->navigationController()->pushViewController(std::make_shared<ButtonScreen>("Detail"), true);
            },
            TKControlEventTouchUpInside);
        view()->addSubview(button);
        // 1000 points of content in a frame 200 high leave offsets from 0 to 800, the limit that
        // the scroll test checks.
        scroll = std::make_shared<TKScrollView>(TKRectMake(0, 200, 375, 200));
        scroll->setContentSize({375, 1000});
        view()->addSubview(scroll);
    }
    // Null until the view has loaded, so a test settles the driver before it reads this.
    std::shared_ptr<TKScrollView> scroll;
};

// Three tabs, each with a navigation stack of its own, in a key window. Tests rely on the order:
// index 0 is "Health Data", 1 is "Today", 2 is "Sources". Constructing it shows the window at
// once.
struct App {
    std::shared_ptr<TKWindow> window = std::make_shared<TKWindow>();
    std::shared_ptr<TKTabBarController> tabs = std::make_shared<TKTabBarController>();
    App()
    {
        std::vector<std::shared_ptr<TKViewController>> list;
        for (std::string name : {"Health Data", "Today", "Sources"})
            list.push_back(std::make_shared<TKNavigationController>(std::make_shared<ButtonScreen>(name)));
        tabs->setViewControllers(list);
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
    }
};

} // namespace

class TKDriverTest : public TKToolkitTest { };

TEST_F(TKDriverTest, TapsButtonsTabsAndBackThroughHitTesting)
{
    App app;
    TKDriver driver;
    ASSERT_TRUE(driver.settle());
    EXPECT_TRUE(driver.tapText("Open Health Data"));
    driver.settle();
    // The unchecked cast is valid because App wraps each tab's screen in a navigation controller.
    auto nav = std::static_pointer_cast<TKNavigationController>(app.tabs->viewControllers()[0]);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(driver.isShowingText("Detail"));
    // The pushed screen's button reads "Open Detail", so the old text must be gone with the
    // covered screen.
    EXPECT_FALSE(driver.isShowingText("Open Health Data"));
    EXPECT_TRUE(driver.tapText("Sources")) << driver.lastError();
    driver.settle();
    EXPECT_EQ(app.tabs->selectedIndex(), 2u);
    // The first tab kept its pushed screen while another tab was selected. Coming back shows
    // "Detail" again, which gives the back button something to pop: two controllers become one.
    EXPECT_TRUE(driver.tapTab(0));
    driver.settle();
    EXPECT_TRUE(driver.tapBackButton());
    driver.settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // A tap that finds nothing returns false and leaves the text it looked for in lastError.
    EXPECT_FALSE(driver.tapText("Nothing like this"));
    EXPECT_NE(driver.lastError().find("Nothing like this"), std::string::npos);
    EXPECT_FALSE(driver.viewsOfClass("TKTabBar").empty());
}

TEST_F(TKDriverTest, ScrollMovesTheFrontmostScrollViewWithinItsContent)
{
    App app;
    TKDriver driver;
    driver.settle();
    auto screen = std::static_pointer_cast<ButtonScreen>(
        std::static_pointer_cast<TKNavigationController>(app.tabs->viewControllers()[0])->topViewController());
    EXPECT_TRUE(driver.scroll(300));
    EXPECT_EQ(screen->scroll->contentOffset().y, 300);
    // 300 + 5000 would go far past the end, so the offset stops at 1000 - 200 = 800 and the scroll
    // still counts as done.
    EXPECT_TRUE(driver.scroll(5000));
    EXPECT_EQ(screen->scroll->contentOffset().y, 800);
}

// The application's windows over a data directory of the test's own, and a file to share.
class TKShareSheetTest : public TKDriverTest {
protected:
    // The windows come after the application's reset.
    std::filesystem::path sharedFile(const std::string& bytes)
    {
        // Built here and not as a plain member, because the fixture's members are constructed
        // before its SetUp runs.
        app = std::make_unique<App>();
        auto file = home / "export.zip";
        // The unnamed stream closes at the end of this statement, so the bytes are on disk before
        // anyone reads the file.
        std::ofstream(file) << bytes;
        driver.settle();
        return file;
    }
    // Must stay declared ahead of the environment variable below, whose value is made from this
    // path. Destruction runs in reverse, so the variable is restored before the directory goes.
    BSTestTemporaryDirectory home;
    BSTestScopedEnvironment data{"XDG_DATA_HOME", (home / "data").string()};
    std::unique_ptr<App> app;
    TKDriver driver;
};

TEST_F(TKShareSheetTest, WritesItemsIntoTheOutboxAndSaysWhere)
{
    auto file = sharedFile("zip bytes");
    // One item is a file and the other plain text. The file keeps its own name in the outbox; the
    // text has none and is named after its position, second of two, hence item-2.txt.
    auto sheet = std::make_shared<TKActivityViewController>(
        std::vector<TKActivityItemOrSource>{*BSURL::fileURLWithPath(file.string()), std::string("a note")});
    sheet->setExcludedActivityTypes({TKActivityTypePrint});
    std::string type;
    // Counted, not just flagged, so that a handler called twice fails the test.
    int calls = 0;
    bool completed = false;
    sheet->setCompletionWithItemsHandler([&](const TKActivityType& t, bool c, const std::vector<TKActivityItem>&,
                                             const std::shared_ptr<const BSError>& error) {
        type = t;
        completed = c;
        ++calls;
        EXPECT_EQ(error, nullptr);
    });
    app->tabs->presentViewController(sheet, true);
    driver.settle();
    EXPECT_TRUE(driver.tapAlertAction("Save to Outbox"));
    driver.settle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(completed);
    EXPECT_EQ(type, TKActivityTypeSaveToOutbox);
    EXPECT_EQ(BSTestReadFile(sheet->_lastOutboxFolder() / "export.zip"), "zip bytes");
    EXPECT_EQ(BSTestReadFile(sheet->_lastOutboxFolder() / "item-2.txt"), "a note");
    // The desktop's stand-in for a share sheet says where the items went.
    auto report = std::dynamic_pointer_cast<TKAlertController>(app->tabs->presentedViewController());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title(), "Saved to Outbox");
    EXPECT_EQ(report->message(), "Saved in " + sheet->_lastOutboxFolder().string());
    EXPECT_TRUE(driver.tapAlertAction("OK"));
    driver.settle();
    // Closing the report leaves nothing presented, and with no alert on screen an alert action
    // can't be tapped, whatever its title.
    EXPECT_EQ(app->tabs->presentedViewController(), nullptr);
    EXPECT_FALSE(driver.tapAlertAction("Cancel"));
}

// A copy cut off part way (here by the file size limit, as by a full disk) leaves nothing in
// the outbox, reports the failure with its reason and keeps the shared file.
TEST_F(TKShareSheetTest, OutboxThatCannotBeWrittenKeepsNoPartialCopyAndSaysWhy)
{
    // Four times the 64 KiB limit set below, so the copy starts and then breaks off part way.
    const std::string bytes(256 * 1024, 'z');
    auto file = sharedFile(bytes);
    auto sheet = std::make_shared<TKActivityViewController>(
        std::vector<TKActivityItemOrSource>{*BSURL::fileURLWithPath(file.string())});
    int calls = 0;
    // Starts as true so that the check for false proves the handler set it.
    bool completed = true;
    std::shared_ptr<const BSError> error;
    sheet->setCompletionWithItemsHandler([&](const TKActivityType&, bool c, const std::vector<TKActivityItem>&,
                                             const std::shared_ptr<const BSError>& e) {
        completed = c;
        error = e;
        ++calls;
    });
    app->tabs->presentViewController(sheet, true);
    driver.settle();
    {
        // Lowers the size limit for files written by this process and puts it back at the end of
        // the block, also when the block is left early. The limit affects the whole process, so
        // anything else written meanwhile, such as a log or a screenshot, would be cut too.
        struct FileSizeLimit {
            rlimit saved{};
            void (*savedHandler)(int) = nullptr;
            FileSizeLimit()
            {
                getrlimit(RLIMIT_FSIZE, &saved);
                rlimit small = saved;
                // Just the soft limit is lowered. The hard one stays as it was, which lets an
                // unprivileged process raise the soft limit again in the destructor.
                small.rlim_cur = 64 * 1024;
                setrlimit(RLIMIT_FSIZE, &small);
                // Going over the limit raises SIGXFSZ, which ends the process by default. With the
                // signal ignored, the write fails with an error instead, and the copying code gets
                // to handle it.
                savedHandler = std::signal(SIGXFSZ, SIG_IGN);
            }
            ~FileSizeLimit()
            {
                // The limit goes back before the signal handler, so at no moment is the low limit
                // in force with the default, fatal action.
                setrlimit(RLIMIT_FSIZE, &saved);
                std::signal(SIGXFSZ, savedHandler);
            }
        } limit;
        // The limit covers this tap alone. A copy put off until the settle below would escape it
        // and succeed, and the test would fail.
        EXPECT_TRUE(driver.tapAlertAction("Save to Outbox"));
    }
    driver.settle();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(completed);
    ASSERT_TRUE(error);
    // The reason is the system's ("Input/output error" from a cut copy, "No space left on device").
    EXPECT_EQ(error->localizedDescription().rfind("\"export.zip\" cannot be saved to the outbox: ", 0), 0u)
        << error->localizedDescription();
    // No folder is recorded for a failed save, and the outbox itself may be missing or empty,
    // depending on how far the save got before it was undone.
    EXPECT_TRUE(sheet->_lastOutboxFolder().empty());
    const auto outbox = TKApplication::sharedApplication()->outboxDirectory();
    EXPECT_TRUE(!std::filesystem::exists(outbox) || std::filesystem::is_empty(outbox));
    // Read back in full, to show that the failure did not cost the user the original.
    EXPECT_EQ(BSTestReadFile(file), bytes);
    auto report = std::dynamic_pointer_cast<TKAlertController>(app->tabs->presentedViewController());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title(), "Could Not Save to Outbox");
    EXPECT_EQ(report->message(), error->localizedDescription());
    EXPECT_TRUE(driver.tapAlertAction("OK"));
}

TEST_F(TKDriverTest, ScriptRunsStepsAndNamesTheFailingLine)
{
    App app;
    TKDriver driver;
    BSTestTemporaryDirectory shots;
    BSErrorRef error;
    auto script = TKScript::parse("# a comment\n"
                                  "animations off\n"
                                  "tap \"Open Health Data\"\n"
                                  "expect Detail\n"
                                  "tap-tab Today\n"
                                  "screenshot today\n"
                                  "tap \"No such button\"\n"
                                  "tap-tab 0\n",
        &error);
    ASSERT_TRUE(script) << (error ? error->description() : "");
    EXPECT_FALSE(script->run(driver, shots.path(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), TKDriverErrorDomain);
    EXPECT_EQ(error->code(), TKDriverErrorCodeStepFailed);
    EXPECT_NE(error->localizedDescription().find("line 7: tap \"No such button\""), std::string::npos)
        << error->description();
    EXPECT_TRUE(std::filesystem::exists(shots / "today.png"));
    EXPECT_EQ(app.tabs->selectedIndex(), 1u);
    // The script's "animations off" changes a setting shared by all views and outlives the run, so
    // it's turned back on for the tests that follow.
    TKView::setAnimationsEnabled(true);
    // Cleared before each new failure; otherwise the checks below could pass on the error left by
    // the one before.
    error = nullptr;
    EXPECT_FALSE(TKScript::parse("fly away\n", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), TKDriverErrorCodeInvalidScript);
    EXPECT_EQ(error->localizedDescription(), "line 1: unknown step \"fly\"");
    error = nullptr;
    EXPECT_FALSE(TKScript::parse("tap \"open\n", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), TKDriverErrorCodeInvalidScript);
    EXPECT_EQ(error->localizedDescription(), "line 1: unterminated quoted text: tap \"open");
    // A step's own reason follows its line and text.
    for (const auto& [source, description] : std::vector<std::pair<std::string, std::string>>{
             {"tap-point 1\n", "line 1: tap-point 1: expected tap-point X Y"},
             {"expect \"No such text\"\n", "line 1: expect \"No such text\": \"No such text\" is not shown"},
         }) {
        error = nullptr;
        // Both scripts parse. A missing coordinate, like a text that isn't shown, comes to light
        // when the step runs, so the code is StepFailed and not InvalidScript.
        auto failing = TKScript::parse(source, &error);
        ASSERT_TRUE(failing) << source;
        EXPECT_FALSE(failing->run(driver, shots.path(), &error)) << source;
        ASSERT_TRUE(error) << source;
        EXPECT_EQ(error->code(), TKDriverErrorCodeStepFailed);
        EXPECT_EQ(error->localizedDescription(), description);
    }
}

namespace {

// A screen that stays upright and, told the device turned to landscape, presents one that shows
// only in landscape (and dismisses it when the device is upright again), as a chart does.
class UprightScreen : public TKViewController {
public:
    // Listens for the device's turns for as long as the screen lives. The observer holds a bare
    // pointer to the screen, which is why the destructor has to remove it.
    UprightScreen()
    {
        _token = BSNotificationCenter::defaultCenter().addObserver(
            TKDeviceOrientationDidChangeNotification, nullptr, [this](const BSNotification& note) {
                const auto orientation
                    = static_cast<TKInterfaceOrientation>(note.userInfo()["orientation"].int64Value());
                // Presenting is put off to the main queue and so happens after the notification
                // has been delivered. A driver that looked at the screen on top right after
                // posting would still find the upright one.
                DQQueue::main()->async([this, orientation] {
                    // The check for a presented screen keeps a turn from one landscape side to the
                    // other from stacking a second one.
                    if (TKInterfaceOrientationIsLandscape(orientation) && !presentedViewController()) {
                        presentViewController(std::make_shared<LandscapeScreen>(), false);
                    } else if (TKInterfaceOrientationIsPortrait(orientation) && presentedViewController()) {
                        dismissViewControllerAnimated(false);
                    }
                });
            });
    }
    ~UprightScreen() override { BSNotificationCenter::defaultCenter().removeObserver(_token); }

private:
    // The constructor above can use this class before its declaration, since bodies of member
    // functions are compiled once the enclosing class is complete.
    class LandscapeScreen : public TKViewController {
    public:
        // Without landscape in this mask the interface would have no screen on top that supports
        // the turn, and the rotation could not follow the device.
        [[nodiscard]] uint64_t supportedInterfaceOrientations() const override
        {
            return TKInterfaceOrientationMaskLandscape;
        }
    };
    BSNotificationObserverToken _token{};
};

} // namespace

// The interface turns with the device once the screen on top supports the turn: a landscape
// screen that an upright one presents on hearing of it, and the upright one again after.
TEST_F(TKDriverTest, RotateFollowsAScreenPresentedOnTheTurn)
{
    auto window = std::make_shared<TKWindow>();
    auto screen = std::make_shared<UprightScreen>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    TKDriver driver;
    // Succeeds once the interface has turned, which needs the landscape screen that the main queue
    // has yet to present. The later checks depend on it, so a failure here ends the test.
    ASSERT_TRUE(driver.rotate(TKInterfaceOrientationLandscapeLeft)) << driver.lastError();
    EXPECT_TRUE(screen->presentedViewController());
    EXPECT_EQ(TKApplication::sharedApplication()->statusBarOrientation(), TKInterfaceOrientationLandscapeLeft);
    ASSERT_TRUE(driver.rotate(TKInterfaceOrientationPortrait)) << driver.lastError();
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(TKApplication::sharedApplication()->statusBarOrientation(), TKInterfaceOrientationPortrait);
}

// A tap on what shows only sometimes: taken when shown, nothing (and no failure) when not.
TEST_F(TKDriverTest, ScriptTapIfTapsOnlyWhatIsShown)
{
    App app;
    TKDriver driver;
    BSTestTemporaryDirectory shots;
    BSErrorRef error;
    // The first tap-if pushes the detail screen and the other two find nothing. A tap-if that
    // failed on a missing text would stop the script before its last line.
    auto script = TKScript::parse("animations off\n"
                                  "tap-if \"Open Health Data\"\n"
                                  "expect Detail\n"
                                  "tap-if \"Open Health Data\"\n"
                                  "tap-if \"No such button\"\n"
                                  "expect Detail\n",
        &error);
    ASSERT_TRUE(script) << (error ? error->description() : "");
    EXPECT_TRUE(script->run(driver, shots.path(), &error)) << (error ? error->description() : "");
    TKView::setAnimationsEnabled(true);
    auto navigation = std::dynamic_pointer_cast<TKNavigationController>(app.tabs->selectedViewController());
    ASSERT_TRUE(navigation);
    // The detail screen shows "Open Detail": the second tap found no "Open Health Data".
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

TEST_F(TKDriverTest, AlertTextFieldsTakeTypedText)
{
    App app;
    TKDriver driver;
    driver.settle();
    auto alert = TKAlertController::alertControllerWithTitle("Name", "", TKAlertControllerStyleAlert);
    alert->addTextFieldWithConfigurationHandler(
        [](const std::shared_ptr<TKTextField>& field) { field->setPlaceholder("First name"); });
    std::string typed;
    // The field is read inside the action, at the moment of the tap. Capturing the alert by
    // reference also avoids a cycle, since the alert holds this action; the local variable
    // outlives the tap.
    alert->addAction(TKAlertAction::actionWithTitle("OK", TKAlertActionStyleDefault,
        [&](const std::shared_ptr<TKAlertAction>&) { typed = alert->textFields()[0]->text(); }));
    app.tabs->presentViewController(alert, true);
    driver.settle();
    // An empty field shows its placeholder, which makes it findable by that text. The tap gives
    // the field the focus, and typeText then has somewhere to put its characters.
    EXPECT_TRUE(driver.tapText("First name"));
    EXPECT_TRUE(driver.typeText("Ada"));
    EXPECT_TRUE(driver.tapText("OK"));
    driver.settle();
    EXPECT_EQ(typed, "Ada");
}

namespace {

// A screen that, as a chart does, asks for its data when first drawn: the work hops along a
// queue of its own many times before it hands the value to the main queue.
class LoadingScreen : public TKViewController {
public:
    // Sets up a chain that one tap starts: the button reveals the trigger, the trigger is drawn
    // for the first time, and that drawing asks for the value which ends up in the label.
    void viewDidLoad() override
    {
        view()->setBackgroundColor(TKColor::whiteColor());
        auto button = TKButton::buttonWithType(TKButtonTypeSystem);
        button->setTitle("Load");
        button->setFrame(TKRectMake(20, 100, 200, 44));
        value = std::make_shared<TKLabel>();
        value->setFrame(TKRectMake(20, 200, 200, 30));
        auto trigger = std::make_shared<DrawTrigger>(value);
        trigger->setFrame(TKRectMake(0, 300, 10, 10));
        // Hidden views aren't drawn, so nothing is loaded until the button is tapped. Shown from
        // the start, the trigger would load during the first frames and the tap would have nothing
        // to time.
        trigger->setHidden(true);
        // Weak, as the trigger and the button both belong to the same view and neither should keep
        // the other alive.
        std::weak_ptr<DrawTrigger> weakTrigger = trigger;
        button->addAction(
            [weakTrigger](const std::shared_ptr<TKControl>&) {
                if (auto shown = weakTrigger.lock()) shown->setHidden(false);
            },
            TKControlEventTouchUpInside);
        view()->addSubview(button);
        view()->addSubview(value);
        view()->addSubview(trigger);
    }
    // Public so that the test can read the text; empty until the data arrives.
    std::shared_ptr<TKLabel> value;

private:
    // A view that loads data as a side effect of being drawn, and does so once in its life.
    class DrawTrigger : public TKView {
    public:
        explicit DrawTrigger(std::weak_ptr<TKLabel> label)
            : _label(std::move(label))
        {
        }
        void drawRect(const TKRect&) override
        {
            // Later frames draw this view again. Without the flag each would start a new load, and
            // the second tap would have work to wait for.
            if (_asked) return;
            _asked = true;
            auto queue = DQQueue::createSerial("test.loading-screen");
            hop(queue, 200, _label);
        }

    protected:
        // Declares that the view has something to draw, although drawRect paints nothing, so that
        // drawRect is called.
        [[nodiscard]] bool _drawsContent() const override { return true; }

    private:
        // Queues one block that either queues the next or, at zero, hands over to the main queue.
        // From 200 that makes 201 blocks on the serial queue and one on the main queue. The next
        // block is queued before the current one ends, so the queue isn't idle between hops. The
        // blocks hold the queue alive, as the caller's own reference ends with drawRect.
        static void hop(const std::shared_ptr<DQQueue>& queue, int left, std::weak_ptr<TKLabel> label)
        {
            queue->async([queue, left, label] {
                if (left > 0) {
                    hop(queue, left - 1, label);
                    return;
                }
                DQQueue::main()->async([label] {
                    // The label is touched on the main queue alone, and may be gone by then if the
                    // screen was closed.
                    if (auto shown = label.lock()) shown->setText("72 BPM");
                });
            });
        }
        std::weak_ptr<TKLabel> _label;
        bool _asked = false;
    };
};

} // namespace

// After a tap, frames are drawn until the picture is still: the data that the first frame's
// drawing asked for on another queue is in the still frame, and only the interface-working
// steps of a script are timed, each by its line.
TEST_F(TKDriverTest, ScriptTimesEachStepToTheFrameWithItsData)
{
    auto window = std::make_shared<TKWindow>();
    auto screen = std::make_shared<LoadingScreen>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    TKDriver driver;
    BSTestTemporaryDirectory shots;
    BSErrorRef error;
    auto script = TKScript::parse("animations off\n"
                                  "tap Load\n"
                                  "expect \"72 BPM\"\n"
                                  "screenshot loaded\n"
                                  "wait\n"
                                  "tap Load\n",
        &error);
    ASSERT_TRUE(script) << (error ? error->description() : "");
    std::vector<std::pair<int, TKDriverFrameTimes>> timed;
    // Called for the steps that work the interface. Of the six lines just the taps on 2 and 6 are
    // reported, while expect, screenshot, wait and the animation setting are not.
    script->setStepTimesHandler(
        [&](const TKScript::Step& step, const TKDriverFrameTimes& times) { timed.emplace_back(step.line, times); });
    EXPECT_TRUE(script->run(driver, shots.path(), &error)) << (error ? error->description() : "");
    TKView::setAnimationsEnabled(true);
    ASSERT_EQ(timed.size(), 2u);
    EXPECT_EQ(timed[0].first, 2);
    // A frame without the value, one with it, one that shows nothing changed.
    EXPECT_EQ(timed[0].second.frames, 3);
    // The value arrives after the first frame, so the still picture must come later than that
    // frame.
    EXPECT_GT(timed[0].second.stillFrame, timed[0].second.firstFrame);
    EXPECT_EQ(timed[1].first, 6);
    // Nothing changes on the second tap: its first frame is the still one.
    EXPECT_EQ(timed[1].second.frames, 2);
    // The trigger is already visible and has already asked, so the second tap changes nothing. The
    // second of the two frames serves to find that out.
    EXPECT_EQ(timed[1].second.stillFrame, timed[1].second.firstFrame);
    EXPECT_EQ(screen->value->text(), "72 BPM");
}
