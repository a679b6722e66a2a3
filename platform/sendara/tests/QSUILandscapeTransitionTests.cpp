#include "QSUILandscapeTransition.h"

#include "TKDriver.h"
#include "TKToolkitTestSupport.h"
#include "TKViewController.h"
#include "TKWindow.h"

#include <gtest/gtest.h>

namespace {

class TurningScreen final : public TKViewController, public QSUILandscapeTransitionDelegate {
public:
    uint64_t supportedInterfaceOrientations() const override { return TKInterfaceOrientationMaskAllButUpsideDown; }
    bool shouldTransitionToLandscapeViewControllerWithTransition(QSUILandscapeTransition&) override
    {
        ++asked;
        return allows;
    }
    std::shared_ptr<TKViewController> landscapeViewControllerForLandscapeTransition(QSUILandscapeTransition&) override
    {
        made = std::make_shared<LandscapeScreen>();
        return made;
    }
    struct LandscapeScreen final : TKViewController {
        uint64_t supportedInterfaceOrientations() const override { return TKInterfaceOrientationMaskLandscape; }
    };
    int asked = 0;
    bool allows = true;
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
    EXPECT_EQ(screen->asked, 1);
    // The device turns back; the landscape screen itself does not turn (it supports landscape
    // only), the transition dismisses it.
    (void)driver.rotate(TKInterfaceOrientationPortrait);
    settle();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_FALSE(transition->isPresentingLandscape());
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
    EXPECT_EQ(screen->asked, 1);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_FALSE(screen->made);
}
