/*
 * Simulated device turns go through TKDriver against a key window, and the tests check when a
 * landscape screen is presented over the root screen and when it goes away again. One
 * TurningScreen serves as both the controller and the delegate given to the transition, so its
 * counter and its kept screen record what the transition asked for. Each test shows the window and
 * settles before creating the transition, then turns the device and reads the outcome.
 */
#include "QSUILandscapeTransition.h"

#include "TKApplication.h"
#include "TKDriver.h"
#include "TKToolkitTestSupport.h"
#include "TKViewController.h"
#include "TKWindow.h"

#include <gtest/gtest.h>

namespace {

class TurningScreen final : public TKViewController, public QSUILandscapeTransitionDelegate {
public:
    uint64_t supportedInterfaceOrientations() const override { return orientations; }
    bool shouldTransitionToLandscapeViewControllerWithTransition(QSUILandscapeTransition&) override
    {
        ++asked;
        return allows;
    }
    std::shared_ptr<TKViewController> landscapeViewControllerForLandscapeTransition(QSUILandscapeTransition&) override
    {
        // Keeps the screen it hands out so a test can compare it by identity with the presented
        // controller; a further request would replace it.
        made = std::make_shared<LandscapeScreen>();
        return made;
    }
    struct LandscapeScreen final : TKViewController {
        uint64_t supportedInterfaceOrientations() const override { return TKInterfaceOrientationMaskLandscape; }
    };
    int asked = 0;
    bool allows = true;
    uint64_t orientations = TKInterfaceOrientationMaskAllButUpsideDown;
    std::shared_ptr<TKViewController> made;
};

class QSUILandscapeTransitionTest : public TKToolkitTest { };

} // namespace

TEST_F(QSUILandscapeTransitionTest, PresentsOnATurnToLandscapeAndDismissesOnTheTurnBack)
{
    auto window = std::make_shared<TKWindow>();
    auto screen = std::make_shared<TurningScreen>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    settle();
    auto transition = QSUILandscapeTransition::create(screen, screen);
    TKDriver driver;
    EXPECT_TRUE(driver.rotate(TKInterfaceOrientationLandscapeLeft));
    settle();
    EXPECT_EQ(screen->asked, 1);
    ASSERT_TRUE(screen->made);
    EXPECT_EQ(screen->presentedViewController(), screen->made);
    EXPECT_TRUE(transition->isPresentingLandscape());
    // Turning between the two landscape orientations keeps the one screen.
    EXPECT_TRUE(driver.rotate(TKInterfaceOrientationLandscapeRight));
    settle();
    // A count of 2 here would mean the second landscape turn was treated as a new request.
    EXPECT_EQ(screen->asked, 1);
    // The device turns back; the landscape screen itself does not turn (it supports landscape
    // only), the transition dismisses it.
    (void)driver.rotate(TKInterfaceOrientationPortrait);
    settle();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_FALSE(transition->isPresentingLandscape());
}

TEST_F(QSUILandscapeTransitionTest, APortraitScreenTurnsTheInterfaceWithItsLandscapeScreenEachTime)
{
    auto window = std::make_shared<TKWindow>();
    auto screen = std::make_shared<TurningScreen>();
    // Like a detail screen: portrait only, so the interface turns with the presented screen.
    screen->orientations = TKInterfaceOrientationMaskPortrait;
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    settle();
    auto transition = QSUILandscapeTransition::create(screen, screen);
    TKDriver driver;
    // The second round shows that a dismissal leaves the transition ready to present again.
    for (int turn = 0; turn < 2; ++turn) {
        EXPECT_TRUE(driver.rotate(TKInterfaceOrientationLandscapeLeft)) << turn;
        // There is no settle() in this loop, so the presentation must be complete by the time
        // rotate returns.
        ASSERT_TRUE(screen->made);
        EXPECT_EQ(screen->presentedViewController(), screen->made);
        // The portrait size of 375 by 667 with its sides swapped.
        EXPECT_EQ(window->bounds().size, (TKSize{667, 375})) << turn;
        EXPECT_EQ(screen->made->view()->bounds().size, (TKSize{667, 375})) << turn;
        EXPECT_TRUE(driver.rotate(TKInterfaceOrientationPortrait)) << turn;
        EXPECT_EQ(screen->presentedViewController(), nullptr) << turn;
        EXPECT_EQ(window->bounds().size, (TKSize{375, 667})) << turn;
        EXPECT_EQ(screen->view()->bounds().size, (TKSize{375, 667})) << turn;
        // Cleared so that the check in the next round can pass only with a newly made screen, not
        // the one left from this round.
        screen->made.reset();
    }
    // Left by other means while the device stays turned, the landscape screen takes the
    // interface back to what the screen below supports.
    EXPECT_TRUE(driver.rotate(TKInterfaceOrientationLandscapeLeft));
    screen->dismissViewControllerAnimated(false);
    settle();
    // Interface and device orientation are separate: the interface is back in portrait while the
    // device still reports landscape left.
    EXPECT_EQ(TKApplication::sharedApplication()->statusBarOrientation(), TKInterfaceOrientationPortrait);
    EXPECT_EQ(TKApplication::sharedApplication()->deviceOrientation(), TKInterfaceOrientationLandscapeLeft);
    EXPECT_EQ(window->bounds().size, (TKSize{375, 667}));
}

TEST_F(QSUILandscapeTransitionTest, AScreenThatDeclinesStaysInPortrait)
{
    auto window = std::make_shared<TKWindow>();
    auto screen = std::make_shared<TurningScreen>();
    screen->allows = false;
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    settle();
    auto transition = QSUILandscapeTransition::create(screen, screen);
    TKDriver driver;
    (void)driver.rotate(TKInterfaceOrientationLandscapeLeft);
    settle();
    // Being asked once shows that the turn was noticed and that the delegate's refusal kept the
    // screen in portrait.
    EXPECT_EQ(screen->asked, 1);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_FALSE(screen->made);
}
