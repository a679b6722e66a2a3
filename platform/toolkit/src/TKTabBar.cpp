/*
 * Draws a row of equally wide items and turns a tap into a selection. Taps run from _handleTap
 * through _frameForItemAtIndex to _tapItemAtIndex, which either hands the index to the tap handler
 * or selects the item and tells the delegate. Drawing uses the same item frames, so what is drawn
 * and what is hit stay in step. The bar must be owned by a shared_ptr before setItems runs, or
 * changes to an item will not redraw it.
 */
#include "TKTabBar.h"

#include "TKAttributedString.h"
#include "TKScreen.h"

#include <algorithm>

TKTabBar::TKTabBar(const TKRect& frame)
    : TKView(frame)
{
}

void TKTabBar::setItems(std::vector<TKTabBarItemRef> items, bool)
{
    _items = std::move(items);
    // Items may outlive the bar, so their change handlers hold it weakly and do nothing once it is
    // gone.
    std::weak_ptr<TKView> weak = weak_from_this();
    for (auto& item : _items) {
        item->_setChangeHandler([weak] {
            if (auto v = weak.lock()) v->setNeedsDisplay();
        });
    }
    // A selection that is not among the new items is dropped; one that is still there survives the
    // change.
    if (_selected && std::find(_items.begin(), _items.end(), _selected) == _items.end()) _selected.reset();
    setNeedsDisplay();
}

void TKTabBar::setSelectedItem(const TKTabBarItemRef& item)
{
    _selected = item;
    setNeedsDisplay();
}

TKRect TKTabBar::_frameForItemAtIndex(size_t index) const
{
    TKRect b = bounds();
    if (_items.empty()) return TKRectZero;
    double w = b.size.width / static_cast<double>(_items.size());
    return {{w * static_cast<double>(index), 0}, {w, std::min(b.size.height, kHeight)}};
}

void TKTabBar::_tapItemAtIndex(size_t index)
{
    if (index >= _items.size() || !_items[index]->isEnabled()) return;
    // An installed handler takes over completely: neither the selection nor the delegate is
    // touched here, so the handler must select the item itself.
    if (_tapHandler) {
        _tapHandler(index);
        return;
    }
    setSelectedItem(_items[index]);
    if (auto d = delegate()) d->didSelectItem(*this, _items[index]);
}

bool TKTabBar::_handleTap(TKPoint point)
{
    for (size_t i = 0; i < _items.size(); ++i) {
        if (TKRectContainsPoint(_frameForItemAtIndex(i), point)) {
            _tapItemAtIndex(i);
            return true;
        }
    }
    // Taps that hit no item still count as handled.
    return true;
}

std::string TKTabBar::_visibleText() const
{
    std::string text;
    for (auto& item : _items) text += (text.empty() ? "" : "\n") + item->title();
    return text;
}

TKSize TKTabBar::sizeThatFits(TKSize size) const
{
    // A width near TKFloatMax means unbounded, so the screen width stands in for it.
    double w = size.width < TKFloatMax / 2 ? size.width : TKScreen::mainScreen()->bounds().size.width;
    return {w, kHeight};
}

void TKTabBar::drawRect(const TKRect&)
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    TKRect b = bounds();
    TKColorRef fill = _barTintColor ? _barTintColor : TKColor::colorWithHex(0xF7F7F7);
    ctx->setFillColor(_translucent ? fill->colorWithAlphaComponent(std::min(fill->alpha(), 0.97)) : fill);
    ctx->fillRect(b);
    ctx->setFillColor(TKColor::colorWithWhite(0, 0.3));
    ctx->fillRect({{0, 0}, {b.size.width, TKOnePixel()}});
    auto font = TKFont::systemFontOfSize(10, TKFontWeightMedium);
    TKColorRef selectedColor = tintColor();
    TKColorRef otherColor = _unselectedTint ? _unselectedTint : TKColor::colorWithWhite(0.57, 1);
    for (size_t i = 0; i < _items.size(); ++i) {
        const auto& item = _items[i];
        TKRect f = _frameForItemAtIndex(i);
        bool selected = item == _selected;
        TKColorRef color = selected ? selectedColor : otherColor;
        TKImageRef image = selected && item->selectedImage() ? item->selectedImage() : item->image();
        if (image) {
            TKSize s = image->size();
            // Shrinks large images to fit 30 by 30 but does not enlarge small ones. A 60 by 40
            // image gets scale 0.5, becomes 30 by 20 and sits at y = 4 + (30 - 20) / 2 = 9.
            double scale = std::min(1.0, 30.0 / std::max(s.width, s.height));
            s = {s.width * scale, s.height * scale};
            TKRect r{{TKRectGetMidX(f) - s.width / 2, f.origin.y + 4 + (30 - s.height) / 2}, s};
            ctx->saveGState();
            bool original = image->renderingMode() == TKImageRenderingModeAlwaysOriginal;
            if (!original) {
                image = image->imageWithRenderingMode(TKImageRenderingModeAlwaysTemplate);
                ctx->setFillColor(color);
            }
            ctx->drawImage(image, r);
            ctx->restoreGState();
        }
        if (!item->title().empty()) {
            TKAttributedString title(item->title(), TKTextAttributes(font, color));
            TKSize s = title.size();
            double w = std::min(s.width, f.size.width - 4);
            // With an image the title goes just below the image band; without one it is centred in
            // the item.
            TKRect r{
                {TKRectGetMidX(f) - w / 2, image ? f.origin.y + 35 : TKRectGetMidY(f) - s.height / 2}, {w, s.height}};
            TKParagraphStyle style;
            style.lineBreakMode = TKLineBreakByTruncatingTail;
            title.setParagraphStyle(style);
            title.drawInRect(r);
        }
        if (item->badgeValue()) {
            TKAttributedString badge(
                *item->badgeValue(), TKTextAttributes(TKFont::systemFontOfSize(13), TKColor::whiteColor()));
            TKSize s = badge.size();
            // Short badges keep a width of 18, which with radius 9 makes a circle; text 20 wide
            // gives a pill of 30.
            double w = std::max(18.0, s.width + 10);
            TKRect r{{TKRectGetMidX(f) + 6, 2}, {w, 18}};
            ctx->setFillColor(TKColor::systemRedColor());
            ctx->beginPath();
            ctx->addRoundedRect(r, 9);
            ctx->fillPath();
            badge.drawAtPoint({r.origin.x + (w - s.width) / 2, r.origin.y + (18 - s.height) / 2});
        }
    }
}
