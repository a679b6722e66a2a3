// The first-run flow's titled screens: welcome, get started, and the Continue footer.
#include "BSUserDefaults.h"
#include "DQQueue.h"
#include "KZAppDelegate.h"
#include "KZBrowserImages.h"
#include "KZControllerManager.h"
#include "KZPallowFlowContinueFooterView.h"
#include "KZPallowFlowGetStartedViewController.h"
#include "KZPallowFlowOnboardingViewController.h"
#include "KZPallowFlowUserInfoViewController.h"
#include "KZPlayButton.h"
#include "KZPosterImageView.h"
#include "KZProfileBundle.h"
#include "KZRireriZataCategoryVideoDataProvider.h"
#include "KZRireriZataCategoryVideoPlayerViewController.h"
#include "KZRireriZataTopLevelCategoryCollectionViewCell.h"
#include "KZRireriZataViewController.h"
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "KZShellPlatform.h"
#include "KZTabBarController.h"
#include "KZUserDefaults.h"
#include "KZVideoURLManager.h"
#include "QSAdditions.h"
#include "QSSendaraFrameworkBundle.h"
#include "QSUIFunctions.h"
#include "QSViewAdditions.h"
#include "TKApplication.h"
#include "TKBarButtonItem.h"
#include "TKButton.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKNavigationBar.h"
#include "TKNavigationController.h"
#include "TKNavigationItem.h"
#include "TKPlayer.h"
#include "TKScreen.h"
#include "TKTabBar.h"
#include "TKTabBarController.h"
#include "TKWindow.h"

#include <algorithm>

namespace {

// Width in points of the onboarding video poster. furtherViews derives the height from it, and
// because it is a double the 9 / 16 fallback there divides without integer truncation.
constexpr double KZPosterWidth = 288;
// The platform's standard-defaults key that says the flow was completed.
constexpr char kQSInternalSettingsKeyCompletePallow[] = "kQSInternalSettingsKeyCompletePallow";

// The application's icon for the first run; without a shipped one, the health glyph in the key colour.
std::shared_ptr<TKImage> pallowIcon()
{
    if (auto icon = KZImageNamed("app_icon_pallow")) return icon;
    auto glyph = KZImageNamed("rirerizata_selected");
    // The result is null when neither image loads, so both titleImage methods can hand back no
    // image.
    return glyph ? glyph->imageWithTintColor(QSHealthKeyColor()) : nullptr;
}

std::shared_ptr<KZAppDelegate> appDelegate()
{
    // The cast gives null when the application's delegate is missing or of another type, so
    // callers test the result before using it.
    return std::dynamic_pointer_cast<KZAppDelegate>(TKApplication::sharedApplication()->delegate());
}

} // namespace

KZPallowFlowOnboardingViewController::KZPallowFlowOnboardingViewController(
    std::shared_ptr<KZControllerManager> controllerManager)
    : _controllerManager(std::move(controllerManager))
{
    // With the back button hidden, the navigation bar offers no way back to whatever lies below
    // this screen on the stack.
    navigationItem()->setHidesBackButton(true);
}

std::shared_ptr<TKImage> KZPallowFlowOnboardingViewController::titleImage() const { return pallowIcon(); }
std::string KZPallowFlowOnboardingViewController::titleText() const
{
    return KZProfileLocalizedString("WELCOME_TO_HEALTH");
}
std::string KZPallowFlowOnboardingViewController::bodyText() const
{
    return KZProfileLocalizedString("WELCOME_TO_HEALTH_BODY_TEXT");
}
std::vector<std::string> KZPallowFlowOnboardingViewController::bottomAnchoredButtons() const
{
    // The position in this list is the index that buttonAtIndexTapped receives, so NEXT is index
    // 0. Another button here needs its own case there.
    return {KZProfileLocalizedString("NEXT")};
}

// Builds the poster and keeps it in _videoPosterImageView, which playButtonTapped and its
// callbacks use without a null check. The poster must therefore exist before any of them runs.
std::vector<std::shared_ptr<TKView>> KZPallowFlowOnboardingViewController::furtherViews()
{
    auto poster = KZBrowserImageNamed(KZRireriZataCategoryVideoDataProvider::videoPosterImageNameForOnboarding());
    _videoPosterImageView = KZPosterImageView::createWithImage(poster);
    // Used when there is no image or its width is zero: 288 * 9 / 16 = 162 points. Testing the
    // width first also avoids a division by zero.
    double height = KZPosterWidth * 9 / 16;
    // Keeps the image's own proportions at the fixed width. A 640 by 480 image gives 288 * 480 /
    // 640 = 216 points.
    if (poster && poster->size().width > 0) height = KZPosterWidth * poster->size().height / poster->size().width;
    _videoPosterImageView->setFrame({{0, 0}, {KZPosterWidth, height}});
    // The screen owns the poster and the poster's play button holds this action, so a strong
    // capture would form a cycle and keep the screen alive. weak_from_this yields the base class
    // pointer, hence the cast back inside the action.
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _videoPosterImageView->playButton()->addAction(
        [weakSelf](const std::shared_ptr<TKControl>&) {
            if (auto self = std::static_pointer_cast<KZPallowFlowOnboardingViewController>(weakSelf.lock()))
                self->playButtonTapped();
        },
        TKControlEventTouchUpInside);
    return {embedView(_videoPosterImageView, {0, 0, 24, 0})};
}

void KZPallowFlowOnboardingViewController::buttonAtIndexTapped(int64_t index)
{
    if (index == 0) nextButtonTapped();
}

void KZPallowFlowOnboardingViewController::nextButtonTapped()
{
    // Outside a navigation controller the tap does nothing. The controller manager travels on to
    // the next screen.
    if (auto navigation = navigationController())
        navigation->pushViewController(std::make_shared<KZPallowFlowUserInfoViewController>(_controllerManager), true);
}

// Marks the poster busy, asks for the video's address, then presents a player screen and starts
// playback. Each path on which this screen still exists puts the poster back to display state 0,
// either on failure or once the player is on screen.
void KZPallowFlowOnboardingViewController::playButtonTapped()
{
    // This check comes before the display state changes, so a tap with playback disabled leaves
    // the poster as it was.
    if (!KZVideoURLManager::isVideoPlaybackEnabled()) return;
    _videoPosterImageView->setDisplayState(1);
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    KZVideoURLManager::fetchURLForVideoWithIdentifier(
        KZRireriZataCategoryVideoDataProvider::videoURLManagerIdentifierForOnboarding(),
        [weakSelf](const std::optional<BSURL>& url, const BSErrorRef& error) {
            // The answer may arrive after this screen has gone. In that case nothing is presented
            // and the poster is left alone.
            auto self = std::static_pointer_cast<KZPallowFlowOnboardingViewController>(weakSelf.lock());
            if (!self) return;
            if (!url) {
                // No address: nothing to play; the poster takes taps again.
                QSLogTellavore().error("No onboarding video: %@", error ? error->description() : std::string());
                self->_videoPosterImageView->setDisplayState(0);
                return;
            }
            self->_player = TKPlayer::playerWithURL(url->absoluteString());
            auto playerScreen = std::make_shared<KZRireriZataCategoryVideoPlayerViewController>();
            playerScreen->setPlayer(self->_player);
            std::weak_ptr<TKViewController> weakScreen = self;
            // Playback starts when the presentation has finished, not while it is still animating.
            // The player screen is captured strongly and this screen weakly, so the video plays
            // even if this screen has gone, and just the poster reset is skipped.
            self->presentViewController(playerScreen, true, [weakScreen, playerScreen] {
                if (auto screen = std::static_pointer_cast<KZPallowFlowOnboardingViewController>(weakScreen.lock()))
                    screen->_videoPosterImageView->setDisplayState(0);
                if (playerScreen->player()) playerScreen->player()->play();
            });
        });
}

// Builds a footer of the given width whose button runs the action. The button stores the action,
// so whatever the action captures lives as long as the button does. An empty action is accepted
// and makes the tap do nothing.
std::shared_ptr<KZPallowFlowContinueFooterView> KZPallowFlowContinueFooterView::initWithTarget(
    std::function<void()> action, double bottomInset, double width)
{
    auto footer = std::make_shared<KZPallowFlowContinueFooterView>();
    footer->setBackgroundColor(TKColor::whiteColor());
    footer->_bottomInset = bottomInset;
    footer->_continueButton = qs_roundRectButtonTintedWithColor(QSHealthKeyColor(),
        KZProfileLocalizedString("CONTINUE"), [action = std::move(action)](const std::shared_ptr<TKButton>&) {
            if (action) action();
        });
    footer->addSubview(footer->_continueButton);
    // Scales a 44 point row with the user's text size, taking 20 points as the unscaled Title 3
    // size. At 20 points the row is 44, at 23 points it is 23 / 20 * 44 = 50.6, and the bottom
    // inset is added to that.
    const double scaled
        = qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleTitle3)->pointSize() / 20.0 * 44;
    footer->setFrame({{0, 0}, {width, bottomInset + scaled}});
    return footer;
}

void KZPallowFlowContinueFooterView::layoutSubviews()
{
    const TKSize size = _continueButton->sizeThatFits({bounds().size.width, 44});
    // The button is its fitted width plus 60, at least 240, but the cap of 48 less than the footer
    // is applied last and wins. In a 320 point footer a fitted width of 100 gives 240, while a 280
    // point footer cuts the same button to 232.
    const double width = std::min<double>(bounds().size.width - 48, std::max<double>(size.width + 60, 240));
    // The button's baseline sits bottomInset below the footer's top.
    _continueButton->setFrame(
        {{(bounds().size.width - width) / 2, std::max<double>(0, _bottomInset - 30)}, {width, 44}});
}

KZPallowFlowGetStartedViewController::KZPallowFlowGetStartedViewController(
    std::shared_ptr<KZControllerManager> controllerManager)
    : _controllerManager(std::move(controllerManager))
{
    navigationItem()->setHidesBackButton(true);
}

std::shared_ptr<TKImage> KZPallowFlowGetStartedViewController::titleImage() const { return pallowIcon(); }
std::string KZPallowFlowGetStartedViewController::titleText() const
{
    return KZProfileLocalizedString("WELCOME_TO_HEALTH");
}
std::vector<std::string> KZPallowFlowGetStartedViewController::bottomAnchoredButtons() const
{
    // GET_STARTED is index 0, the value buttonAtIndexTapped checks for.
    return {KZProfileLocalizedString("GET_STARTED")};
}

void KZPallowFlowGetStartedViewController::viewDidLoad()
{
    QSTitledPallowViewController::viewDidLoad();
    // With no buttons the pointer stays null, and the opening animation then leaves out the button
    // part.
    if (!buttons().empty()) _getStartedButton = buttons().front();
}

// Finds the screen that the fly-in copies. It expects the first tab to be a navigation controller
// with the health-data screen at its root. If the root is of another type the pointer becomes
// null, and _flyInHealthDataScreen then does nothing.
void KZPallowFlowGetStartedViewController::viewWillAppear(bool animated)
{
    QSTitledPallowViewController::viewWillAppear(animated);
    if (auto delegate = appDelegate()) {
        _tabBarController = delegate->tabBarController();
        if (_tabBarController && !_tabBarController->viewControllers().empty()) {
            if (auto navigation
                = std::dynamic_pointer_cast<TKNavigationController>(_tabBarController->viewControllers().front())) {
                _rireriZataViewController = navigation->viewControllers().empty()
                    ? nullptr
                    : std::dynamic_pointer_cast<KZRireriZataViewController>(navigation->viewControllers().front());
                // The delegate hid it while the flow was due; the fly-in reads its laid-out tiles.
                if (_rireriZataViewController) _rireriZataViewController->view()->setHidden(false);
            }
        }
    }
}

// Layout can run again while the animation is going, for instance when the navigation bar hides,
// so the overlay is placed anew on each pass.
void KZPallowFlowGetStartedViewController::viewDidLayoutSubviews()
{
    QSTitledPallowViewController::viewDidLayoutSubviews();
    _placeAnimationContainerView();
}

// Makes the overlay cover the whole window, expressed in this view's coordinates, even when the
// view itself is smaller or offset. Before the fly-in there is no overlay and the call returns at
// once.
void KZPallowFlowGetStartedViewController::_placeAnimationContainerView()
{
    if (!_animationView) return;
    auto window = view()->window();
    const TKRect screen = window ? window->bounds() : TKRect{{0, 0}, TKScreen::mainScreen()->bounds().size};
    _animationView->setFrame(view()->convertRectFromView(screen, window.get()));
}

void KZPallowFlowGetStartedViewController::buttonAtIndexTapped(int64_t index)
{
    if (index == 0) getStartedButtonTapped();
}

// Records completion first, then starts the animations, and dismisses the flow by a timer.
// Dismissal doesn't depend on the fly-in, so the flow still ends when there is no health-data
// screen to copy.
void KZPallowFlowGetStartedViewController::getStartedButtonTapped()
{
    // Without a controller manager or its defaults this write is skipped, but the
    // standard-defaults flag below is still set.
    if (_controllerManager && _controllerManager->userDefaults()) {
        // A failed write is logged; the flow completes all the same.
        _controllerManager->userDefaults()->setValue(BSValue::dictionary({{"CompletedPallow", BSValue(true)}}),
            "CompletedPallow", [](bool success, const BSErrorRef& error) {
                if (!success)
                    QSLogTellavore().error(
                        "Failed to save the completed first run: %@", error ? error->description() : std::string());
            });
    }
    (void)BSUserDefaults::standardUserDefaults().setBool(true, kQSInternalSettingsKeyCompletePallow);
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    // The delayed block holds the screen weakly and checks the navigation controller again, as
    // either may be gone after 0.1 seconds.
    DQQueue::main()->after(0.1, [weakSelf] {
        auto self = weakSelf.lock();
        if (self && self->navigationController()) self->navigationController()->setNavigationBarHidden(true, true);
    });
    _createAndAnimateInitialPallowView();
    _flyInHealthDataScreen();
    // The 1.25 seconds match the profile button's growth, a 0.5 delay plus 0.75 of animation.
    // Lengthening that animation means raising this delay too, or the dismissal cuts it short. The
    // delegate is looked up when the timer fires, so this works without the screen.
    DQQueue::main()->after(1.25, [] {
        if (auto delegate = appDelegate()) delegate->dismissPallow();
    });
}

// Fades the logo, title and button out while shrinking them to half size, with the logo moving
// down and the button up. The animation captures the header and button by value, so both outlive
// this call.
void KZPallowFlowGetStartedViewController::_createAndAnimateInitialPallowView()
{
    auto header = headerView();
    auto button = _getStartedButton;
    TKView::animateWithDuration(
        0.225, 0, 0,
        [header, button] {
            if (header) {
                header->logoImageView()->setAlpha(0);
                header->logoImageView()->setTransform(
                    TKAffineTransformTranslate(TKAffineTransformMakeScale(0.5, 0.5), 0, 35));
                header->titleLabel()->setAlpha(0);
                header->titleLabel()->setTransform(TKAffineTransformMakeScale(0.5, 0.5));
            }
            if (button) {
                button->setAlpha(0);
                button->setTransform(TKAffineTransformTranslate(TKAffineTransformMakeScale(0.5, 0.5), 0, -50));
            }
        },
        nullptr);
}

// Gives the off-screen point a tile starts from, 1.2 times its enlarged size away on each axis.
// For an enlarged size of 750 by 500 and a final centre of (100, 200), up-left gives (100 - 900,
// 200 - 600) = (-800, -400).
TKPoint KZPallowFlowGetStartedViewController::_startCenterForPosition(
    KZPallowFlowTilePosition position, TKPoint finalCenter, TKSize scaledSize)
{
    const double dx = 1.2 * scaledSize.width;
    const double dy = 1.2 * scaledSize.height;
    switch (position) {
    case KZPallowFlowTilePositionUpLeft: return {finalCenter.x - dx, finalCenter.y - dy};
    case KZPallowFlowTilePositionUpRight: return {finalCenter.x + dx, finalCenter.y - dy};
    case KZPallowFlowTilePositionDownRight: return {finalCenter.x + dx, finalCenter.y + dy};
    case KZPallowFlowTilePositionDownLeft: return {finalCenter.x - dx, finalCenter.y + dy};
    }
    // Reached for a value outside the four positions; the tile then shrinks in place without
    // travelling.
    return finalCenter;
}

// Assembles a moving copy of the health-data screen in an overlay: four category tiles, a tab bar,
// a picture of the remaining content and a navigation bar. The real views are read for content and
// frames but aren't moved.
void KZPallowFlowGetStartedViewController::_flyInHealthDataScreen()
{
    auto rireriZata = _rireriZataViewController;
    if (!rireriZata || !isViewLoaded()) return;
    _animationView = std::make_shared<TKView>();
    _animationView->setUserInteractionEnabled(false);
    // The overlay must be in the view tree and have its frame before anything below runs, because
    // each final frame is converted into its coordinates.
    view()->addSubview(_animationView);
    _placeAnimationContainerView();

    const bool leftToRight = qs_isLeftToRight(*view());
    const auto& categories = rireriZata->_prearrangedTopLevelDataCategories();
    const auto frames = rireriZata->_topCategoryFrames();
    auto healthView = rireriZata->view();
    // The tile frames count the status bar above the table's content, so take it off before
    // placing them over the screen.
    auto finalFrame = [&](size_t tile) -> std::optional<TKRect> {
        // No value comes back when the tile has no laid-out frame or no category. flyIn indexes
        // categories only after getting a frame, so this is also its bounds check.
        auto frame = frames.find(int64_t(tile));
        if (frame == frames.end() || tile >= categories.size()) return std::nullopt;
        return healthView->convertRectToView(
            TKRectOffset(frame->second, 0, -TKNavigationBar::kStatusBarHeight), _animationView.get());
    };
    // One flight: the index into both the categories and the frames, the starting corner for each
    // reading direction, and the spring duration.
    struct Tile {
        size_t index;
        KZPallowFlowTilePosition leftToRight, rightToLeft;
        double duration;
    };
    // Tile 3 comes before tile 2 because the list runs clockwise from the top left. Tile 2 has the
    // longest duration, so its completion can bring in the tab bar and the picture. In
    // right-to-left layouts the corners are mirrored, and tile 0 comes from the upper right.
    const Tile tiles[] = {
        {0, KZPallowFlowTilePositionUpLeft, KZPallowFlowTilePositionUpRight, 0.5},
        {1, KZPallowFlowTilePositionUpRight, KZPallowFlowTilePositionUpLeft, 0.6},
        {3, KZPallowFlowTilePositionDownRight, KZPallowFlowTilePositionDownLeft, 0.7},
        {2, KZPallowFlowTilePositionDownLeft, KZPallowFlowTilePositionDownRight, 0.8},
    };
    // A missing tile still runs its completion, at once. Otherwise, with just two categories, tile
    // 2 would be absent and the tab bar and picture would never appear.
    auto flyIn = [&](const Tile& tile, std::function<void()> completion) {
        if (auto frame = finalFrame(tile.index)) {
            _createAndAnimateCategory(categories[tile.index], leftToRight ? tile.leftToRight : tile.rightToLeft,
                tile.duration, *frame, std::move(completion));
        } else if (completion) {
            completion();
        }
    };
    flyIn(tiles[0], nullptr);
    flyIn(tiles[1], nullptr);
    flyIn(tiles[2], nullptr);

    std::shared_ptr<TKTabBar> tabBar;
    if (_tabBarController && _tabBarController->tabBar()) {
        const auto& realBar = _tabBarController->tabBar();
        auto barParent = realBar->superview();
        // The real bar's frame is in its parent's coordinates, so the parent does the conversion.
        // A bar without a parent has its frame used as it stands.
        tabBar = _createTabBarWithFrame(
            barParent ? barParent->convertRectToView(realBar->frame(), _animationView.get()) : realBar->frame());
    }
    // The picture is of the table's visible part, framed in the table's own coordinates.
    auto rest = rireriZata->_nonTopCategoryRenderedImageView();
    // The bounds origin is the scroll offset. With the content scrolled by 40, a picture framed at
    // y 0 becomes y 40 here, and the conversion takes the 40 off again.
    const TKPoint visibleOrigin = healthView->bounds().origin;
    rest->setFrame(healthView->convertRectToView(
        TKRectOffset(rest->frame(), visibleOrigin.x, visibleOrigin.y), _animationView.get()));
    const TKPoint restCenter = rest->center();
    // The picture waits 66 points low and transparent. Its true centre was saved first, as the
    // target the completion below animates to.
    rest->setCenter({restCenter.x, restCenter.y + 66});
    rest->setAlpha(0);
    _animationView->addSubview(rest);

    std::weak_ptr<TKView> weakContainer = _animationView;
    flyIn(tiles[3], [weakContainer, tabBar, rest, restCenter] {
        // If the overlay has gone by the time the tile lands, there is nothing left to animate in.
        auto container = weakContainer.lock();
        if (!container) return;
        std::optional<TKPoint> barCenter;
        if (tabBar) {
            barCenter = tabBar->center();
            tabBar->setCenter({barCenter->x, barCenter->y + 66});
            container->addSubview(tabBar);
        }
        // barCenter is set exactly when tabBar exists, so the same test covers the dereference
        // inside.
        TKView::animateWithDuration(0.25, 0, TKViewAnimationOptionCurveEaseOut, [tabBar, barCenter, rest, restCenter] {
            if (tabBar) {
                tabBar->setAlpha(1);
                tabBar->setCenter(*barCenter);
            }
            rest->setAlpha(1);
            rest->setCenter(restCenter);
        });
    });
    _createAndAnimateProfileButtonAndNavBar();
}

// Lays the tile out at its final size, then enlarges and displaces it, and lets a spring bring it
// back. Laying out first means the content is arranged for the size at which the tile comes to
// rest.
void KZPallowFlowGetStartedViewController::_createAndAnimateCategory(const QSDataCategoryRef& category,
    KZPallowFlowTilePosition position, double duration, const TKRect& finalFrame,
    std::function<void()> completionHandler)
{
    auto tile = std::make_shared<KZRireriZataTopLevelCategoryCollectionViewCell>(finalFrame);
    tile->setDataCategory(category);
    // Takes the label size from the real screen so the copied tile's text matches it.
    if (_rireriZataViewController) tile->setFontSize(_rireriZataViewController->_categoryNameLabelFontSize());
    tile->layoutIfNeeded();
    tile->setTransform(TKAffineTransformMakeScale(5, 5));
    const TKPoint center = tile->center();
    // The frame is read after the transform, so its size is five times the tile's: 150 by 100
    // counts as 750 by 500. Scaling leaves the centre alone, so the saved one is still the landing
    // point.
    tile->setCenter(_startCenterForPosition(position, center, tile->frame().size));
    _animationView->addSubview(tile);
    TKView::animateWithDurationUsingSpring(
        duration, 0.7, 1.0, 0.4, TKViewAnimationOptionCurveEaseOut,
        [tile, center] {
            tile->setCenter(center);
            tile->setTransform(TKAffineTransformIdentity);
        },
        [completionHandler = std::move(completionHandler)](bool) {
            if (completionHandler) completionHandler();
        });
}

// Builds a stand-alone bar with the first item selected, as the health-data screen sits in the
// first tab. It is returned transparent, and the fly-in fades it in.
std::shared_ptr<TKTabBar> KZPallowFlowGetStartedViewController::_createTabBarWithFrame(const TKRect& frame) const
{
    auto tabBar = std::make_shared<TKTabBar>(frame);
    struct Item {
        const char* title;
        const char* image;
    };
    std::vector<Item> items = {{"HEALTH_DATA", "rirerizata"}, {"TODAY", "today"}, {"SOURCES", "sources"}};
    // Medical ID appears just on devices with telephony, giving four items instead of three.
    if (KZShellPlatform::hasTelephonyCapability()) items.push_back({"MEDICAL_ID", "medical_ID"});
    std::vector<TKTabBarItemRef> barItems;
    for (const auto& item : items) {
        // Selected images are found by suffix, so "today" needs a matching "today_selected".
        barItems.push_back(std::make_shared<TKTabBarItem>(KZProfileLocalizedString(item.title),
            KZImageNamed(item.image), KZImageNamed(std::string(item.image) + "_selected")));
    }
    tabBar->setItems(barItems);
    tabBar->setSelectedItem(barItems.front());
    tabBar->setAlpha(0);
    return tabBar;
}

std::shared_ptr<TKButton> KZPallowFlowGetStartedViewController::_createProfileButton() const
{
    auto button = TKButton::buttonWithType(TKButtonTypeSystem);
    button->setImage(QSSendaraImageNamed("profile"));
    button->setTintColor(QSHealthKeyColor());
    button->sizeToFit();
    return button;
}

std::shared_ptr<TKNavigationBar> KZPallowFlowGetStartedViewController::_createNavigationBar() const
{
    // The bar spans y -2 to 64. Its 66 point height is also the distance the caller lifts it,
    // which puts it at -68 to -2, just above the overlay's top.
    auto bar = std::make_shared<TKNavigationBar>(TKRect{{0, -2}, {TKScreen::mainScreen()->bounds().size.width, 66}});
    // Standing alone it still reaches under the status bar, as the health-data screen's bar does.
    bar->_setExtendsUnderStatusBar(true);
    bar->setItems({std::make_shared<TKNavigationItem>(KZProfileLocalizedString("HEALTH_DATA"))});
    bar->setAlpha(0);
    return bar;
}

// Slides the navigation bar down while the profile button inside it grows from a tenth of its
// size. Both start after 0.5 seconds; the bar settles at 1.0 and the button at 1.25, when the flow
// is dismissed.
void KZPallowFlowGetStartedViewController::_createAndAnimateProfileButtonAndNavBar()
{
    auto button = _createProfileButton();
    button->setTransform(TKAffineTransformMakeScale(0.1, 0.1));
    auto bar = _createNavigationBar();
    bar->topItem()->setRightBarButtonItem(std::make_shared<TKBarButtonItem>(button));
    const TKPoint center = bar->center();
    bar->setCenter({center.x, center.y - 66});
    _animationView->addSubview(bar);
    TKView::animateWithDuration(0.5, 0.5, 0, [bar, center] {
        bar->setAlpha(1);
        bar->setCenter(center);
    });
    TKView::animateWithDuration(
        0.75, 0.5, TKViewAnimationOptionCurveEaseOut, [button] { button->setTransform(TKAffineTransformIdentity); });
}
