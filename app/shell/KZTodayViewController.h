#pragma once

#include "KZTabBarTapObserver.h"
#include "KZUserActivityResponder.h"
#include "QSViewController.h"

#include <functional>
#include <memory>
#include <string>

class KZControllerManager;
class QSNavigationController;
class QSProfileBarButtonItem;

// The Today tab's screen: it holds its own navigation stack (the month screen at the root)
// and sits in the tab list without an outer one. The Today subsystem registers a subclass that
// fills it in (KZSetTodayViewControllerFactory); without one it is this empty screen.
class KZTodayViewController : public QSViewController, public KZUserActivityResponder, public KZTabBarTapObserver {
public:
    explicit KZTodayViewController(std::shared_ptr<KZControllerManager> controllerManager);

    [[nodiscard]] virtual std::shared_ptr<QSProfileBarButtonItem> commonProfileBarButtonItem();
    void didTapTabBarIcon() override;
    virtual void testCurrentDayScrollPerformanceWithName(const std::string& name, int64_t iterations, int64_t delta);
    void applyChangeActivity(const BSValue& activity) override;
    KZUserActivityResponderRef applyTransitionActivity(const BSValue& activity) override;
    void viewDidLoad() override;

    [[nodiscard]] const std::shared_ptr<QSNavigationController>& _navigationControllerForTesting() const
    {
        return _todayNavigationController;
    }
    [[nodiscard]] int64_t _tabBarTapCountForTesting() const { return _tabBarTaps; }

protected:
    // For the subsystem's subclass, which makes its own stack: title and tab images only.
    struct WithoutPlaceholderStack { };
    KZTodayViewController(std::shared_ptr<KZControllerManager> controllerManager, WithoutPlaceholderStack);

private:
    std::shared_ptr<KZControllerManager> _controllerManager;
    std::shared_ptr<QSNavigationController> _todayNavigationController;
    int64_t _tabBarTaps = 0;
};

// The Today subsystem's root screen (the application delegate makes it at launch). Null: the
// shell's empty screen.
using KZTodayViewControllerFactory
    = std::function<std::shared_ptr<KZTodayViewController>(const std::shared_ptr<KZControllerManager>&)>;
void KZSetTodayViewControllerFactory(KZTodayViewControllerFactory factory);
[[nodiscard]] std::shared_ptr<KZTodayViewController> KZMakeTodayViewController(
    const std::shared_ptr<KZControllerManager>& controllerManager);
