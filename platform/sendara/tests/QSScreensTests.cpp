/*
 * Exercises screen-level pieces without showing a window: the profile button of a navigation
 * controller, a table controller, the loading of app icons, and helpers for labels, images and
 * buttons. Taps are simulated by calling the action directly and counted through an observer or a
 * handler. Icon loading is asynchronous, so that test turns the main run loop until the answer
 * arrives.
 */
#include "BSRunLoop.h"
#include "QSAppImageManager.h"
#include "QSNavigationController.h"
#include "QSSendaraTestSupport.h"
#include "QSTabBarController.h"
#include "QSTableViewController.h"
#include "QSViewAdditions.h"
#include "TKButton.h"
#include "TKFont.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKLabel.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Counts taps, so a test can tell one notification from none or from a repeat.
class TapObserver final : public QSProfileIconObserver {
public:
    void didTapProfileIcon() override { ++taps; }
    int taps = 0;
};

} // namespace

TEST(QSNavigationController, OneProfileButtonTellsItsObserver)
{
    const auto root = std::make_shared<QSViewController>();
    const auto navigation = std::make_shared<QSNavigationController>(root);
    const auto item = navigation->commonProfileBarButtonItem();
    // Repeated calls must return the same item, or an observer set on one would miss taps on
    // another. The next check shows that a different navigation controller has its own.
    EXPECT_EQ(navigation->commonProfileBarButtonItem(), item);
    EXPECT_NE(std::make_shared<QSNavigationController>()->commonProfileBarButtonItem(), item);
    auto observer = std::make_shared<TapObserver>();
    item->setProfileIconObserver(observer);
    item->_profileIconTapped();
    EXPECT_EQ(observer->taps, 1);
    observer.reset(); // held weakly: a later tap goes nowhere
    item->_profileIconTapped();
    EXPECT_FALSE(item->profileIconObserver());
}

TEST(QSTableViewController, ViewIsATableOfItsStyle)
{
    const auto controller = std::make_shared<QSTableViewController>(TKTableViewStyleGrouped);
    EXPECT_EQ(controller->style(), TKTableViewStyleGrouped);
    const auto table = controller->tableView();
    ASSERT_TRUE(table);
    // The table is the controller's view itself, not a subview of it.
    EXPECT_EQ(controller->view(), table);
    EXPECT_EQ(table->style(), TKTableViewStyleGrouped);
    EXPECT_EQ(controller->numberOfRowsInSection(*table, 0), 0);
    const auto tabs = std::make_shared<QSTabBarController>();
    tabs->setViewControllers({std::make_shared<QSNavigationController>(controller)});
    EXPECT_EQ(tabs->viewControllers().size(), 1u);
}

TEST(QSAppImageManager, IconsComeFromTheRegistryOnTheMainQueue)
{
    // Declared before the manager, so the folder outlives the manager that reads from it.
    QSSendaraTestProfile folder;
    const auto registry = folder.path() / "applications";
    // The registry holds one folder per app, named by its identifier, with the icon inside as
    // icon.png.
    std::filesystem::create_directories(registry / "com.example.app");
    std::filesystem::copy_file(
        std::string(QS_SENDARA_RESOURCE_DIR) + "/images/profile.png", registry / "com.example.app" / "icon.png");
    const auto manager = std::make_shared<QSAppImageManager>(registry);
    ASSERT_TRUE(manager->defaultAppIcon());

    struct Answer {
        std::shared_ptr<TKImage> image;
        bool fromCache = false;
        bool placeholder = false;
        BSErrorRef error;
        bool arrived = false;
    };
    // Turns the callback into a return value: it runs the main loop for up to five seconds until
    // the handler sets arrived. A plain blocking wait would not do, because the handler is
    // expected on the main thread, which has to be free to run it.
    auto load = [&](const std::string& identifier) {
        Answer answer;
        manager->loadAppIconForIdentifier(identifier,
            [&](const std::shared_ptr<TKImage>& image, bool fromCache, bool placeholder, const BSErrorRef& error) {
                EXPECT_TRUE(BSRunLoop::isMainThread());
                // The values fill Answer in declaration order, so reordering its members means
                // changing this line too.
                answer = {image, fromCache, placeholder, error, true};
            });
        EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return answer.arrived; }, 5));
        return answer;
    };
    const auto first = load("com.example.app");
    EXPECT_TRUE(first.image);
    EXPECT_FALSE(first.placeholder);
    EXPECT_FALSE(first.error);
    // The same identifier was loaded just above, so this answer must come from the cache.
    EXPECT_TRUE(load("com.example.app").fromCache);

    const auto missing = load("com.example.missing");
    // A failed lookup reports an error and flags a placeholder as well.
    EXPECT_TRUE(missing.placeholder);
    EXPECT_TRUE(missing.error);
    // An identifier that would leave the registry folder is refused.
    const auto escaping = load("../../etc");
    EXPECT_TRUE(escaping.placeholder);
    EXPECT_TRUE(escaping.error);
}

TEST(QSViewAdditions, LabelScaleFactorImageHeightAndButtons)
{
    auto shortLabel = std::make_shared<TKLabel>();
    shortLabel->setFont(TKFont::systemFontOfSize(25));
    shortLabel->setText("Sleep");
    EXPECT_DOUBLE_EQ(qs_fittingScaleFactorForUILabels({shortLabel}, 300), 1.0);
    auto longLabel = std::make_shared<TKLabel>();
    longLabel->setFont(TKFont::systemFontOfSize(25));
    longLabel->setText("Reproductive Health Measurements");
    // The long text does not fit 150 at size 25, so the shared factor drops below 1. The lower
    // bound catches a factor that collapses towards zero.
    const double factor = qs_fittingScaleFactorForUILabels({shortLabel, longLabel}, 150);
    EXPECT_LT(factor, 1.0);
    EXPECT_GT(factor, 0.2);

    const auto image
        = TKImage::imageWithContentsOfFile(std::string(QS_SENDARA_RESOURCE_DIR) + "/images/donate_life_logo.png");
    ASSERT_TRUE(image);
    const TKImageView imageView(image);
    // The height keeps the image's proportions: a 256 by 64 image at width 128 would give 128 * 64
    // / 256 = 32.
    EXPECT_DOUBLE_EQ(
        qs_scaledImageViewHeightWithScaledWidth(imageView, 128), 128 * image->size().height / image->size().width);
    // Without an image there is no ratio to apply, and the result must be 0 rather than NaN.
    EXPECT_DOUBLE_EQ(qs_scaledImageViewHeightWithScaledWidth(TKImageView(), 128), 0);

    int taps = 0;
    const auto button = qs_roundRectButtonTintedWithColor(
        TKColor::redColor(), "Sign Up", [&](const std::shared_ptr<TKButton>&) { ++taps; });
    EXPECT_EQ(button->titleForState(TKControlStateNormal), "Sign Up");
    // The handler runs during this call, so the count can be checked at once.
    button->sendActionsForControlEvents(TKControlEventTouchUpInside);
    EXPECT_EQ(taps, 1);
}
