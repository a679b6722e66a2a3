// Small controls: switch, segmented control, activity indicator, visual-effect view, scroll view.
#include "TKActivityIndicatorView.h"
#include "TKAttributedString.h"
#include "TKScrollView.h"
#include "TKSegmentedControl.h"
#include "TKSwitch.h"
#include "TKVisualEffectView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

// MARK: - TKSwitch

TKSwitch::TKSwitch(const TKRect& frame)
    : TKControl(TKRect{frame.origin, {51, 31}})
{
}

// Sends no event, so code can set the state without triggering its own handlers; _handleTap sends
// the change itself.
void TKSwitch::setOn(bool on, bool)
{
    _on = on;
    setNeedsDisplay();
}

bool TKSwitch::_handleTap(TKPoint)
{
    if (!isEnabled()) return true;
    setOn(!_on, true);
    // Sent after the state has changed, so that actions read the new value.
    sendActionsForControlEvents(TKControlEventValueChanged);
    return true;
}

void TKSwitch::drawRect(const TKRect&)
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    // The drawing uses the fixed size from the constructor, not the bounds. The radius 15.5 is
    // half of 31, which makes the ends full half circles.
    TKRect b{{0, 0}, {51, 31}};
    ctx->setFillColor(_on ? (_onTint ? _onTint : TKColor::systemGreenColor()) : TKColor::colorWithWhite(0.9, 1));
    ctx->beginPath();
    ctx->addRoundedRect(b, 15.5);
    ctx->fillPath();
    ctx->setFillColor(TKColor::whiteColor());
    // The 27-point knob covers 2 to 29 when off and 22 to 49 when on, leaving a margin of 2 on
    // either side of the 51-point track.
    ctx->fillEllipseInRect({{_on ? 22.0 : 2.0, 2}, {27, 27}});
    if (!isEnabled()) {
        // A half-transparent white layer over track and knob makes the disabled switch look faded.
        ctx->setFillColor(TKColor::colorWithWhite(1, 0.5));
        ctx->beginPath();
        ctx->addRoundedRect(b, 15.5);
        ctx->fillPath();
    }
}

// MARK: - TKSegmentedControl

TKSegmentedControl::TKSegmentedControl(const std::vector<std::string>& items)
    : TKControl(TKRect{{0, 0}, {std::max<double>(1, static_cast<double>(items.size())) * 70, 29}})
    , _titles(items)
    , _images(items.size())
    , _enabled(items.size(), true)
{
}

// Titles, images and enabled flags are parallel vectors and must change together. An index past
// the end appends.
void TKSegmentedControl::insertSegmentWithTitle(const std::string& title, size_t index, bool)
{
    index = std::min(index, _titles.size());
    _titles.insert(_titles.begin() + static_cast<long>(index), title);
    _images.insert(_images.begin() + static_cast<long>(index), nullptr);
    _enabled.insert(_enabled.begin() + static_cast<long>(index), true);
    // Keeps the selection on the same segment: with segment 1 selected, inserting at 0 moves the
    // selection to 2.
    if (_selected >= static_cast<int64_t>(index)) ++_selected;
    setNeedsDisplay();
}

void TKSegmentedControl::removeAllSegments()
{
    _titles.clear();
    _images.clear();
    _enabled.clear();
    _selected = TKSegmentedControlNoSegment;
    setNeedsDisplay();
}

std::string TKSegmentedControl::titleForSegmentAtIndex(size_t index) const
{
    return index < _titles.size() ? _titles[index] : "";
}

void TKSegmentedControl::setTitle(const std::string& title, size_t index)
{
    if (index < _titles.size()) _titles[index] = title;
    setNeedsDisplay();
}

void TKSegmentedControl::setImage(TKImageRef image, size_t index)
{
    if (index < _images.size()) _images[index] = std::move(image);
    setNeedsDisplay();
}

// An index out of range clears the selection. The enabled flags are not consulted and no event is
// sent, unlike for a tap.
void TKSegmentedControl::setSelectedSegmentIndex(int64_t index)
{
    _selected = index >= 0 && index < static_cast<int64_t>(_titles.size()) ? index : TKSegmentedControlNoSegment;
    setNeedsDisplay();
}

void TKSegmentedControl::setEnabledForSegmentAtIndex(bool enabled, size_t index)
{
    if (index < _enabled.size()) _enabled[index] = enabled;
    setNeedsDisplay();
}

bool TKSegmentedControl::isEnabledForSegmentAtIndex(size_t index) const
{
    // The range test comes first, so an unknown index reads as disabled.
    return index < _enabled.size() && _enabled[index];
}

TKSize TKSegmentedControl::sizeThatFits(TKSize) const
{
    double widest = 0;
    auto font = TKFont::systemFontOfSize(13);
    for (auto& t : _titles) widest = std::max(widest, TKStringSizeWithAttributes(t, TKTextAttributes(font)).width);
    // Segments are equally wide, so the widest title sets the size for all: 41.3 points in three
    // segments gives (41.3 + 20) * 3 = 183.9, rounded up to 184. Images are not measured.
    return {std::ceil((widest + 20) * static_cast<double>(std::max<size_t>(1, _titles.size()))), 29};
}

bool TKSegmentedControl::_handleTap(TKPoint point)
{
    // An empty control returns here, before the width is divided by the number of segments.
    if (!isEnabled() || _titles.empty()) return true;
    double w = bounds().size.width / static_cast<double>(_titles.size());
    auto index
        = static_cast<int64_t>(std::clamp(std::floor(point.x / w), 0.0, static_cast<double>(_titles.size() - 1)));
    // A disabled segment or the one already selected takes the touch without an event, so
    // ValueChanged from a tap means a real change.
    if (!_enabled[static_cast<size_t>(index)] || index == _selected) return true;
    _selected = index;
    setNeedsDisplay();
    sendActionsForControlEvents(TKControlEventValueChanged);
    return true;
}

std::string TKSegmentedControl::_visibleText() const
{
    std::string text;
    for (auto& t : _titles) text += (text.empty() ? "" : "\n") + t;
    return text;
}

void TKSegmentedControl::drawRect(const TKRect&)
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx || _titles.empty()) return;
    TKRect b = bounds();
    TKColorRef tint = tintColor();
    double w = b.size.width / static_cast<double>(_titles.size());
    ctx->setStrokeColor(tint);
    ctx->setLineWidth(1);
    ctx->beginPath();
    // A line is centred on its path, so insetting by half its width keeps it inside the bounds.
    ctx->addRoundedRect(TKRectInset(b, 0.5, 0.5), 4);
    ctx->strokePath();
    auto font = TKFont::systemFontOfSize(13);
    for (size_t i = 0; i < _titles.size(); ++i) {
        TKRect segment{{w * static_cast<double>(i), 0}, {w, b.size.height}};
        bool selected = static_cast<int64_t>(i) == _selected;
        if (selected) {
            ctx->saveGState();
            ctx->beginPath();
            ctx->addRoundedRect(TKRectInset(b, 0.5, 0.5), 4);
            // Clipping to the rounded outline stops the square fill of an end segment from
            // covering the corners. The saved state lifts the clip again before the divider and
            // title are drawn.
            ctx->clip();
            ctx->setFillColor(tint);
            ctx->fillRect(segment);
            ctx->restoreGState();
        }
        // Dividers sit on the left edge of a segment, so the first one needs none.
        if (i > 0) {
            ctx->setFillColor(tint);
            ctx->fillRect({{segment.origin.x, 0}, {1, b.size.height}});
        }
        // Selection is tested first, so a selected segment has a white title even if it is
        // disabled.
        TKColorRef color = selected ? TKColor::whiteColor() : (_enabled[i] ? tint : TKColor::systemGrayColor());
        if (_images[i]) {
            TKSize s = _images[i]->size();
            ctx->saveGState();
            ctx->setFillColor(color);
            ctx->drawImage(_images[i]->imageWithRenderingMode(TKImageRenderingModeAlwaysTemplate),
                {{TKRectGetMidX(segment) - s.width / 2, TKRectGetMidY(segment) - s.height / 2}, s});
            ctx->restoreGState();
        } else {
            TKAttributedString title(_titles[i], TKTextAttributes(font, color));
            TKSize s = title.size();
            title.drawAtPoint({TKRectGetMidX(segment) - s.width / 2, TKRectGetMidY(segment) - s.height / 2});
        }
    }
}

// MARK: - TKActivityIndicatorView

TKActivityIndicatorView::TKActivityIndicatorView(TKActivityIndicatorViewStyle style)
    : _style(style)
{
    // Starts hidden until startAnimating shows it, and takes no touches.
    double size = style == TKActivityIndicatorViewStyleWhiteLarge ? 37 : 20;
    setBounds({{0, 0}, {size, size}});
    setHidden(true);
    setUserInteractionEnabled(false);
}

void TKActivityIndicatorView::startAnimating()
{
    _animating = true;
    setHidden(false);
}

void TKActivityIndicatorView::stopAnimating()
{
    _animating = false;
    if (_hidesWhenStopped) setHidden(true);
}

void TKActivityIndicatorView::setHidesWhenStopped(bool hides)
{
    _hidesWhenStopped = hides;
    // Applies the new setting at once when stopped: false reveals a resting indicator and true
    // hides it. A running one stays visible.
    if (!_animating) setHidden(hides);
}

TKSize TKActivityIndicatorView::sizeThatFits(TKSize) const
{
    double size = _style == TKActivityIndicatorViewStyleWhiteLarge ? 37 : 20;
    return {size, size};
}

void TKActivityIndicatorView::drawRect(const TKRect&)
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    TKRect b = bounds();
    // An explicit colour wins over the one implied by the style.
    TKColorRef color
        = _color ? _color : (_style == TKActivityIndicatorViewStyleGray ? TKColor::grayColor() : TKColor::whiteColor());
    double r = std::min(b.size.width, b.size.height) / 2;
    TKPoint c = TKRectGetCenter(b);
    ctx->setLineCap(TKLineCapRound);
    ctx->setLineWidth(r * 0.2);
    for (int i = 0; i < 12; ++i) {
        double a = i * M_PI / 6;
        // Twelve spokes stand 30 degrees apart, and their opacity climbs from 0.25 at i = 0 to
        // 0.25 + 0.75 = 1 at i = 11. It is multiplied by the colour's own alpha, so a translucent
        // colour stays translucent.
        ctx->setStrokeColor(color->colorWithAlphaComponent(color->alpha() * (0.25 + 0.75 * i / 11.0)));
        ctx->beginPath();
        ctx->moveToPoint({c.x + std::cos(a) * r * 0.5, c.y + std::sin(a) * r * 0.5});
        ctx->addLineToPoint({c.x + std::cos(a) * r * 0.9, c.y + std::sin(a) * r * 0.9});
        ctx->strokePath();
    }
}

// MARK: - TKVisualEffectView

TKVisualEffectView::TKVisualEffectView(std::shared_ptr<TKVisualEffect> effect)
    : _effect(std::move(effect))
{
}

// The content view is made on first request and kept, so it is added as a subview once and later
// calls return the same one.
std::shared_ptr<TKView> TKVisualEffectView::contentView()
{
    if (!_contentView) {
        _contentView = std::make_shared<TKView>(TKRect{{0, 0}, bounds().size});
        addSubview(_contentView);
    }
    return _contentView;
}

void TKVisualEffectView::layoutSubviews()
{
    if (_contentView) _contentView->setFrame(bounds());
}

void TKVisualEffectView::drawRect(const TKRect&)
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return;
    TKRect b = bounds();
    auto blur = std::dynamic_pointer_cast<TKBlurEffect>(_effect);
    // Draws just for blur effects. An empty size would lead to divisions by zero in the scales
    // below.
    if (!blur || b.size.width <= 0 || b.size.height <= 0) return;
    cairo_t* cr = ctx->_cairoContext();
    // What lies behind, shrunk to an eighth and drawn back smoothly: a cheap blur.
    double x0 = b.origin.x, y0 = b.origin.y, x1 = TKRectGetMaxX(b), y1 = TKRectGetMaxY(b);
    // The backdrop is read in the target's own pixels, so both corners are converted to device
    // space. The absolute differences and minima below allow for a flipped axis.
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    double dw = std::fabs(x1 - x0), dh = std::fabs(y1 - y0);
    // A device area of 400 by 240 gives a 50 by 30 image; tiny views still get one pixel, since an
    // empty image could not be stretched back.
    int sw = std::max(1, static_cast<int>(dw / 8)), sh = std::max(1, static_cast<int>(dh / 8));
    cairo_surface_t* target = cairo_get_group_target(cr);
    // Pending drawing must reach the surface before it is read as a source.
    cairo_surface_flush(target);
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    cairo_t* s = cairo_create(small);
    // Cairo applies the later call first to coordinates: the translation brings the view's corner
    // to the origin, then the scale shrinks the area to fit the small image.
    cairo_scale(s, sw / dw, sh / dh);
    cairo_translate(s, -std::min(x0, x1), -std::min(y0, y1));
    cairo_set_source_surface(s, target, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(s), CAIRO_FILTER_GOOD);
    cairo_paint(s);
    cairo_destroy(s);
    // The clip, transform, source and operator set from here on are undone by cairo_restore, so
    // later drawing is unaffected.
    cairo_save(cr);
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_clip(cr);
    cairo_translate(cr, b.origin.x, b.origin.y);
    cairo_scale(cr, b.size.width / sw, b.size.height / sh);
    cairo_set_source_surface(cr, small, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    // Repeats the border pixels outwards; otherwise smoothing would mix in transparency and fade
    // the edges.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // Replaces the pixels instead of blending, so the sharp backdrop does not show through the
    // blurred copy.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(small);
    // The translucent tint goes on top of the blur: at alpha 0.6 the light style lets 40 percent
    // of it through.
    switch (blur->style()) {
    case TKBlurEffectStyleExtraLight: ctx->setFillColor(TKColor::colorWithWhite(0.97, 0.8)); break;
    case TKBlurEffectStyleLight: ctx->setFillColor(TKColor::colorWithWhite(1, 0.6)); break;
    case TKBlurEffectStyleDark: ctx->setFillColor(TKColor::colorWithWhite(0.11, 0.73)); break;
    }
    ctx->fillRect(b);
}

// MARK: - TKScrollView

TKScrollView::TKScrollView(const TKRect& frame)
    : TKView(frame)
{
    setClipsToBounds(true);
}

// Content height 1000 in a view 400 high with insets 20 above and 10 below allows y from -20 to
// 610.
TKPoint TKScrollView::_clampedOffset(TKPoint offset) const
{
    TKSize size = bounds().size;
    double minX = -_contentInset.left, minY = -_contentInset.top;
    double maxX = std::max(minX, _contentSize.width + _contentInset.right - size.width);
    // For content smaller than the view the upper limit would fall below the lower one, which
    // std::clamp does not allow. Content height 100 in that case gives -290, raised to -20, which
    // pins it to the top.
    double maxY = std::max(minY, _contentSize.height + _contentInset.bottom - size.height);
    return {std::clamp(offset.x, minX, maxX), std::clamp(offset.y, minY, maxY)};
}

// The offset is taken as given, without limits; callers that need it in range pass it through
// _clampedOffset first, as scrollRectToVisible does.
void TKScrollView::setContentOffset(TKPoint offset, bool animated)
{
    if (animated && TKView::areAnimationsEnabled()) {
        TKView::animateWithDuration(0.3, [&] { setBounds({offset, bounds().size}); });
    } else {
        setBounds({offset, bounds().size});
    }
}

// The bounds origin is the scroll position, so each scroll set through this class ends here. A
// change of size alone does not reach the delegate.
void TKScrollView::setBounds(const TKRect& b)
{
    // Compared before the base class stores the new bounds; afterwards the two origins could not
    // differ.
    bool moved = b.origin != bounds().origin;
    TKView::setBounds(b);
    if (moved) {
        setNeedsLayout();
        if (auto d = delegate()) d->scrollViewDidScroll(*this);
    }
}

// Moves no further than needed: with y from 0 to 400 visible, a rectangle from 450 to 500 scrolls
// to 100, and one already in view leaves the offset alone.
void TKScrollView::scrollRectToVisible(const TKRect& rect, bool animated)
{
    TKRect visible = bounds();
    TKPoint offset = visible.origin;
    if (TKRectGetMaxY(rect) > TKRectGetMaxY(visible)) offset.y = TKRectGetMaxY(rect) - visible.size.height;
    // Tested after the far edge so that the near edge wins when the rectangle is too tall: 450 to
    // 950 in a height of 400 first gives 550, then 450.
    if (rect.origin.y < offset.y) offset.y = rect.origin.y;
    if (TKRectGetMaxX(rect) > TKRectGetMaxX(visible)) offset.x = TKRectGetMaxX(rect) - visible.size.width;
    if (rect.origin.x < offset.x) offset.x = rect.origin.x;
    setContentOffset(_clampedOffset(offset), animated);
}

// Dragging and deceleration are in TKScrollViewScrolling.cpp.
