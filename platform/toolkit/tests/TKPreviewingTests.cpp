/*
 * Presses firmly through the test driver and follows what the delegate is asked and told. The
 * delegate supplies a controller for the pressed point; with a last argument of false that
 * controller stays peeked until the release, with true it is handed back to be committed. A press
 * that finds no preview returns false and fills in an error, whose text tells a delegate that
 * declined from a point with no registered source view.
 */
#include "TKPreviewing.h"

#include "TKDriverError.h"
#include "TKToolkitTestSupport.h"
#include "TKViewController.h"

#include <gtest/gtest.h>

namespace {

class Previews : public TKViewControllerPreviewingDelegate {
public:
    std::vector<TKPoint> asked;
    std::shared_ptr<TKViewController> committed;
    std::shared_ptr<TKViewController> viewControllerForLocation(
        TKViewControllerPreviewing& context, TKPoint location) override
    {
        asked.push_back(location);
        // Returning nullptr declines the preview: the press at window y 300 is y 280 in the source
        // view, past this limit.
        if (location.y > 100) return nullptr;
        context.setSourceRect({{0, 0}, {320, 100}});
        return std::make_shared<TKViewController>();
    }
    void commitViewController(TKViewControllerPreviewing&, const std::shared_ptr<TKViewController>& vc) override
    {
        committed = vc;
    }
};

class TKPreviewingTest : public TKToolkitTest {
protected:
    void TearDown() override
    {
        // The press and the screen's capability are set through free functions, not on the test's
        // own objects, so both are put back before the base fixture is torn down.
        TKDriverReleaseFirmPress();
        TKSetScreenForceTouchCapability(TKForceTouchCapabilityAvailable);
        TKToolkitTest::TearDown();
    }
};

TEST_F(TKPreviewingTest, FirmPressPeeksAndPops)
{
    auto window = std::make_shared<TKWindow>(TKRectMake(0, 0, 320, 480));
    auto screen = std::make_shared<TKViewController>();
    // Starting the view 20 points down makes window and view coordinates differ, so window y 70
    // must reach the delegate as 50.
    screen->view()->setFrame(TKRectMake(0, 20, 320, 460));
    window->addSubview(screen->view());
    EXPECT_EQ(screen->traitCollection().forceTouchCapability, TKForceTouchCapabilityAvailable);
    auto previews = std::make_shared<Previews>();
    auto context = screen->registerForPreviewingWithDelegate(previews, screen->view());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->sourceView(), screen->view());

    ASSERT_TRUE(TKDriverPressFirmly(window, {50, 70}, false));
    EXPECT_EQ(previews->asked.back(), (TKPoint{50, 50})); // in the source view
    ASSERT_NE(TKDriverPeekedViewController(), nullptr);
    EXPECT_EQ(TKDriverPeekedViewController()->view()->window(), window);
    EXPECT_EQ(context->sourceRect(), TKRectMake(0, 0, 320, 100));
    TKDriverReleaseFirmPress();
    EXPECT_EQ(TKDriverPeekedViewController(), nullptr);

    ASSERT_TRUE(TKDriverPressFirmly(window, {50, 70}, true));
    EXPECT_NE(previews->committed, nullptr);
    BSErrorRef error;
    EXPECT_FALSE(TKDriverPressFirmly(window, {50, 300}, true, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), TKDriverErrorDomain);
    EXPECT_EQ(error->code(), TKDriverErrorCodeNothingToPress);
    EXPECT_EQ(error->localizedDescription(), "nothing there has a preview");

    screen->unregisterForPreviewingWithContext(context);
    // Emptied so that the checks below read the error of the next press and not the one left by
    // the last.
    error = nullptr;
    EXPECT_FALSE(TKDriverPressFirmly(window, {50, 70}, true, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), TKDriverErrorCodeNothingToPress);
    EXPECT_EQ(error->localizedDescription(), "no previewing source view is under that point");

    TKSetScreenForceTouchCapability(TKForceTouchCapabilityUnavailable);
    EXPECT_EQ(screen->traitCollection().forceTouchCapability, TKForceTouchCapabilityUnavailable);
}

} // namespace
