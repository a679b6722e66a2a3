#pragma once

#include "TKDelegateReference.h"
#include "TKView.h"

#include <memory>

class TKScrollView;

class TKScrollViewDelegate {
public:
    virtual ~TKScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(TKScrollView&) { }
    virtual void scrollViewWillBeginDragging(TKScrollView&) { }
    virtual void scrollViewDidEndDragging(TKScrollView&, bool /*willDecelerate*/) { }
    // The finger lifts with `velocity` (points per second); the delegate may move where the
    // deceleration ends (snapping).
    virtual void scrollViewWillEndDragging(TKScrollView&, TKPoint /*velocity*/, TKPoint* /*targetContentOffset*/) { }
    virtual void scrollViewWillBeginDecelerating(TKScrollView&) { }
    virtual void scrollViewDidEndDecelerating(TKScrollView&) { }
    virtual void scrollViewDidEndScrollingAnimation(TKScrollView&) { }
    virtual bool scrollViewShouldScrollToTop(TKScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(TKScrollView&) { }
};

class TKDisplayLink;

// How fast a released scroll slows down: the share of the velocity kept per millisecond.
inline constexpr double TKScrollViewDecelerationRateNormal = 0.998;
inline constexpr double TKScrollViewDecelerationRateFast = 0.99;

// A view whose bounds origin (the content offset) moves over a larger content. A drag scrolls
// it, clamped to the content and insets; when the finger lifts while moving, the content
// decelerates (on the animation clock, one step per display frame) to where its velocity
// carries it; when paging, to the nearest page (the next one in the direction of a flick).
// Scroll indicators show while it moves.
class TKScrollView : public TKView {
public:
    explicit TKScrollView(const TKRect& frame = TKRectZero);

    [[nodiscard]] TKPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(TKPoint offset, bool animated = false);
    [[nodiscard]] TKSize contentSize() const { return _contentSize; }
    void setContentSize(TKSize size) { _contentSize = size; }
    [[nodiscard]] TKEdgeInsets contentInset() const { return _contentInset; }
    void setContentInset(const TKEdgeInsets& inset) { _contentInset = inset; }
    [[nodiscard]] bool isScrollEnabled() const { return _scrollEnabled; }
    void setScrollEnabled(bool enabled) { _scrollEnabled = enabled; }
    [[nodiscard]] bool alwaysBounceVertical() const { return _bounceVertical; }
    void setAlwaysBounceVertical(bool bounce) { _bounceVertical = bounce; }
    [[nodiscard]] std::shared_ptr<TKScrollViewDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<TKScrollViewDelegate>& delegate) { _delegate.set(delegate); }
    // For a subclass that is its own delegate (callable from its constructor).
    void setUnownedDelegate(TKScrollViewDelegate* unownedSelf) { _delegate.setUnowned(unownedSelf); }
    void scrollRectToVisible(const TKRect& rect, bool animated = false);
    [[nodiscard]] bool alwaysBounceHorizontal() const { return _bounceHorizontal; }
    void setAlwaysBounceHorizontal(bool bounce) { _bounceHorizontal = bounce; }
    [[nodiscard]] bool bounces() const { return _bounces; }
    void setBounces(bool bounces) { _bounces = bounces; }
    [[nodiscard]] bool isPagingEnabled() const { return _pagingEnabled; }
    void setPagingEnabled(bool paging) { _pagingEnabled = paging; }
    [[nodiscard]] bool showsVerticalScrollIndicator() const { return _showsVerticalIndicator; }
    void setShowsVerticalScrollIndicator(bool shows) { _showsVerticalIndicator = shows; }
    [[nodiscard]] bool showsHorizontalScrollIndicator() const { return _showsHorizontalIndicator; }
    void setShowsHorizontalScrollIndicator(bool shows) { _showsHorizontalIndicator = shows; }
    [[nodiscard]] TKEdgeInsets scrollIndicatorInsets() const { return _indicatorInsets; }
    void setScrollIndicatorInsets(const TKEdgeInsets& insets) { _indicatorInsets = insets; }
    [[nodiscard]] bool scrollsToTop() const { return _scrollsToTop; }
    void setScrollsToTop(bool scrolls) { _scrollsToTop = scrolls; }
    [[nodiscard]] double decelerationRate() const { return _decelerationRate; }
    void setDecelerationRate(double rate) { _decelerationRate = rate; }
    // How far the content is magnified (1: not at all). Kept only: there is no pinch zooming.
    [[nodiscard]] double zoomScale() const { return _zoomScale; }
    void setZoomScale(double scale) { _zoomScale = scale; }
    [[nodiscard]] bool isTracking() const { return _tracking; }
    [[nodiscard]] bool isDragging() const { return _dragging; }
    [[nodiscard]] bool isDecelerating() const { return _decelerating; }
    // Shows the indicators for a moment.
    void flashScrollIndicators();
    // A tap on the status bar: to the top, when scrollsToTop and the delegate agree.
    bool _scrollToTop();
    // The indicator views (null until first shown), for tests.
    [[nodiscard]] const std::shared_ptr<TKView>& _verticalIndicator() const { return _verticalIndicatorView; }
    // Stops a deceleration where it is.
    void _stopDecelerating();
    // A drag by (dx, dy) whose finger lifts at `velocity` (points per second of content
    // movement; zero: the finger came to rest). `_handleScroll` is this at rest.
    bool _drag(TKPoint start, TKFloat dx, TKFloat dy, TKPoint velocity);
    // Whether a drag along that axis moves this view's content (else it belongs further out).
    [[nodiscard]] bool _canScrollHorizontally() const;
    [[nodiscard]] bool _canScrollVertically() const;
    // Where a released drag comes to rest, before the delegate's say (collection layouts snap).
    [[nodiscard]] virtual TKPoint _targetContentOffset(TKPoint proposed, TKPoint /*velocity*/) { return proposed; }

    void setBounds(const TKRect& bounds) override;
    // A drag by (dx, dy) moves the content with the finger: the offset goes by (-dx, -dy).
    bool _handleScroll(TKPoint start, TKFloat dx, TKFloat dy) override;
    [[nodiscard]] TKPoint _clampedOffset(TKPoint offset) const;

private:
    void _decelerationStep();
    void _updateIndicators(bool visible);

    TKSize _contentSize{};
    TKEdgeInsets _contentInset{};
    double _zoomScale = 1;
    bool _scrollEnabled = true;
    bool _bounceVertical = false;
    TKDelegateReference<TKScrollViewDelegate> _delegate;
    bool _bounceHorizontal = false;
    bool _bounces = true;
    bool _pagingEnabled = false;
    bool _showsVerticalIndicator = true;
    bool _showsHorizontalIndicator = true;
    bool _scrollsToTop = true;
    bool _tracking = false;
    bool _dragging = false;
    bool _decelerating = false;
    double _decelerationRate = TKScrollViewDecelerationRateNormal;
    TKEdgeInsets _indicatorInsets{};
    std::shared_ptr<TKView> _verticalIndicatorView;
    std::shared_ptr<TKView> _horizontalIndicatorView;
    std::shared_ptr<TKDisplayLink> _decelerationLink;
    TKPoint _decelerationFrom{};
    TKPoint _decelerationTo{};
    double _decelerationStart = 0;
    double _decelerationDuration = 0;
};
