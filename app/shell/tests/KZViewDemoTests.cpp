/*
 * Launches the demo application through the shared TKApplication and drives its list screen by
 * calling the table callbacks directly. The fixture reads the navigation controller from the
 * window that the launch created, so delegate, launch and settling have to come in that order. The
 * test taps the same row before and after registering a screen factory and compares the navigation
 * stack each time.
 */
#include "KZShellTestSupport.h"
#include "KZViewDemoAppDelegate.h"
#include "KZViewDemoTableViewController.h"
#include "QSDataUnitController.h"
#include "TKApplication.h"
#include "TKDriver.h"
#include "TKLabel.h"
#include "TKNavigationController.h"
#include "TKTableViewCell.h"
#include "TKView.h"
#include "TKWindow.h"

namespace {

class KZViewDemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TKApplication::sharedApplication()->_resetForTesting();
        TKView::setAnimationsEnabled(false);
        delegate = std::make_shared<KZViewDemoAppDelegate>();
        auto app = TKApplication::sharedApplication();
        app->setDelegate(delegate);
        app->_launch(BSValue::dictionary());
        TKDriver().settle();
        navigation = std::dynamic_pointer_cast<TKNavigationController>(delegate->window()->rootViewController());
    }
    void TearDown() override
    {
        // The registered factory captures locals of the test body by reference, so it is replaced
        // here before a later test could call it after those locals are gone.
        KZRegisterViewDemoScreenClass("KZCurrentValueTVCDemoViewController", nullptr);
        // The shared data-unit controller must not outlive the process's notification centre with this manager's cache.
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
        delegate.reset();
        TKApplication::sharedApplication()->_resetForTesting();
        EXPECT_TRUE(BSTestDrainMainQueue());
        TKView::setAnimationsEnabled(true);
    }

    BSTestHealthProfile profile;
    std::shared_ptr<KZViewDemoAppDelegate> delegate;
    std::shared_ptr<TKNavigationController> navigation;
};

TEST_F(KZViewDemoTest, ListsOneEntryAndPushesItsScreenOnceItIsBuilt)
{
    // SetUp's cast leaves this null when the root is another kind of controller; ASSERT stops
    // before it is dereferenced.
    ASSERT_TRUE(navigation);
    auto list = std::dynamic_pointer_cast<KZViewDemoTableViewController>(navigation->topViewController());
    ASSERT_TRUE(list);
    EXPECT_TRUE(delegate->controllerManager());
    auto table = list->tableView();
    ASSERT_EQ(list->numberOfRowsInSection(*table, 0), 1);
    EXPECT_EQ(list->cellForRowAtIndexPath(*table, TKIndexPath::forRow(0, 0))->textLabel()->text(),
        "KZCurrentValueTableViewCell");

    // The current-value cell's demonstration is not built: nothing is pushed.
    list->didSelectRowAtIndexPath(*table, TKIndexPath::forRow(0, 0));
    TKDriver().settle();
    // A size of 1 is the list screen alone.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    auto demo = std::make_shared<TKViewController>();
    std::shared_ptr<KZControllerManager> given;
    KZRegisterViewDemoScreenClass(
        "KZCurrentValueTVCDemoViewController", [&](const std::shared_ptr<KZControllerManager>& manager) {
            given = manager;
            return demo;
        });
    list->didSelectRowAtIndexPath(*table, TKIndexPath::forRow(0, 0));
    TKDriver().settle();
    EXPECT_EQ(navigation->topViewController(), demo);
    // Compares pointers: the factory must get the delegate's own manager, not an equal one.
    EXPECT_EQ(given, delegate->controllerManager());
}

} // namespace
