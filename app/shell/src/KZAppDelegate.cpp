/*
 * Builds the tab interface at launch and steers what reaches the application from outside, such as
 * links, continued activities and shortcut items, to a screen. The controller manager is made
 * before the screens, because each of them takes it, and the tab bar then becomes the window's
 * root and the place from which other screens are presented. Routes into the tabs first return the
 * interface to a base state, then select a tab or replay a recorded path, and they are refused
 * while the first-run flow is due. Termination takes the same objects apart, the manager last.
 */
#include "KZAppDelegate.h"

#include "KZControllerManager.h"
#include "KZDocumentImportManager.h"
#include "KZProfileScreens.h"
#include "KZRireriZataTabRootViewController.h"
#include "KZShellPlatform.h"
#include "KZSourcesViewController.h"
#include "KZTabBarController.h"
#include "KZTodayViewController.h"
#include "KZUserActivityManager.h"
#include "QSDataUnitController.h"
#include "QSUIFunctions.h"
#include "TKAlertController.h"
#include "TKColor.h"
#include "TKScreen.h"
#include "TKView.h"
#include "TKWindow.h"
#include "_QSSampleTypeURL.h"
#include "_QSUserActivity.h"
#include "_QSWheelchairUseCharacteristicCache.h"

namespace {

// Looked up one by one in this order. An identifier for which the data unit controller returns
// nothing is skipped, so there can be fewer favorites than entries here.
const std::vector<int64_t> KZStoreDemoModeFavoriteIdentifiers = {8, 85, 58, 22, 90};

// A tab's navigation controller shows its root screen's tab title and images.
std::shared_ptr<QSNavigationController> navigationForTab(const std::shared_ptr<TKViewController>& screen)
{
    auto navigation = std::make_shared<QSNavigationController>(screen);
    auto item = navigation->tabBarItem();
    auto screenItem = screen->tabBarItem();
    // An empty item title falls back to the title of the screen, so a screen that sets just its
    // own title still gets a labelled tab.
    item->setTitle(screenItem->title().empty() ? screen->title() : screenItem->title());
    item->setImage(screenItem->image());
    item->setSelectedImage(screenItem->selectedImage());
    return navigation;
}

bool hasSuffix(const std::string& text, const std::string& suffix)
{
    // The length test has to come first: the subtraction is unsigned and would wrap around for a
    // text shorter than the suffix. With "app.opentoday" (13 characters) and "opentoday" (9) the
    // comparison starts at position 4 and succeeds.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

bool KZAppDelegate::willFinishLaunchingWithOptions(TKApplication& application, const BSValue&)
{
    auto window = std::make_shared<TKWindow>(TKScreen::mainScreen()->bounds());
    window->setBackgroundColor(TKColor::whiteColor());
    window->setTintColor(QSHealthKeyColor());
    setWindow(window);

    // Read once, so that hiding the first tab's view and presenting the flow further down follow
    // the same answer.
    const bool shouldShowPallow = KZShellPlatform::shouldShowPallow();
    // The motion-data consent has no service here; nothing waits for it.

    _controllerManager = std::make_shared<KZControllerManager>();
    auto userActivityManager = _controllerManager->userActivityManager();

    _profileNavigationController
        = std::make_shared<QSNavigationController>(KZMakeProfileTableViewController(_controllerManager));

    std::vector<std::shared_ptr<TKViewController>> tabs;
    _rireriZataViewController = KZMakeRireriZataViewController(_controllerManager);
    // Stays hidden behind the first-run flow until dismissPallow shows it again.
    _rireriZataViewController->view()->setHidden(shouldShowPallow);
    _rireriZataNavigationController = navigationForTab(_rireriZataViewController);
    // shared_from_this needs the delegate to be owned by a shared_ptr already, so this cannot move
    // into a constructor.
    _rireriZataNavigationController->commonProfileBarButtonItem()->setProfileIconObserver(shared_from_this());
    // The order of these insertions fixes the indexes used elsewhere: 0 for this tab, 1 for Today
    // and 3 for Medical ID. A tab inserted ahead of one of them would send links, shortcut items
    // and performance tests to the wrong screen.
    tabs.push_back(_rireriZataNavigationController);

    _todayViewController = KZMakeTodayViewController(_controllerManager);
    _todayViewController->commonProfileBarButtonItem()->setProfileIconObserver(shared_from_this());
    // Today goes in without a navigation controller from navigationForTab. todayViewScrollTest
    // casts the selected tab straight to KZTodayViewController and would find nothing behind a
    // wrapper.
    tabs.push_back(_todayViewController);

    tabs.push_back(navigationForTab(std::make_shared<KZSourcesViewController>(_controllerManager)));

    // Being last, this tab can be absent without moving the others. A device without telephony has
    // three tabs, and index 3 is then out of range instead of naming another screen.
    if (KZShellPlatform::hasTelephonyCapability()) {
        _medicalIDNavigationController
            = navigationForTab(KZMakeMedicalIDViewController(_controllerManager->healthStore(), _controllerManager));
        tabs.push_back(_medicalIDNavigationController);
        // Organ-donation availability has no service here to refresh.
    }

    _tabBarController = std::make_shared<KZTabBarController>(_controllerManager);
    // For the launch image the tab bar gets a single new screen with empty titles and a hidden
    // view, so the picture shows no content. The real tabs are still built and held by the
    // delegate but are not put into the tab bar.
    if (application.makeInterfaceForLaunchImage()) {
        auto snapshotScreen = KZMakeRireriZataViewController(_controllerManager);
        auto snapshotNavigation = std::make_shared<QSNavigationController>(snapshotScreen);
        snapshotScreen->setTitle("");
        snapshotNavigation->setTitle("");
        snapshotScreen->view()->setHidden(true);
        _tabBarController->setViewControllers({snapshotNavigation});
    } else {
        _tabBarController->setViewControllers(tabs);
    }
    _tabBarController->setNoDoubleTapViewController(_medicalIDNavigationController);
    userActivityManager->setRootViewController(_tabBarController);

    if (!application.shortcutItems().empty()) {
        application.setShortcutItems({});
    }

    // The tab bar must be in the visible window before anything can be presented from it below.
    window->setRootViewController(_tabBarController);
    window->makeKeyAndVisible();

    // The flow and the data collection prompt are both presented from the tab bar, so launch
    // starts just one of them. After the flow, dismissPallow brings up the prompt.
    if (shouldShowPallow) {
        _pallowNavigationController
            = std::make_shared<QSNavigationController>(KZMakePallowFlowOnboardingViewController(_controllerManager));
        _pallowNavigationController->setModalPresentationStyle(TKModalPresentationCustom);
        _pallowNavigationController->setModalTransitionStyle(TKModalTransitionStyleCrossDissolve);
        _tabBarController->presentViewController(_pallowNavigationController, true);
        if (KZShellPlatform::isVornikInternalInstall()) {
            KZShellPlatform::disableSkipPallow();
            KZShellPlatform::disableForcePallow();
        }
    } else {
        _showDataCollectionPrompt();
    }
    restoreStoreDemoModeFavoritesIfNeeded();
    return true;
}

bool KZAppDelegate::shouldSaveApplicationState(TKApplication&, TKCoder&) { return true; }

bool KZAppDelegate::shouldRestoreApplicationState(TKApplication&, const TKCoder&)
{
    // While the first-run flow is due, the application starts from the newly built tabs and not
    // from saved state.
    return !KZShellPlatform::shouldShowPallow();
}

bool KZAppDelegate::didFinishLaunchingWithOptions(TKApplication&, const BSValue&) { return true; }

bool KZAppDelegate::openURL(TKApplication&, const BSURL& url, const BSValue&)
{
    // The application's own scheme is settled entirely in this branch: a link that names neither a
    // sample type nor Medical ID returns false and is not tried as a document.
    if (url.scheme() == KZShellPlatform::HealthAppScheme) {
        if (KZShellPlatform::shouldShowPallow()) {
            return false;
        }
        if (auto sampleType = _QSSampleTypeFromURL(url)) {
            // The sample type is turned into a user activity, so a link takes the same path as an
            // activity continued from elsewhere.
            _restoreApplicationStateWithUserActivity(_QSCreateActivityForSampleType(sampleType));
            return true;
        }
        if (url.resourceSpecifier() == "MedicalID") {
            _restoreToBaseStateAndSelectTabAtIndex(3);
            return true;
        }
        return false;
    }
    // Other schemes are taken for documents to import. The root is null when there is no window.
    auto root = window() ? window()->rootViewController() : nullptr;
    return KZDocumentImportManager::importDocumentWithURL(url, root, _controllerManager);
}

void KZAppDelegate::dismissPallow()
{
    // The performance tests call this whether or not a flow is up, and a second call also ends
    // here because the member is emptied below.
    if (!_pallowNavigationController) {
        return;
    }
    KZShellPlatform::setPallowCompleted();
    _rireriZataViewController->view()->setHidden(false);
    _pallowNavigationController->setModalPresentationStyle(TKModalPresentationFullScreen);
    _pallowNavigationController->setModalTransitionStyle(TKModalTransitionStyleCoverVertical);
    // The prompt can be presented only once the flow is off the screen.
    std::weak_ptr<KZAppDelegate> weakSelf = shared_from_this();
    // The member is cleared before the dismissal starts, while the local variable keeps the flow
    // alive through the call. The completion holds the delegate weakly, so it does nothing if the
    // delegate has gone by then.
    auto flow = std::move(_pallowNavigationController);
    _pallowNavigationController.reset();
    flow->dismissViewControllerAnimated(false, [weakSelf] {
        if (auto self = weakSelf.lock()) self->_showDataCollectionPrompt();
    });
}

// Presents from the tab bar, so it must run when the first-run flow is not there: launch calls it
// only without the flow, and dismissPallow only from the completion of the dismissal.
void KZAppDelegate::_showDataCollectionPrompt()
{
    if (KZFitnessDiagnosticsNeedsRequestedPermission()) {
        if (auto prompt = KZMakeFitnessDiagnosticsRequestViewController())
            _tabBarController->presentViewController(prompt, true);
    }
}

void KZAppDelegate::_restoreToBaseStateAndSelectTabAtIndex(uint64_t index)
{
    // A tab that this device does not have (Medical ID without telephony) changes nothing.
    if (index >= _tabBarController->viewControllers().size()) {
        return;
    }
    // During an export the presented screen stays where it is. The pops and the tab selection
    // below still happen underneath it.
    if (!_tabBarController->exportInProgress() && _tabBarController->presentedViewController()) {
        _tabBarController->dismissViewControllerAnimated(false);
    }
    // The screen's current navigation controller is preferred; the stored one serves when the
    // screen reports none.
    if (auto navigation = _rireriZataViewController->navigationController()) {
        navigation->popToRootViewControllerAnimated(false);
    } else if (_rireriZataNavigationController) {
        _rireriZataNavigationController->popToRootViewControllerAnimated(false);
    }
    if (auto navigation = _todayViewController->navigationController()) {
        navigation->popToRootViewControllerAnimated(false);
    }
    _tabBarController->setSelectedIndex(index);
}

void KZAppDelegate::presentProfileViewController()
{
    // The navigation controller made at launch is presented each time, not a new one.
    _tabBarController->presentViewController(_profileNavigationController, true);
}

void KZAppDelegate::didTapProfileIcon() { presentProfileViewController(); }

bool KZAppDelegate::willContinueUserActivityWithType(TKApplication&, const std::string&) { return true; }

bool KZAppDelegate::continueUserActivity(
    TKApplication&, const std::shared_ptr<TKUserActivity>& activity, RestorationHandler)
{
    // Refused before anything changes. The return to the base state would dismiss the flow, which
    // is presented from the tab bar, without dismissPallow recording it as completed.
    if (KZShellPlatform::shouldShowPallow()) {
        return false;
    }
    _restoreApplicationStateWithUserActivity(activity);
    return true;
}

void KZAppDelegate::applicationWillTerminate(TKApplication&)
{
    // Screens, the tab bar and the manager hold one another for the life of the process; let
    // them go when it ends.
    if (_controllerManager) {
        // The links between the objects are cut first, while all of them still exist; the
        // delegate's own references follow. The null checks let this run even if launch never
        // built the interface.
        _controllerManager->userActivityManager()->_invalidate();
    }
    if (_tabBarController) {
        _tabBarController->setViewControllers({});
    }
    if (auto w = window()) {
        w->setRootViewController(nullptr);
    }
    // The manager's controllers go while the process's clocks and queues still exist.
    _pallowNavigationController.reset();
    _profileNavigationController.reset();
    _medicalIDNavigationController.reset();
    _rireriZataNavigationController.reset();
    _rireriZataViewController.reset();
    _todayViewController.reset();
    _tabBarController.reset();
    _storeDemoFavorites.reset();
    if (_controllerManager) {
        // Detaches the cache from the data unit controller before the manager is released.
        _controllerManager->dataUnitController()->setWheelchairUseCharacteristicCache(
            std::shared_ptr<_QSWheelchairUseCharacteristicCache>());
    }
    _controllerManager.reset();
}

void KZAppDelegate::didFailToContinueUserActivityWithType(
    TKApplication&, const std::string&, const std::shared_ptr<const BSError>&)
{
}

void KZAppDelegate::_restoreApplicationStateWithUserActivity(const std::shared_ptr<TKUserActivity>& activity)
{
    // Replay starts from the first tab at its root. Screens left pushed there would otherwise lie
    // beneath the restored ones.
    _restoreToBaseStateAndSelectTabAtIndex(0);
    _controllerManager->userActivityManager()->restoreFromUserActivity(activity);
}

void KZAppDelegate::performActionForShortcutItem(TKApplication&,
    const std::shared_ptr<TKApplicationShortcutItem>& shortcutItem, std::function<void(bool)> completionHandler)
{
    bool handled = false;
    if (shortcutItem && !KZShellPlatform::shouldShowPallow()) {
        const std::string& type = shortcutItem->type();
        if (hasSuffix(type, "openmedicalid")) {
            // The selection method returns nothing, so the answer comes from the tab count: four
            // tabs give true, three give false and the call below changes nothing.
            handled = _tabBarController->viewControllers().size() > 3;
            _restoreToBaseStateAndSelectTabAtIndex(3);
        } else if (hasSuffix(type, "opentoday")) {
            handled = true;
            _restoreToBaseStateAndSelectTabAtIndex(1);
        }
    }
    // Called on each path, with false for a null item, an unknown type or a pending first-run
    // flow.
    if (completionHandler) {
        completionHandler(handled);
    }
}

void KZAppDelegate::restoreStoreDemoModeFavoritesIfNeeded()
{
    if (!TKApplication::sharedApplication()->isRunningInStoreDemoMode()) {
        return;
    }
    auto favorites = _controllerManager->favoriteDataUnitsController();
    // If the favorites are not loaded yet, the reset waits for favoriteDataUnitsControllerReady.
    if (favorites->hasLoadedInitialState()) {
        resetStoreDemoModeFavorites();
    } else {
        favorites->addObserver(shared_from_this());
    }
}

void KZAppDelegate::resetStoreDemoModeFavorites()
{
    auto favorites = _controllerManager->favoriteDataUnitsController();
    // Removing everything first makes the demo list replace the current favorites instead of
    // adding to them.
    favorites->removeAllFavorites();
    favorites->setIsFavorited(true, _storeDemoModeFavoriteDataUnits());
}

void KZAppDelegate::favoriteDataUnitsControllerReady(KZFavoriteDataUnitsController& controller)
{
    // Unregistering first keeps a later ready message from resetting the favorites again.
    controller.removeObserver(shared_from_this());
    resetStoreDemoModeFavorites();
}

const std::vector<QSDataUnitRef>& KZAppDelegate::_storeDemoModeFavoriteDataUnits()
{
    // An empty optional means not looked up yet, so an empty result is also kept and not looked up
    // again. The returned reference holds until applicationWillTerminate clears the member.
    if (!_storeDemoFavorites) {
        std::vector<QSDataUnitRef> units;
        for (int64_t identifier : KZStoreDemoModeFavoriteIdentifiers) {
            if (auto unit = _controllerManager->dataUnitController()->dataUnitWithIdentifier(identifier)) {
                units.push_back(unit);
            }
        }
        _storeDemoFavorites = std::move(units);
    }
    return *_storeDemoFavorites;
}
