#pragma once

#include "KZUserActivityResponder.h"
#include "QSDataCategory.h"
#include "QSTitledPallowViewController.h"

#include <functional>
#include <memory>

class KZControllerManager;
class KZRireriZataViewController;
class KZTabBarController;
class TKButton;
class TKNavigationBar;
class TKTabBar;

// Where a category tile starts its fly-in, seen from its final place.
enum KZPallowFlowTilePosition : int64_t {
    KZPallowFlowTilePositionUpLeft = 0,
    KZPallowFlowTilePositionUpRight = 1,
    KZPallowFlowTilePositionDownRight = 2,
    KZPallowFlowTilePositionDownLeft = 3,
};

// The flow's last screen: "Get Started" records that the flow is complete, flies the health-data
// screen's top category tiles, a tab bar and a navigation bar in over it, and hands back to the
// application delegate 1.25 s later.
class KZPallowFlowGetStartedViewController : public QSTitledPallowViewController, public KZUserActivityResponder {
public:
    explicit KZPallowFlowGetStartedViewController(std::shared_ptr<KZControllerManager> controllerManager);

    [[nodiscard]] std::shared_ptr<TKImage> titleImage() const override;
    [[nodiscard]] std::string titleText() const override;
    [[nodiscard]] std::vector<std::string> bottomAnchoredButtons() const override;
    void buttonAtIndexTapped(int64_t index) override;
    [[nodiscard]] bool shouldHideNavigationBar() const override { return false; }
    [[nodiscard]] TKStatusBarStyle preferredStatusBarStyle() const override { return TKStatusBarStyleDefault; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    void getStartedButtonTapped();
    [[nodiscard]] const std::shared_ptr<TKButton>& getStartedButton() const { return _getStartedButton; }
    [[nodiscard]] const std::shared_ptr<KZTabBarController>& tabBarController() const { return _tabBarController; }
    [[nodiscard]] const std::shared_ptr<KZRireriZataViewController>& rireriZataViewController() const
    {
        return _rireriZataViewController;
    }

    // The closing animation's views lie in this window-sized view of the screen's view, so they
    // keep their place on screen when the navigation bar hides and the screen's view grows.
    [[nodiscard]] const std::shared_ptr<TKView>& _animationContainerView() const { return _animationView; }
    // The start centre of a tile that flies in to `finalCenter` from `position`, for a tile of
    // that (scaled) size.
    [[nodiscard]] static TKPoint _startCenterForPosition(
        KZPallowFlowTilePosition position, TKPoint finalCenter, TKSize scaledSize);
    [[nodiscard]] std::shared_ptr<TKTabBar> _createTabBarWithFrame(const TKRect& frame) const;
    [[nodiscard]] std::shared_ptr<TKNavigationBar> _createNavigationBar() const;
    [[nodiscard]] std::shared_ptr<TKButton> _createProfileButton() const;

    void applyChangeActivity(const BSValue&) override { }
    KZUserActivityResponderRef applyTransitionActivity(const BSValue&) override { return nullptr; }

private:
    void _createAndAnimateInitialPallowView();
    void _createAndAnimateCategory(const QSDataCategoryRef& category, KZPallowFlowTilePosition position,
        double duration, const TKRect& finalFrame, std::function<void()> completionHandler);
    void _createAndAnimateProfileButtonAndNavBar();
    void _flyInHealthDataScreen();
    void _placeAnimationContainerView();

    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<KZTabBarController> _tabBarController;
    std::shared_ptr<KZRireriZataViewController> _rireriZataViewController;
    std::shared_ptr<TKButton> _getStartedButton;
    std::shared_ptr<TKView> _animationView;
};
