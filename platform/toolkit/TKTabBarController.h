#pragma once

#include "TKDelegateReference.h"
#include "TKTabBar.h"
#include "TKViewController.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class TKTabBarController;

class TKTabBarControllerDelegate {
public:
    virtual ~TKTabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TKTabBarController&, const std::shared_ptr<TKViewController>&)
    {
        return true;
    }
    virtual void didSelectViewController(TKTabBarController&, const std::shared_ptr<TKViewController>&) { }
};

inline constexpr uint64_t TKTabBarNotFound = std::numeric_limits<uint64_t>::max();

// Tabs of screens with a tab bar at the bottom. Only a person's tap (or the driver's) asks
// the delegate; setting the selection in code does not.
class TKTabBarController : public TKViewController {
public:
    TKTabBarController();

    [[nodiscard]] const std::vector<std::shared_ptr<TKViewController>>& viewControllers() const { return _tabs; }
    virtual void setViewControllers(
        const std::vector<std::shared_ptr<TKViewController>>& controllers, bool animated = false);
    [[nodiscard]] uint64_t selectedIndex() const { return _selectedIndex; }
    virtual void setSelectedIndex(uint64_t index);
    [[nodiscard]] std::shared_ptr<TKViewController> selectedViewController() const;
    virtual void setSelectedViewController(const std::shared_ptr<TKViewController>& controller);
    [[nodiscard]] const std::shared_ptr<TKTabBar>& tabBar() const { return _tabBar; }

    [[nodiscard]] std::shared_ptr<TKTabBarControllerDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<TKTabBarControllerDelegate>& delegate) { _delegate.set(delegate); }
    // For a subclass that is its own delegate (callable from its constructor).
    void setUnownedDelegate(TKTabBarControllerDelegate* unownedSelf) { _delegate.setUnowned(unownedSelf); }

    void loadView() override;
    // Subclasses call these: they mark the time the tab bar is coming up.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    [[nodiscard]] uint64_t supportedInterfaceOrientations() const override;
    [[nodiscard]] bool shouldAutorotate() const override;

    // A tap on tab `index`: asks the delegate, selects, tells the delegate; tapping the
    // selected navigation tab again pops it to its root.
    void _userTappedTabAtIndex(uint64_t index);
    void _itemsChanged();
    void _viewDidLayout() override;

private:
    void _showSelected(const std::shared_ptr<TKViewController>& previous);

    std::vector<std::shared_ptr<TKViewController>> _tabs;
    uint64_t _selectedIndex = TKTabBarNotFound;
    std::shared_ptr<TKTabBar> _tabBar;
    TKDelegateReference<TKTabBarControllerDelegate> _delegate;
    // Between the will- and did-appear of the tab bar itself.
    bool _appearing = false;
};

using TKTabBarControllerRef = std::shared_ptr<TKTabBarController>;
