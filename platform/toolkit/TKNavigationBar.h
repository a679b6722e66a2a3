#pragma once

#include "TKAttributedString.h"
#include "TKButton.h"
#include "TKLabel.h"
#include "TKNavigationItem.h"
#include "TKView.h"

#include <functional>
#include <memory>
#include <vector>

enum TKBarStyle : int64_t {
    TKBarStyleDefault = 0,
    TKBarStyleBlack = 1,
};

// The bar at the top of a navigation controller (or standing alone): the top item's title or
// title view, its bar button items, and a back button naming the item below.
class TKNavigationBar : public TKView {
public:
    explicit TKNavigationBar(const TKRect& frame = TKRectZero);

    // Height of the bar's content, below the status bar.
    static constexpr double kContentHeight = 44;
    static constexpr double kStatusBarHeight = 20;

    [[nodiscard]] const std::vector<TKNavigationItemRef>& items() const { return _items; }
    void setItems(std::vector<TKNavigationItemRef> items, bool animated = false);
    void pushNavigationItem(const TKNavigationItemRef& item, bool animated = false);
    TKNavigationItemRef popNavigationItemAnimated(bool animated = false);
    [[nodiscard]] TKNavigationItemRef topItem() const { return _items.empty() ? nullptr : _items.back(); }
    [[nodiscard]] TKNavigationItemRef backItem() const
    {
        return _items.size() < 2 ? nullptr : _items[_items.size() - 2];
    }

    [[nodiscard]] TKBarStyle barStyle() const { return _barStyle; }
    void setBarStyle(TKBarStyle style);
    [[nodiscard]] const TKColorRef& barTintColor() const { return _barTintColor; }
    void setBarTintColor(TKColorRef color);
    [[nodiscard]] bool isTranslucent() const { return _translucent; }
    void setTranslucent(bool translucent)
    {
        _translucent = translucent;
        setNeedsDisplay();
    }
    [[nodiscard]] const TKTextAttributes& titleTextAttributes() const { return _titleAttributes; }
    void setTitleTextAttributes(const TKTextAttributes& attributes);
    // What the bar fills itself with: the bar tint or the style's colour, a little see-through
    // when translucent. A band hung under the bar takes it to look part of the bar.
    [[nodiscard]] TKColorRef _backgroundFillColor() const;
    // The hairline under the bar.
    [[nodiscard]] bool _hidesShadow() const { return _shadowHidden; }
    void _setHidesShadow(bool hides)
    {
        _shadowHidden = hides;
        setNeedsDisplay();
    }
    // Whether the bar reaches under the status bar (inside a navigation controller it does).
    [[nodiscard]] bool _extendsUnderStatusBar() const { return _underStatusBar; }
    void _setExtendsUnderStatusBar(bool under)
    {
        _underStatusBar = under;
        setNeedsLayout();
    }

    // What the back button does (the navigation controller pops).
    void _setBackAction(std::function<void()> action) { _backAction = std::move(action); }
    [[nodiscard]] std::shared_ptr<TKButton> _backButton() const { return _back; }
    [[nodiscard]] std::shared_ptr<TKLabel> _titleLabel() const { return _title; }
    // Rebuilds the shown buttons and title from the top item.
    void _rebuild();

    [[nodiscard]] TKSize sizeThatFits(TKSize size) const override;
    void layoutSubviews() override;
    void drawRect(const TKRect& rect) override;
    void tintColorDidChange() override;

protected:
    [[nodiscard]] bool _drawsContent() const override { return true; }

private:
    std::shared_ptr<TKView> _viewForItem(const TKBarButtonItemRef& item);

    std::vector<TKNavigationItemRef> _items;
    TKBarStyle _barStyle = TKBarStyleDefault;
    TKColorRef _barTintColor;
    bool _translucent = true;
    bool _underStatusBar = false;
    bool _shadowHidden = false;
    TKTextAttributes _titleAttributes;
    std::function<void()> _backAction;
    std::shared_ptr<TKButton> _back;
    std::shared_ptr<TKLabel> _title;
    std::shared_ptr<TKView> _titleView;
    std::vector<std::shared_ptr<TKView>> _leftViews, _rightViews;
};

using TKNavigationBarRef = std::shared_ptr<TKNavigationBar>;
