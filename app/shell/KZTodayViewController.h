#pragma once

#include "KZTabBarTapObserver.h"
#include "KZUserActivityResponder.h"
#include "QSViewController.h"

#include <memory>
#include <string>

class KZControllerManager;
class QSNavigationController;
class QSProfileBarButtonItem;

// The Today tab's screen: it holds its own navigation stack (the month screen at the root,
// filled in by the Today subsystem) and sits in the tab list without an outer one.
class KZTodayViewController : public QSViewController, public KZUserActivityResponder, public KZTabBarTapObserver {
public:
    explicit KZTodayViewController(std::shared_ptr<KZControllerManager> controllerManager);

    [[nodiscard]] std::shared_ptr<QSProfileBarButtonItem> commonProfileBarButtonItem();
    void didTapTabBarIcon() override;
    void testCurrentDayScrollPerformanceWithName(const std::string& name, int64_t iterations, int64_t delta);
    void applyChangeActivity(const BSValue& activity) override;
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;
    void viewDidLoad() override;

    [[nodiscard]] const std::shared_ptr<QSNavigationController>& _navigationControllerForTesting() const { return _todayNavigationController; }
    [[nodiscard]] int64_t _tabBarTapCountForTesting() const { return _tabBarTaps; }

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<QSNavigationController> _todayNavigationController;
    int64_t _tabBarTaps = 0;
};
