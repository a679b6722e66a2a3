#pragma once

#include "TKDelegateReference.h"
#include "TKTabBarItem.h"
#include "TKView.h"

#include <functional>
#include <memory>
#include <vector>

class TKTabBar;

class TKTabBarDelegate {
public:
    virtual ~TKTabBarDelegate() = default;
    virtual void didSelectItem(TKTabBar&, const TKTabBarItemRef&) { }
};

// The bar of tabs at the bottom of the screen: one button per item, image above title, the
// selected one in the tint colour.
class TKTabBar : public TKView {
public:
    explicit TKTabBar(const TKRect& frame = TKRectZero);

    static constexpr double kHeight = 49;

    [[nodiscard]] const std::vector<TKTabBarItemRef>& items() const { return _items; }
    void setItems(std::vector<TKTabBarItemRef> items, bool animated = false);
    [[nodiscard]] TKTabBarItemRef selectedItem() const { return _selected; }
    void setSelectedItem(const TKTabBarItemRef& item);
    [[nodiscard]] const TKColorRef& barTintColor() const { return _barTintColor; }
    void setBarTintColor(TKColorRef color)
    {
        _barTintColor = std::move(color);
        setNeedsDisplay();
    }
    [[nodiscard]] const TKColorRef& unselectedItemTintColor() const { return _unselectedTint; }
    void setUnselectedItemTintColor(TKColorRef color)
    {
        _unselectedTint = std::move(color);
        setNeedsDisplay();
    }
    [[nodiscard]] bool isTranslucent() const { return _translucent; }
    void setTranslucent(bool translucent)
    {
        _translucent = translucent;
        setNeedsDisplay();
    }
    [[nodiscard]] std::shared_ptr<TKTabBarDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<TKTabBarDelegate>& delegate) { _delegate.set(delegate); }
    // For a subclass that is its own delegate (callable from its constructor).
    void setUnownedDelegate(TKTabBarDelegate* unownedSelf) { _delegate.setUnowned(unownedSelf); }

    // The area of item `index` in the bar's coordinates.
    [[nodiscard]] TKRect _frameForItemAtIndex(size_t index) const;
    // A tap on item `index`, as a person's (the controller decides whether it selects).
    void _setTapHandler(std::function<void(size_t)> handler) { _tapHandler = std::move(handler); }
    void _tapItemAtIndex(size_t index);

    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void drawRect(const TKRect& rect) override;
    bool _handleTap(TKPoint point) override;
    [[nodiscard]] std::string _visibleText() const override;

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    std::vector<TKTabBarItemRef> _items;
    TKTabBarItemRef _selected;
    TKColorRef _barTintColor;
    TKColorRef _unselectedTint;
    bool _translucent = true;
    TKDelegateReference<TKTabBarDelegate> _delegate;
    std::function<void(size_t)> _tapHandler;
};

using TKTabBarRef = std::shared_ptr<TKTabBar>;
