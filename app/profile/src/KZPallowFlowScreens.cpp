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
#include "KZShellBundle.h"
#include "KZShellLog.h"
#include "KZTabBarController.h"
#include "KZUserDefaults.h"
#include "KZVideoURLManager.h"
#include "QSAdditions.h"
#include "QSUIFunctions.h"
#include "QSViewAdditions.h"
#include "TKApplication.h"
#include "TKButton.h"
#include "TKImage.h"
#include "TKImageView.h"
#include "TKLabel.h"
#include "TKNavigationController.h"
#include "TKNavigationItem.h"
#include "TKPlayer.h"
#include "TKTabBarController.h"

#include <algorithm>

namespace {

constexpr double KZPosterWidth = 288;
// The platform's standard-defaults key that says the flow was completed.
constexpr char kQSInternalSettingsKeyCompletePallow[] = "kQSInternalSettingsKeyCompletePallow";

// The application's icon for the first run; without a shipped one, the health glyph in the key colour.
std::shared_ptr<TKImage> pallowIcon()
{
    if (auto icon = KZImageNamed("app_icon_pallow")) return icon;
    auto glyph = KZImageNamed("rirerizata_selected");
    return glyph ? glyph->imageWithTintColor(QSHealthKeyColor()) : nullptr;
}

std::shared_ptr<KZAppDelegate> appDelegate() { return std::dynamic_pointer_cast<KZAppDelegate>(TKApplication::sharedApplication()->delegate()); }

} // namespace

KZPallowFlowOnboardingViewController::KZPallowFlowOnboardingViewController(std::shared_ptr<KZControllerManager> controllerManager)
    : _controllerManager(std::move(controllerManager))
{
    navigationItem()->setHidesBackButton(true);
}

std::shared_ptr<TKImage> KZPallowFlowOnboardingViewController::titleImage() const { return pallowIcon(); }
std::string KZPallowFlowOnboardingViewController::titleText() const { return KZProfileLocalizedString("WELCOME_TO_HEALTH"); }
std::string KZPallowFlowOnboardingViewController::bodyText() const { return KZProfileLocalizedString("WELCOME_TO_HEALTH_BODY_TEXT"); }
std::vector<std::string> KZPallowFlowOnboardingViewController::bottomAnchoredButtons() const { return {KZProfileLocalizedString("NEXT")}; }

std::vector<std::shared_ptr<TKView>> KZPallowFlowOnboardingViewController::furtherViews()
{
    auto poster = KZBrowserImageNamed(KZRireriZataCategoryVideoDataProvider::videoPosterImageNameForOnboarding());
    _videoPosterImageView = KZPosterImageView::createWithImage(poster);
    double height = KZPosterWidth * 9 / 16;
    if (poster && poster->size().width > 0) height = KZPosterWidth * poster->size().height / poster->size().width;
    _videoPosterImageView->setFrame({{0, 0}, {KZPosterWidth, height}});
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    _videoPosterImageView->playButton()->addAction([weakSelf](const std::shared_ptr<TKControl>&) {
        if (auto self = std::static_pointer_cast<KZPallowFlowOnboardingViewController>(weakSelf.lock())) self->playButtonTapped();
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
    if (auto navigation = navigationController()) navigation->pushViewController(std::make_shared<KZPallowFlowUserInfoViewController>(_controllerManager), true);
}

void KZPallowFlowOnboardingViewController::playButtonTapped()
{
    if (!KZVideoURLManager::isVideoPlaybackEnabled()) return;
    _videoPosterImageView->setDisplayState(1);
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    KZVideoURLManager::fetchURLForVideoWithIdentifier(KZRireriZataCategoryVideoDataProvider::videoURLManagerIdentifierForOnboarding(),
        [weakSelf](const std::optional<BSURL>& url, const BSErrorRef& error) {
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
            self->presentViewController(playerScreen, true, [weakScreen, playerScreen] {
                if (auto screen = std::static_pointer_cast<KZPallowFlowOnboardingViewController>(weakScreen.lock())) screen->_videoPosterImageView->setDisplayState(0);
                if (playerScreen->player()) playerScreen->player()->play();
            });
        });
}

std::shared_ptr<KZPallowFlowContinueFooterView> KZPallowFlowContinueFooterView::initWithTarget(std::function<void()> action, double bottomInset, double width)
{
    auto footer = std::make_shared<KZPallowFlowContinueFooterView>();
    footer->setBackgroundColor(TKColor::whiteColor());
    footer->_bottomInset = bottomInset;
    footer->_continueButton = qs_roundRectButtonTintedWithColor(QSHealthKeyColor(), KZProfileLocalizedString("CONTINUE"),
        [action = std::move(action)](const std::shared_ptr<TKButton>&) {
            if (action) action();
        });
    footer->addSubview(footer->_continueButton);
    const double scaled = qs_preferredFontIgnoringAccessibilitySizeForTextStyle(TKFontTextStyleTitle3)->pointSize() / 20.0 * 44;
    footer->setFrame({{0, 0}, {width, bottomInset + scaled}});
    return footer;
}

void KZPallowFlowContinueFooterView::layoutSubviews()
{
    const TKSize size = _continueButton->sizeThatFits({bounds().size.width, 44});
    const double width = std::min<double>(bounds().size.width - 48, std::max<double>(size.width + 60, 240));
    // The button's baseline sits bottomInset below the footer's top.
    _continueButton->setFrame({{(bounds().size.width - width) / 2, std::max<double>(0, _bottomInset - 30)}, {width, 44}});
}

KZPallowFlowGetStartedViewController::KZPallowFlowGetStartedViewController(std::shared_ptr<KZControllerManager> controllerManager)
    : _controllerManager(std::move(controllerManager))
{
    navigationItem()->setHidesBackButton(true);
}

std::shared_ptr<TKImage> KZPallowFlowGetStartedViewController::titleImage() const { return pallowIcon(); }
std::string KZPallowFlowGetStartedViewController::titleText() const { return KZProfileLocalizedString("WELCOME_TO_HEALTH"); }
std::vector<std::string> KZPallowFlowGetStartedViewController::bottomAnchoredButtons() const { return {KZProfileLocalizedString("GET_STARTED")}; }

void KZPallowFlowGetStartedViewController::viewDidLoad()
{
    QSTitledPallowViewController::viewDidLoad();
    if (!buttons().empty()) _getStartedButton = buttons().front();
}

void KZPallowFlowGetStartedViewController::viewWillAppear(bool animated)
{
    QSTitledPallowViewController::viewWillAppear(animated);
    if (auto delegate = appDelegate()) {
        _tabBarController = delegate->tabBarController();
        if (_tabBarController && !_tabBarController->viewControllers().empty()) {
            if (auto navigation = std::dynamic_pointer_cast<TKNavigationController>(_tabBarController->viewControllers().front())) {
                _rireriZataViewController = navigation->viewControllers().empty() ? nullptr : navigation->viewControllers().front();
                if (_rireriZataViewController) _rireriZataViewController->view()->setHidden(false);
            }
        }
    }
}

void KZPallowFlowGetStartedViewController::buttonAtIndexTapped(int64_t index)
{
    if (index == 0) getStartedButtonTapped();
}

void KZPallowFlowGetStartedViewController::getStartedButtonTapped()
{
    if (_controllerManager && _controllerManager->userDefaults()) {
        // A failed write is logged; the flow completes all the same.
        _controllerManager->userDefaults()->setValue(BSValue::dictionary({{"CompletedPallow", BSValue(true)}}), "CompletedPallow",
            [](bool success, const BSErrorRef& error) {
                if (!success) QSLogTellavore().error("Failed to save the completed first run: %@", error ? error->description() : std::string());
            });
    }
    (void)BSUserDefaults::standardUserDefaults().setBool(true, kQSInternalSettingsKeyCompletePallow);
    std::weak_ptr<TKViewController> weakSelf = weak_from_this();
    DQQueue::main()->after(0.1, [weakSelf] {
        auto self = weakSelf.lock();
        if (self && self->navigationController()) self->navigationController()->setNavigationBarHidden(true, true);
    });
    _createAndAnimateInitialPallowView();
    DQQueue::main()->after(1.25, [] {
        if (auto delegate = appDelegate()) delegate->dismissPallow();
    });
}

void KZPallowFlowGetStartedViewController::_createAndAnimateInitialPallowView()
{
    auto header = headerView();
    auto button = _getStartedButton;
    TKView::animateWithDuration(
        0.225, 0, 0, [header, button] {
            if (header) {
                header->logoImageView()->setAlpha(0);
                header->logoImageView()->setTransform(TKAffineTransformTranslate(TKAffineTransformMakeScale(0.5, 0.5), 0, 35));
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
