#pragma once

#include "KZUserActivityResponder.h"
#include "QSTitledPallowViewController.h"

#include <memory>

class KZControllerManager;
class KZTabBarController;
class TKButton;

// The flow's last screen: "Get Started" records that the flow is complete and hands back to
// the application delegate 1.25 s later.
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

    void getStartedButtonTapped();
    [[nodiscard]] const std::shared_ptr<TKButton>& getStartedButton() const { return _getStartedButton; }

    void applyChangeActivity(const BSValue&) override { }
    KZUserActivityResponderRef applyTransitionActivity(const BSValue&) override { return nullptr; }

private:
    void _createAndAnimateInitialPallowView();

    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<KZTabBarController> _tabBarController;
    std::shared_ptr<TKViewController> _rireriZataViewController;
    std::shared_ptr<TKButton> _getStartedButton;
};
