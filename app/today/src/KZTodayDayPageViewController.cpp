/*
 * Pages horizontally by scrolling and tells a delegate when the pages are about to appear or
 * disappear, each time after the base class has handled the event. On a move to a new parent it
 * also adjusts the right bar button to the kind of parent.
 */
#include "KZTodayDayPageViewController.h"

#include "QSNavigationController.h"
#include "TKNavigationItem.h"

KZTodayDayPageViewController::KZTodayDayPageViewController()
    : TKPageViewController(
        TKPageViewControllerTransitionStyleScroll, TKPageViewControllerNavigationOrientationHorizontal)
{
}

void KZTodayDayPageViewController::setDayPageDelegate(
    const std::shared_ptr<KZTodayDayPageViewControllerDelegate>& delegate)
{
    // One object fills both roles, so both are set together; otherwise appearance and paging
    // events could go to different delegates.
    _dayPageDelegate.set(delegate);
    setDelegate(delegate);
}

void KZTodayDayPageViewController::setUnownedDayPageDelegate(KZTodayDayPageViewControllerDelegate* delegate)
{
    _dayPageDelegate.setUnowned(delegate);
    setUnownedDelegate(delegate);
}

void KZTodayDayPageViewController::viewWillAppear(bool animated)
{
    TKPageViewController::viewWillAppear(animated);
    if (auto delegate = _dayPageDelegate.lock()) delegate->dayPageViewControllerViewWillAppear(*this, animated);
}

void KZTodayDayPageViewController::viewWillDisappear(bool animated)
{
    TKPageViewController::viewWillDisappear(animated);
    if (auto delegate = _dayPageDelegate.lock()) delegate->dayPageViewControllerViewWillDisappear(*this, animated);
}

void KZTodayDayPageViewController::willMoveToParentViewController(const std::shared_ptr<TKViewController>& parent)
{
    TKPageViewController::willMoveToParentViewController(parent);
    // A null parent matches neither branch and leaves the button alone. Under another kind of
    // parent only a profile button is removed.
    if (auto navigation = std::dynamic_pointer_cast<QSNavigationController>(parent)) {
        navigationItem()->setRightBarButtonItem(navigation->commonProfileBarButtonItem());
    } else if (parent && std::dynamic_pointer_cast<QSProfileBarButtonItem>(navigationItem()->rightBarButtonItem())) {
        navigationItem()->setRightBarButtonItem(nullptr);
    }
}
