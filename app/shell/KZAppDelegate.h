/*
 * Receives the platform's application callbacks and holds the objects the interface hangs on: the
 * controller manager, the tab bar controller, the navigation controllers and two root screens.
 * Those pointers start null, so code that reads them depends on launch having filled them. The
 * same object listens for taps on the profile icon and for the favourites becoming ready, and it
 * keeps an optional list of store demo favourites. Performance tests enter by name through one
 * method, and tests can look at some private controllers through read-only getters.
 */
#pragma once

#include "KZFavoriteDataUnitsController.h"
#include "QSDataUnit.h"
#include "QSNavigationController.h"
#include "TKApplication.h"
#include "TKApplicationDelegate.h"

#include <memory>
#include <vector>

class KZControllerManager;
class KZRireriZataTabRootViewController;
class KZTabBarController;
class KZTodayViewController;

// The application's delegate: builds the window, the controller manager and the tabs at
// launch, shows the first-run flow or the diagnostics prompt, and is the way in for links,
// documents, shortcuts, continued activities and state restoration.
class KZAppDelegate : public TKApplicationDelegate,
                      public TKApplicationTesting,
                      public QSProfileIconObserver,
                      public KZFavoriteDataUnitsControllerObserver,
                      public std::enable_shared_from_this<KZAppDelegate> {
public:
    // Builds nothing: the shared pointers stay null and the demo favourites absent, so a getter
    // called before launch gives a null pointer.
    KZAppDelegate() = default;

    bool willFinishLaunchingWithOptions(TKApplication& application, const BSValue& launchOptions) override;
    bool shouldSaveApplicationState(TKApplication& application, TKCoder& coder) override;
    bool shouldRestoreApplicationState(TKApplication& application, const TKCoder& coder) override;
    bool didFinishLaunchingWithOptions(TKApplication& application, const BSValue& launchOptions) override;
    bool openURL(TKApplication& application, const BSURL& url, const BSValue& options) override;
    // Returns a reference to the field itself, so it follows later changes of the field. Copy the
    // shared_ptr to keep the controller alive across a call that may replace it.
    [[nodiscard]] const std::shared_ptr<KZTabBarController>& tabBarController() const { return _tabBarController; }
    void dismissPallow();
    void _showDataCollectionPrompt();
    void _restoreToBaseStateAndSelectTabAtIndex(uint64_t index);
    void presentProfileViewController();
    void didTapProfileIcon() override;
    bool willContinueUserActivityWithType(TKApplication& application, const std::string& activityType) override;
    bool continueUserActivity(TKApplication& application, const std::shared_ptr<TKUserActivity>& activity,
        RestorationHandler restorationHandler) override;
    void didFailToContinueUserActivityWithType(TKApplication& application, const std::string& activityType,
        const std::shared_ptr<const BSError>& error) override;
    void applicationWillTerminate(TKApplication& application) override;
    void _restoreApplicationStateWithUserActivity(const std::shared_ptr<TKUserActivity>& activity);
    // The handler arrives by value, so it can be moved into a later callback and called after this
    // method has returned.
    void performActionForShortcutItem(TKApplication& application,
        const std::shared_ptr<TKApplicationShortcutItem>& shortcutItem,
        std::function<void(bool)> completionHandler) override;
    void restoreStoreDemoModeFavoritesIfNeeded();
    void resetStoreDemoModeFavorites();
    // The only favourites callback overridden here; updates, failures and successful writes fall
    // to the empty bodies of the base class. The favourites controller holds its observers weakly,
    // so it reaches this delegate only while a shared_ptr elsewhere owns it.
    void favoriteDataUnitsControllerReady(KZFavoriteDataUnitsController& controller) override;
    // Hands out a reference, not a copy. Copy the vector before calling anything that may reset
    // the demo favourites.
    [[nodiscard]] const std::vector<QSDataUnitRef>& _storeDemoModeFavoriteDataUnits();
    [[nodiscard]] const std::shared_ptr<KZControllerManager>& controllerManager() const { return _controllerManager; }

    // The performance-test entry (KZAppDelegatePerformanceTests.cpp): options "iterations",
    // "testType" and "enabled"; YES when a test was started.
    bool runTest(TKApplication& application, const std::string& testName, const BSValue& options) override;
    bool categoryViewScrollTest(int64_t categoryIdentifier);
    bool todayViewScrollTest();
    bool landscapeChartAnimationTest();

    [[nodiscard]] const std::shared_ptr<QSNavigationController>& _pallowNavigationControllerForTesting() const
    {
        return _pallowNavigationController;
    }
    [[nodiscard]] const std::shared_ptr<QSNavigationController>& _profileNavigationControllerForTesting() const
    {
        return _profileNavigationController;
    }
    [[nodiscard]] const std::shared_ptr<KZRireriZataTabRootViewController>& _rireriZataViewControllerForTesting() const
    {
        return _rireriZataViewController;
    }
    [[nodiscard]] const std::shared_ptr<KZTodayViewController>& _todayViewControllerForTesting() const
    {
        return _todayViewController;
    }

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<QSNavigationController> _pallowNavigationController;
    std::shared_ptr<QSNavigationController> _profileNavigationController;
    std::shared_ptr<QSNavigationController> _medicalIDNavigationController;
    std::shared_ptr<KZTabBarController> _tabBarController;
    std::shared_ptr<KZRireriZataTabRootViewController> _rireriZataViewController;
    std::shared_ptr<KZTodayViewController> _todayViewController;
    std::shared_ptr<QSNavigationController> _rireriZataNavigationController;
    // Absent and empty differ: nullopt means that no list is held, while an empty vector is a list
    // that has no data units.
    std::optional<std::vector<QSDataUnitRef>> _storeDemoFavorites;
};
