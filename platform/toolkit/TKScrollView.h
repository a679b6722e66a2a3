#pragma once

#include "TKDelegateReference.h"
#include "TKView.h"

#include <memory>

class TKScrollView;

class TKScrollViewDelegate {
public:
    virtual ~TKScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(TKScrollView&) {}
    virtual void scrollViewWillBeginDragging(TKScrollView&) {}
    virtual void scrollViewDidEndDragging(TKScrollView&, bool /*willDecelerate*/) {}
};

// A view whose bounds origin (the content offset) moves over a larger content. A drag scrolls
// it, clamped to the content and insets.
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

    void setBounds(const TKRect& bounds) override;
    // A drag by (dx, dy) moves the content with the finger: the offset goes by (-dx, -dy).
    bool _handleScroll(TKPoint start, TKFloat dx, TKFloat dy) override;
    [[nodiscard]] TKPoint _clampedOffset(TKPoint offset) const;

private:
    TKSize _contentSize{};
    TKEdgeInsets _contentInset{};
    bool _scrollEnabled = true;
    bool _bounceVertical = false;
    TKDelegateReference<TKScrollViewDelegate> _delegate;
};
