#pragma once

#include "TKPageViewController.h"

#include <memory>

class KZTodayDayPageViewController;

// The page controller's delegate, told when the day pages appear and disappear (the Today root
// attaches and detaches its header there).
class KZTodayDayPageViewControllerDelegate : public TKPageViewControllerDelegate {
public:
    virtual void dayPageViewControllerViewWillAppear(KZTodayDayPageViewController& pages, bool animated) = 0;
    virtual void dayPageViewControllerViewWillDisappear(KZTodayDayPageViewController& pages, bool animated) = 0;
};

// The day pages of the Today tab, paged sideways.
class KZTodayDayPageViewController final : public TKPageViewController {
public:
    KZTodayDayPageViewController();

    [[nodiscard]] std::shared_ptr<KZTodayDayPageViewControllerDelegate> dayPageDelegate() const
    {
        return _dayPageDelegate.lock();
    }
    void setDayPageDelegate(const std::shared_ptr<KZTodayDayPageViewControllerDelegate>& delegate);
    void setUnownedDayPageDelegate(KZTodayDayPageViewControllerDelegate* delegate);

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // In a framework navigation controller the pages carry its profile button on the right.
    void willMoveToParentViewController(const std::shared_ptr<TKViewController>& parent) override;

private:
    TKDelegateReference<KZTodayDayPageViewControllerDelegate> _dayPageDelegate;
};
