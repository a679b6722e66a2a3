#pragma once

#include "TKDelegateReference.h"
#include "TKScrollView.h"
#include "TKViewController.h"

#include <functional>
#include <memory>
#include <vector>

class TKPageViewController;

enum TKPageViewControllerTransitionStyle : int64_t {
    TKPageViewControllerTransitionStylePageCurl = 0,
    TKPageViewControllerTransitionStyleScroll = 1,
};

enum TKPageViewControllerNavigationOrientation : int64_t {
    TKPageViewControllerNavigationOrientationHorizontal = 0,
    TKPageViewControllerNavigationOrientationVertical = 1,
};

enum TKPageViewControllerNavigationDirection : int64_t {
    TKPageViewControllerNavigationDirectionForward = 0,
    TKPageViewControllerNavigationDirectionReverse = 1,
};

class TKPageViewControllerDataSource {
public:
    virtual ~TKPageViewControllerDataSource() = default;
    // The page before / after `viewController`, or null at that end.
    virtual std::shared_ptr<TKViewController> viewControllerBeforeViewController(
        TKPageViewController&, const std::shared_ptr<TKViewController>&)
        = 0;
    virtual std::shared_ptr<TKViewController> viewControllerAfterViewController(
        TKPageViewController&, const std::shared_ptr<TKViewController>&)
        = 0;
};

class TKPageViewControllerDelegate {
public:
    virtual ~TKPageViewControllerDelegate() = default;
    // A swipe is about to show `pendingViewControllers`.
    virtual void willTransitionToViewControllers(
        TKPageViewController&, const std::vector<std::shared_ptr<TKViewController>>&)
    {
    }
    // The swipe's animation ended; `completed` false when it went back to the page it left.
    virtual void didFinishAnimating(TKPageViewController&, bool /*finished*/,
        const std::vector<std::shared_ptr<TKViewController>>& /*previousViewControllers*/, bool /*completed*/)
    {
    }
};

// Shows one page (a child view controller) at a time; a swipe or drag moves to the page the
// data source gives before or after it. Scroll style: the pages sit side by side in a paging
// scroll view (vertically for the vertical orientation); the page-curl style moves as the
// scroll style does, without the curl.
class TKPageViewController : public TKViewController {
public:
    TKPageViewController(TKPageViewControllerTransitionStyle style = TKPageViewControllerTransitionStyleScroll,
        TKPageViewControllerNavigationOrientation orientation = TKPageViewControllerNavigationOrientationHorizontal);
    ~TKPageViewController() override;

    [[nodiscard]] TKPageViewControllerTransitionStyle transitionStyle() const { return _style; }
    [[nodiscard]] TKPageViewControllerNavigationOrientation navigationOrientation() const { return _orientation; }
    [[nodiscard]] std::shared_ptr<TKPageViewControllerDataSource> dataSource() const { return _dataSource.lock(); }
    void setDataSource(const std::shared_ptr<TKPageViewControllerDataSource>& dataSource)
    {
        _dataSource.set(dataSource);
    }
    void setUnownedDataSource(TKPageViewControllerDataSource* self) { _dataSource.setUnowned(self); }
    [[nodiscard]] std::shared_ptr<TKPageViewControllerDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<TKPageViewControllerDelegate>& delegate) { _delegate.set(delegate); }
    void setUnownedDelegate(TKPageViewControllerDelegate* self) { _delegate.setUnowned(self); }

    [[nodiscard]] const std::vector<std::shared_ptr<TKViewController>>& viewControllers() const
    {
        return _viewControllers;
    }
    // Shows the first of `controllers`; animated, it slides in from the side `direction` says.
    // `completion(finished)` runs when it shows.
    void setViewControllers(const std::vector<std::shared_ptr<TKViewController>>& controllers,
        TKPageViewControllerNavigationDirection direction, bool animated,
        std::function<void(bool)> completion = nullptr);

    void loadView() override;
    [[nodiscard]] std::vector<std::shared_ptr<TKViewController>> _visibleChildren() const override;
    void _viewDidLayout() override;
    // The paging scroll view (for drags and tests).
    [[nodiscard]] const std::shared_ptr<TKScrollView>& _scrollView() const { return _scroll; }

private:
    class ScrollHandler;
    friend class ScrollHandler;
    enum Slot { SlotBefore = 0, SlotCurrent = 1, SlotAfter = 2 };

    [[nodiscard]] TKRect _slotFrame(int slot) const;
    [[nodiscard]] TKPoint _slotOffset(int slot) const;
    void _place(const std::shared_ptr<TKViewController>& controller, int slot);
    void _unplace(const std::shared_ptr<TKViewController>& controller);
    void _prepareNeighbours();
    void _updateReach();
    void _willEndDragging(TKPoint target);
    void _settle();

    TKPageViewControllerTransitionStyle _style;
    TKPageViewControllerNavigationOrientation _orientation;
    TKDelegateReference<TKPageViewControllerDataSource> _dataSource;
    TKDelegateReference<TKPageViewControllerDelegate> _delegate;
    std::vector<std::shared_ptr<TKViewController>> _viewControllers;
    std::shared_ptr<TKViewController> _before, _after;
    std::shared_ptr<TKScrollView> _scroll;
    std::shared_ptr<ScrollHandler> _handler;
    bool _transitionAnnounced = false;
};

using TKPageViewControllerRef = std::shared_ptr<TKPageViewController>;
