/*
 * Shows the top navigation item as a row of subviews: back button, left items, title or title
 * view, right items. Changes to the items, the style, the title attributes or the tint colour go
 * through `_rebuild`, which throws the subviews away and makes them anew; `layoutSubviews` then
 * places them from the edges inward and centres the title in what is left. The bar's fill and
 * bottom line are drawn in `drawRect`, beneath the subviews. A tap on the back button does not
 * change the items here: it runs `_backAction`, whose owner is expected to set new ones.
 */
#include "TKNavigationBar.h"

#include "TKScreen.h"

#include <algorithm>

namespace {
constexpr double kSideMargin = 8;
constexpr double kItemSpacing = 8;
} // namespace

TKNavigationBar::TKNavigationBar(const TKRect& frame)
    : TKView(frame)
{
}

void TKNavigationBar::setItems(std::vector<TKNavigationItemRef> items, bool)
{
    _items = std::move(items);
    _rebuild();
}

void TKNavigationBar::pushNavigationItem(const TKNavigationItemRef& item, bool)
{
    if (!item) return;
    _items.push_back(item);
    _rebuild();
}

TKNavigationItemRef TKNavigationBar::popNavigationItemAnimated(bool)
{
    // An empty bar gives null; popping the last item is allowed and leaves the bar without item
    // views.
    if (_items.empty()) return nullptr;
    auto top = _items.back();
    _items.pop_back();
    _rebuild();
    return top;
}

void TKNavigationBar::setBarStyle(TKBarStyle style)
{
    _barStyle = style;
    // The title's default colour is chosen when its label is built, so a repaint alone would keep
    // the old one.
    _rebuild();
}

void TKNavigationBar::setBarTintColor(TKColorRef color)
{
    _barTintColor = std::move(color);
    // The tint is read only while drawing, so no subview has to be remade.
    setNeedsDisplay();
}

void TKNavigationBar::setTitleTextAttributes(const TKTextAttributes& attributes)
{
    _titleAttributes = attributes;
    _rebuild();
}

void TKNavigationBar::tintColorDidChange() { _rebuild(); }

std::shared_ptr<TKView> TKNavigationBar::_viewForItem(const TKBarButtonItemRef& item)
{
    // A custom view is used as it is, the same object on each rebuild, with no font, action or
    // size set here.
    if (item->customView()) return item->customView();
    auto button = TKButton::buttonWithType(TKButtonTypeSystem);
    if (item->image() && item->title().empty())
        button->setImage(item->image());
    else
        button->setTitle(item->title());
    bool bold = item->style() == TKBarButtonItemStyleDone;
    button->titleLabel()->setFont(
        bold ? TKFont::systemFontOfSize(17, TKFontWeightSemibold) : TKFont::systemFontOfSize(17));
    if (item->tintColor()) button->setTintColor(item->tintColor());
    button->setEnabled(item->isEnabled());
    button->setAccessibilityLabel(item->accessibilityLabel().empty() ? item->title() : item->accessibilityLabel());
    // Held weakly: a tap after the item has gone does nothing.
    std::weak_ptr<TKBarButtonItem> weak = item;
    button->addAction(
        [weak](const std::shared_ptr<TKControl>&) {
            if (auto i = weak.lock()) i->_perform();
        },
        TKControlEventTouchUpInside);
    button->sizeToFit();
    return button;
}

void TKNavigationBar::_rebuild()
{
    // `shared_from_this` below throws while no shared pointer owns the bar. Items set that early
    // stay in `_items` and show at the next rebuild.
    if (weak_from_this().expired()) return;
    for (auto& v : _leftViews) v->removeFromSuperview();
    for (auto& v : _rightViews) v->removeFromSuperview();
    _leftViews.clear();
    _rightViews.clear();
    if (_back) _back->removeFromSuperview();
    if (_title) _title->removeFromSuperview();
    if (_titleView) _titleView->removeFromSuperview();
    _back.reset();
    _title.reset();
    _titleView.reset();
    auto top = topItem();
    if (!top) {
        setNeedsLayout();
        return;
    }
    // The items store handlers and the bar stores the items, so a strong reference in a handler
    // would be a cycle that keeps the bar alive.
    std::weak_ptr<TKView> weakSelf = shared_from_this();
    top->_setChangeHandler([weakSelf] {
        if (auto bar = std::static_pointer_cast<TKNavigationBar>(weakSelf.lock())) bar->_rebuild();
    });
    auto below = backItem();
    // Left items replace the back button unless the item says they supplement it.
    if (below && !top->hidesBackButton()
        && (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton())) {
        std::string title = below->backBarButtonItem() ? below->backBarButtonItem()->title() : below->title();
        // The limit counts bytes, not characters: "Settings" (8) is shown, "Privacy & Security"
        // (18) becomes "Back", and letters outside ASCII use up more than one byte each.
        if (title.empty() || title.size() > 14) title = "Back";
        _back = TKButton::buttonWithType(TKButtonTypeSystem);
        _back->setTitle("\u2039 " + title);
        _back->titleLabel()->setFont(TKFont::systemFontOfSize(17));
        _back->setAccessibilityLabel("Back");
        _back->addAction(
            [weakSelf](const std::shared_ptr<TKControl>&) {
                if (auto bar = std::static_pointer_cast<TKNavigationBar>(weakSelf.lock()); bar && bar->_backAction)
                    bar->_backAction();
            },
            TKControlEventTouchUpInside);
        _back->sizeToFit();
        addSubview(_back);
    }
    for (auto& item : top->leftBarButtonItems()) {
        auto v = _viewForItem(item);
        _leftViews.push_back(v);
        addSubview(v);
    }
    for (auto& item : top->rightBarButtonItems()) {
        auto v = _viewForItem(item);
        _rightViews.push_back(v);
        addSubview(v);
    }
    for (auto& item : top->leftBarButtonItems())
        item->_setChangeHandler([weakSelf] {
            if (auto bar = std::static_pointer_cast<TKNavigationBar>(weakSelf.lock())) bar->_rebuild();
        });
    for (auto& item : top->rightBarButtonItems())
        item->_setChangeHandler([weakSelf] {
            if (auto bar = std::static_pointer_cast<TKNavigationBar>(weakSelf.lock())) bar->_rebuild();
        });
    if (top->titleView()) {
        _titleView = top->titleView();
        addSubview(_titleView);
    } else {
        _title = std::make_shared<TKLabel>();
        _title->setText(top->title());
        _title->setFont(
            _titleAttributes.font ? _titleAttributes.font : TKFont::systemFontOfSize(17, TKFontWeightSemibold));
        TKColorRef color = _titleAttributes.foregroundColor;
        // A colour from the title attributes wins over the one the bar style implies.
        if (!color) color = _barStyle == TKBarStyleBlack ? TKColor::whiteColor() : TKColor::blackColor();
        _title->setTextColor(color);
        _title->setTextAlignment(TKTextAlignmentCenter);
        addSubview(_title);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

TKSize TKNavigationBar::sizeThatFits(TKSize size) const
{
    // A width near `TKFloatMax` means the caller set no limit; the bar then takes the screen's
    // width.
    double w = size.width < TKFloatMax / 2 ? size.width : TKScreen::mainScreen()->bounds().size.width;
    return {w, kContentHeight + (_underStatusBar ? kStatusBarHeight : 0)};
}

void TKNavigationBar::layoutSubviews()
{
    TKRect b = bounds();
    // The items sit in the bottom `kContentHeight` of the bar; any extra height stays free above
    // them.
    double top = b.size.height - kContentHeight;
    double midY = top + kContentHeight / 2;
    double left = kSideMargin, right = b.size.width - kSideMargin;
    // Puts a view at the next free place on its side and moves that side's edge inward by its
    // width and the spacing. The right side fills from the outside in, so its first item is the
    // outermost.
    auto place = [&](const std::shared_ptr<TKView>& v, bool fromLeft) {
        TKSize s = v->bounds().size;
        if (s.width <= 0 || s.height <= 0) s = v->sizeThatFits({TKFloatMax, TKFloatMax});
        s.height = std::min(s.height, kContentHeight);
        double x = fromLeft ? left : right - s.width;
        v->setFrame({{x, midY - s.height / 2}, s});
        if (fromLeft)
            left += s.width + kItemSpacing;
        else
            right -= s.width + kItemSpacing;
    };
    if (_back) place(_back, true);
    for (auto& v : _leftViews) place(v, true);
    for (auto& v : _rightViews) place(v, false);
    // The title is centred in the bar, so the tighter side limits both halves. In a bar 320 wide,
    // a 60 wide left view moves `left` to 76 and a 40 wide right one moves `right` to 264: the
    // room is 2 * min(84, 104) = 168, and a 200 wide title is cut to x 76 to 244.
    double room = std::max(0.0, 2 * std::min(b.size.width / 2 - left, right - b.size.width / 2));
    if (_title) {
        TKSize s = _title->sizeThatFits({TKFloatMax, TKFloatMax});
        double w = std::min(s.width, room);
        _title->setFrame({{(b.size.width - w) / 2, midY - s.height / 2}, {w, s.height}});
    }
    if (_titleView) {
        TKSize s = _titleView->bounds().size;
        if (s.width <= 0) s = _titleView->sizeThatFits({room, kContentHeight});
        s.width = std::min(s.width, room);
        s.height = std::min(s.height, kContentHeight);
        _titleView->setFrame({{(b.size.width - s.width) / 2, midY - s.height / 2}, s});
    }
}

TKColorRef TKNavigationBar::_backgroundFillColor() const
{
    TKColorRef fill = _barTintColor;
    if (!fill) fill = _barStyle == TKBarStyleBlack ? TKColor::colorWithWhite(0.1, 1) : TKColor::colorWithHex(0xF7F7F7);
    // Only lowers the alpha: an opaque fill becomes 0.97, one at 0.5 stays.
    if (_translucent) fill = fill->colorWithAlphaComponent(std::min(fill->alpha(), 0.97));
    return fill;
}

void TKNavigationBar::drawRect(const TKRect&)
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    TKRect b = bounds();
    ctx->setFillColor(_backgroundFillColor());
    ctx->fillRect(b);
    if (_shadowHidden) return;
    ctx->setFillColor(_barStyle == TKBarStyleBlack ? TKColor::colorWithWhite(0, 0.6) : TKColor::colorWithWhite(0, 0.3));
    double pixel = TKOnePixel();
    ctx->fillRect({{0, b.size.height - pixel}, {b.size.width, pixel}});
}
