/*
 * Keeps a retained tree of views: geometry, subview order, layout, hit testing, cairo drawing and
 * animation. An animatable setter passes its old and new values to _recordChange, then stores the
 * new value at once. Inside an animation block _recordChange keeps a timed Animation, and drawing
 * reads the _presentation methods that blend it by the clock, while hit testing and coordinate
 * conversion read the stored values. setNeedsLayout and setNeedsDisplay ask the window at the root
 * to schedule an update. Parents hold subviews by shared pointer and children point back weakly,
 * so hierarchy calls need views owned by a shared_ptr.
 */
#include "TKView.h"

#include "BSClock.h"
#include "DQQueue.h"
#include "TKGestureRecognizer.h"
#include "TKImageView.h"
#include "TKLayoutConstraint.h"
#include "TKScreen.h"
#include "TKViewController.h"
#include "TKWindow.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

// filterOperator matches these names by their exact text, so a layer's compositing filter has to
// hold one of these strings to get a blend other than plain OVER.
const std::string TKCompositingFilterPlusLighter = "plusL";
const std::string TKCompositingFilterPlusDarker = "plusD";
const std::string TKCompositingFilterMultiply = "multiplyBlendMode";
const std::string TKCompositingFilterScreen = "screenBlendMode";
const std::string TKCompositingFilterOverlay = "overlayBlendMode";
const std::string TKCompositingFilterSoftLight = "softLightBlendMode";
const std::string TKCompositingFilterHardLight = "hardLightBlendMode";
const std::string TKCompositingFilterDarken = "darkenBlendMode";
const std::string TKCompositingFilterLighten = "lightenBlendMode";
const std::string TKCompositingFilterColorDodge = "colorDodgeBlendMode";
const std::string TKCompositingFilterColorBurn = "colorBurnBlendMode";
const std::string TKCompositingFilterDifference = "differenceBlendMode";

namespace {

// Keys that pair an Animation with the value it drives. _recordChange keeps at most one animation
// per key in a view.
enum Property { PropertyCenter, PropertyBounds, PropertyAlpha, PropertyTransform, PropertyBackground };

// Turns a filter name into the operator that paints a finished group onto what is below it. plusL
// adds, while plusD and multiplyBlendMode share the multiply operator. An empty or unknown name
// falls through to OVER, which is what a view grouped just for its alpha needs.
cairo_operator_t filterOperator(const std::string& filter)
{
    if (filter == TKCompositingFilterPlusLighter) return CAIRO_OPERATOR_ADD;
    if (filter == TKCompositingFilterPlusDarker) return CAIRO_OPERATOR_MULTIPLY;
    if (filter == TKCompositingFilterMultiply) return CAIRO_OPERATOR_MULTIPLY;
    if (filter == TKCompositingFilterScreen) return CAIRO_OPERATOR_SCREEN;
    if (filter == TKCompositingFilterOverlay) return CAIRO_OPERATOR_OVERLAY;
    if (filter == TKCompositingFilterSoftLight) return CAIRO_OPERATOR_SOFT_LIGHT;
    if (filter == TKCompositingFilterHardLight) return CAIRO_OPERATOR_HARD_LIGHT;
    if (filter == TKCompositingFilterDarken) return CAIRO_OPERATOR_DARKEN;
    if (filter == TKCompositingFilterLighten) return CAIRO_OPERATOR_LIGHTEN;
    if (filter == TKCompositingFilterColorDodge) return CAIRO_OPERATOR_COLOR_DODGE;
    if (filter == TKCompositingFilterColorBurn) return CAIRO_OPERATOR_COLOR_BURN;
    if (filter == TKCompositingFilterDifference) return CAIRO_OPERATOR_DIFFERENCE;
    return CAIRO_OPERATOR_OVER;
}

// What a view and its subviews can draw, in the view's own coordinates (origin at its top-left
// corner): its bounds, and those of its visible subviews unless it clips to them.
TKRect renderExtent(const TKView& view)
{
    const TKRect bounds = view._presentationBounds();
    // A clipping view cuts its subviews off at its bounds, so there is no need to walk them.
    if (view.clipsToBounds()) return TKRect{{0, 0}, bounds.size};
    TKRect extent = view._drawingExtent();
    for (const auto& sub : view.subviews()) {
        // The same test with which _render skips a subview, so what is not drawn does not enlarge
        // the extent.
        if (sub->isHidden() || sub->_presentationAlpha() <= 0.0) continue;
        const TKRect subBounds = sub->_presentationBounds();
        TKRect local = renderExtent(*sub);
        // The transform pivots on the view's center, so the rect is first moved to put the center
        // at the origin. A 20x10 subview starts at (-10, -5). With center (50, 40) and no
        // transform, in a parent whose bounds start at (0, 30), it ends at (40, 5).
        local.origin.x -= subBounds.size.width / 2;
        local.origin.y -= subBounds.size.height / 2;
        local = TKRectApplyAffineTransform(local, sub->_presentationTransform());
        const TKPoint center = sub->_presentationCenter();
        // The center is given in the parent's bounds coordinates. Taking off the bounds origin
        // turns it into an offset from the parent's top-left corner, the system that extent uses.
        local.origin.x += center.x - bounds.origin.x;
        local.origin.y += center.y - bounds.origin.y;
        extent = TKRectUnion(extent, local);
    }
    return extent;
}

// One animation block's settings while its body runs, and its completion bookkeeping.
struct Transaction {
    double duration = 0;
    double delay = 0;
    uint64_t options = 0;
    bool spring = false;
    double damping = 1;
    double velocity = 0;
    // Number of property changes _recordChange has turned into animations for this block. When it
    // stays at zero, animateWithDuration queues the completion without waiting for the duration.
    int pending = 0;
};

// Points at the Transaction on the stack of the innermost running animateWithDuration call, and is
// null outside such a call. Setters reach it through _recordChange, so it is valid just while the
// block's body runs.
Transaction* gTransaction = nullptr;
// A depth rather than a flag, so an inner performWithoutAnimation that returns does not switch
// animation back on for the outer one.
int gWithoutAnimation = 0;
bool gAnimationsEnabled = true;
// Counts animation blocks still waiting for their end, not single properties: a block that moves
// and fades a view adds one.
int gRunningAnimations = 0;

// Eased progress for a curve from (0, 0) to (1, 1) with two control points. For (0.42, 0, 1, 1), t
// = 0.5 gives x = 0.6575 and y = 0.5, so an input of 0.6575 returns about 0.5.
double cubicBezier(double x1, double y1, double x2, double y2, double x)
{
    // Solves the curve's x(t) = x by Newton's method, then returns y(t).
    auto bx = [&](double t) { return 3 * (1 - t) * (1 - t) * t * x1 + 3 * (1 - t) * t * t * x2 + t * t * t; };
    auto by = [&](double t) { return 3 * (1 - t) * (1 - t) * t * y1 + 3 * (1 - t) * t * t * y2 + t * t * t; };
    double t = x;
    for (int i = 0; i < 8; ++i) {
        // The slope is taken numerically over a small step instead of from a separate derivative
        // formula.
        double dx = (bx(t + 1e-6) - bx(t)) / 1e-6;
        // A flat curve would make the division below blow up. The ease-out curve has x1 = 0, so
        // its slope at t = 0 is zero. The current t is then close enough to use.
        if (std::fabs(dx) < 1e-9) break;
        t -= (bx(t) - x) / dx;
        // A Newton step may jump out of the curve's range; clamping keeps the next step on the
        // part between its end points.
        t = std::clamp(t, 0.0, 1.0);
    }
    return by(t);
}

} // namespace

// One property's change over time. Numeric properties use from and to, which hold the same number
// of components; the background uses the two colors and leaves the vectors empty. Times are in
// seconds on the monotonic clock.
struct TKView::Animation {
    int property;
    std::vector<double> from, to;
    TKColorRef fromColor, toColor;
    double start, delay, duration;
    uint64_t options;
    bool spring;
    double damping;

    // Maps a time to the blend factor between from and to. With start 10, delay 1 and duration 2,
    // time 10.5 gives 0, time 12 gives p = 0.5 before easing, and time 13 gives 1.
    [[nodiscard]] double progress(double now) const
    {
        if (duration <= 0) return 1;
        double p = (now - start - delay) / duration;
        // During the delay the factor is 0 and the animation does not count as finished, so the
        // view goes on showing the old value although the stored one has already changed.
        if (p <= 0) return 0;
        if (p >= 1) return 1;
        if (spring) {
            // Damping is kept above zero so the oscillation decays, and is capped at 1, where the
            // critically damped form applies.
            double z = std::clamp(damping, 0.05, 1.0);
            double w = 12.0; // settles within the duration
            // Critical damping needs its own formula, since wd below would be zero and the general
            // one divides by it. Just before p = 1 the result is about 0.9999, so the step to
            // exactly 1 does not show.
            if (z >= 1) return 1 - (1 + w * p) * std::exp(-w * p);
            double wd = w * std::sqrt(1 - z * z);
            // The step response of a damped oscillator. It may go above 1, which carries the value
            // past its target and back: with damping 0.5 the peak is about 1.16, near p = 0.3.
            return 1 - std::exp(-z * w * p) * (std::cos(wd * p) + z * w / wd * std::sin(wd * p));
        }
        // Two bits of the options, 16 and 17, choose the curve. Whatever is not ease-in, ease-out
        // or linear gets the ease-in-out curve.
        switch (options & (3 << 16)) {
        case TKViewAnimationOptionCurveEaseIn: return cubicBezier(0.42, 0, 1, 1, p);
        case TKViewAnimationOptionCurveEaseOut: return cubicBezier(0, 0, 0.58, 1, p);
        case TKViewAnimationOptionCurveLinear: return p;
        default: return cubicBezier(0.42, 0, 0.58, 1, p);
        }
    }
    [[nodiscard]] bool finished(double now) const { return now >= start + delay + duration; }
};

// MARK: - Life cycle and geometry

TKView::TKView(const TKRect& frame)
    : _layer(this)
{
    // The frame is split into a size and a center, the two values the view really stores. Writing
    // the fields directly means that creating a view inside an animation block records nothing.
    _bounds = {{0, 0}, frame.size};
    _center = TKRectGetCenter(frame);
}

TKView::~TKView()
{
    // A subview may be held elsewhere and outlive its parent, so its back pointer is cleared here.
    for (auto& sub : _subviews) sub->_superview.reset();
}

// Derived, not stored: the bounds are centered on the origin, transformed, then moved to the
// center. Bounds of 100x50 with center (60, 35) and no transform give a frame that starts at (10,
// 10). With a transform the result is that of applying it to the rectangle.
TKRect TKView::frame() const
{
    TKRect local{{-_bounds.size.width / 2, -_bounds.size.height / 2}, _bounds.size};
    TKRect r = TKAffineTransformIsIdentity(_transform) ? local : TKRectApplyAffineTransform(local, _transform);
    return TKRectOffset(r, _center.x, _center.y);
}

// Moves the center, and sets the size just when the transform is the identity. Under another
// transform the frame's size is not the bounds' size, so the bounds are left as they are. The
// bounds origin, which a scrolled view may have changed, is kept.
void TKView::setFrame(const TKRect& f)
{
    // A rect with a negative width or height is normalized first, so that the center and size
    // derived from it agree.
    TKRect frame = TKRectStandardize(f);
    setCenter(TKRectGetCenter(frame));
    if (TKAffineTransformIsIdentity(_transform)) setBounds({_bounds.origin, frame.size});
}

void TKView::setBounds(const TKRect& bounds)
{
    if (bounds == _bounds) return;
    TKSize oldSize = _bounds.size;
    _recordChange(PropertyBounds, {_bounds.origin.x, _bounds.origin.y, _bounds.size.width, _bounds.size.height},
        {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height});
    // Stored before the calls below, because _resizeSubviews compares the new _bounds with the old
    // size it is given.
    _bounds = bounds;
    // A change of the origin alone shifts what is shown but leaves the subviews' frames valid, so
    // it needs a redraw and no layout.
    if (oldSize != bounds.size) {
        setNeedsLayout();
        if (_autoresizesSubviews) _resizeSubviews(oldSize);
    } else {
        setNeedsDisplay();
    }
}

void TKView::setCenter(TKPoint center)
{
    // Compares with the stored value, not the one on screen. Setting the center that a running
    // animation is already heading for returns here and lets the animation go on.
    if (center == _center) return;
    _recordChange(PropertyCenter, {_center.x, _center.y}, {center.x, center.y});
    _center = center;
    if (auto s = superview()) s->setNeedsDisplay();
}

void TKView::setTransform(const TKAffineTransform& t)
{
    if (t == _transform) return;
    const auto& o = _transform;
    _recordChange(PropertyTransform, {o.a, o.b, o.c, o.d, o.tx, o.ty}, {t.a, t.b, t.c, t.d, t.tx, t.ty});
    _transform = t;
    setNeedsDisplay();
}

void TKView::setAlpha(double alpha)
{
    // Clamped before the comparison, so setting 1.5 on a view that is already opaque counts as no
    // change.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == _alpha) return;
    _recordChange(PropertyAlpha, {_alpha}, {alpha});
    _alpha = alpha;
    setNeedsDisplay();
}

void TKView::setHidden(bool hidden)
{
    if (hidden == _hidden) return;
    _hidden = hidden;
    setNeedsDisplay();
}

void TKView::setBackgroundColor(TKColorRef color)
{
    // Has to come before the assignment: _recordChange reads the color now on screen, which falls
    // back to _backgroundColor. A null color is passed as clear, so that the blending has two real
    // colors to work with. There is no equality check, so setting the same color inside a block
    // still records an animation.
    _recordChange(PropertyBackground, {}, {}, _backgroundColor ? _backgroundColor : TKColor::clearColor(),
        color ? color : TKColor::clearColor());
    _backgroundColor = std::move(color);
    setNeedsDisplay();
}

// The nearest color set on this view or an ancestor wins, and the default applies if none has one.
// As the color is looked up on each call, views that inherit it store nothing.
TKColorRef TKView::tintColor() const
{
    for (const TKView* v = this; v; v = v->_superview.lock().get()) {
        if (v->_tintColor) return v->_tintColor;
    }
    return TKColor::defaultTintColor();
}

void TKView::setTintColor(TKColorRef color)
{
    _tintColor = std::move(color);
    _propagateTintChange();
}

void TKView::_propagateTintChange()
{
    tintColorDidChange();
    // A subview with its own tint shields its whole subtree, since the color found there has not
    // changed.
    for (auto& sub : _subviews)
        if (!sub->_tintColor) sub->_propagateTintChange();
}

// Shares a change of size among the flexible parts of each axis. If the parent's width goes from
// 100 to 130 and both margins and the width are flexible, each part gets 10: x and the width both
// grow by 10, and the right margin takes the rest. A subview with an empty mask keeps its frame.
void TKView::_resizeSubviews(TKSize oldSize)
{
    double dw = _bounds.size.width - oldSize.width, dh = _bounds.size.height - oldSize.height;
    for (auto& sub : _subviews) {
        uint64_t m = sub->_autoresizingMask;
        if (!m) continue;
        TKRect f = sub->frame();
        auto distribute = [](double delta, bool a, bool b, bool c, double& pos, double& size) {
            int flexible = a + b + c;
            // Nothing on this axis may give way, so position and size stay; this also avoids
            // dividing by zero.
            if (!flexible) return;
            double share = delta / flexible;
            if (a) pos += share;
            if (b) size += share;
        };
        distribute(dw, m & TKViewAutoresizingFlexibleLeftMargin, m & TKViewAutoresizingFlexibleWidth,
            m & TKViewAutoresizingFlexibleRightMargin, f.origin.x, f.size.width);
        distribute(dh, m & TKViewAutoresizingFlexibleTopMargin, m & TKViewAutoresizingFlexibleHeight,
            m & TKViewAutoresizingFlexibleBottomMargin, f.origin.y, f.size.height);
        sub->setFrame(f);
    }
}

// MARK: - Hierarchy

void TKView::addSubview(const std::shared_ptr<TKView>& view) { insertSubviewAtIndex(view, SIZE_MAX); }

void TKView::insertSubviewAtIndex(const std::shared_ptr<TKView>& view, size_t index)
{
    if (!view || view.get() == this) return;
    auto keep = view;
    auto oldWindow = view->window();
    auto self = shared_from_this();
    if (view->superview().get() == this) {
        auto it = std::find(_subviews.begin(), _subviews.end(), view);
        size_t old = static_cast<size_t>(it - _subviews.begin());
        _subviews.erase(it);
        // Taking the view out moved later siblings down by one. Moving A above B in [A, B, C] asks
        // for index 2; after the removal it becomes 1, which gives [B, A, C].
        if (index != SIZE_MAX && index > old) --index;
    } else {
        view->willMoveToSuperview(self);
        view->removeFromSuperview();
        view->_superview = self;
    }
    // An index at or beyond the end appends. addSubview and bringSubviewToFront rely on this by
    // passing SIZE_MAX.
    _subviews.insert(index >= _subviews.size() ? _subviews.end() : _subviews.begin() + static_cast<long>(index), view);
    auto newWindow = window();
    if (newWindow != oldWindow) view->_didChangeWindow(newWindow);
    view->didMoveToSuperview();
    didAddSubview(view);
    // A view without its own tint may inherit a different one from the new parent, so it and its
    // inheriting subviews are told.
    if (!view->_tintColor) view->_propagateTintChange();
    view->setNeedsLayout();
    setNeedsDisplay();
}

// If sibling is not a subview here, the view goes to the very back.
void TKView::insertSubviewBelow(const std::shared_ptr<TKView>& view, const std::shared_ptr<TKView>& sibling)
{
    auto it = std::find(_subviews.begin(), _subviews.end(), sibling);
    insertSubviewAtIndex(view, it == _subviews.end() ? 0 : static_cast<size_t>(it - _subviews.begin()));
}

// If sibling is not a subview here, the view goes to the very front.
void TKView::insertSubviewAbove(const std::shared_ptr<TKView>& view, const std::shared_ptr<TKView>& sibling)
{
    auto it = std::find(_subviews.begin(), _subviews.end(), sibling);
    insertSubviewAtIndex(view, it == _subviews.end() ? SIZE_MAX : static_cast<size_t>(it - _subviews.begin()) + 1);
}

void TKView::bringSubviewToFront(const std::shared_ptr<TKView>& view)
{
    if (view && view->superview().get() == this) insertSubviewAtIndex(view, SIZE_MAX);
}

void TKView::sendSubviewToBack(const std::shared_ptr<TKView>& view)
{
    if (view && view->superview().get() == this) insertSubviewAtIndex(view, 0);
}

void TKView::removeFromSuperview()
{
    auto parent = superview();
    if (!parent) return;
    // Holds a reference for the rest of the method, because erasing the view from its parent may
    // drop the last other one.
    auto self = shared_from_this();
    // Read while still attached: window() climbs the superview chain and would not find the window
    // after the reset below.
    auto oldWindow = window();
    // The "will" callbacks run while the view is still in the tree, and the "did" callbacks after
    // the link is cut in both directions.
    parent->willRemoveSubview(self);
    if (oldWindow) willMoveToWindow(nullptr);
    willMoveToSuperview(nullptr);
    auto& siblings = parent->_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    _superview.reset();
    if (oldWindow) _didChangeWindow(nullptr);
    didMoveToSuperview();
    parent->setNeedsDisplay();
}

void TKView::_didChangeWindow(const std::shared_ptr<TKWindow>& window)
{
    if (window) willMoveToWindow(window);
    didMoveToWindow();
    // Walks a copy, so a callback that adds or removes subviews does not disturb the loop.
    for (auto& sub : std::vector<std::shared_ptr<TKView>>(_subviews)) {
        if (window) sub->willMoveToWindow(window);
        sub->_didChangeWindow(window);
    }
}

bool TKView::isDescendantOfView(const TKView* view) const
{
    for (const TKView* v = this; v; v = v->_superview.lock().get())
        if (v == view) return true;
    return false;
}

// Climbs to the root of the tree and returns it if it is a window. A tree that is not attached to
// a window gives null, as the cast of its root fails.
std::shared_ptr<TKWindow> TKView::window() const
{
    const TKView* v = this;
    while (auto parent = v->_superview.lock()) {
        if (parent->_superview.expired()) return std::dynamic_pointer_cast<TKWindow>(parent);
        v = parent.get();
    }
    // Reached when this view has no superview, or when the climb ended without returning; a window
    // counts as its own window.
    auto* selfWindow = dynamic_cast<const TKWindow*>(this);
    if (selfWindow) return std::static_pointer_cast<TKWindow>(std::const_pointer_cast<TKView>(shared_from_this()));
    return nullptr;
}

// Depth first, starting with this view itself, so among duplicate tags a parent comes before its
// subviews and an earlier subview's whole subtree before a later one.
std::shared_ptr<TKView> TKView::viewWithTag(int64_t tag)
{
    if (_tag == tag) return shared_from_this();
    for (auto& sub : _subviews)
        if (auto found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

std::shared_ptr<TKResponder> TKView::nextResponder() const
{
    // A controller's view passes events to its controller first; other views go straight to their
    // superview.
    if (auto controller = _owningController.lock()) return controller;
    return superview();
}

std::string TKView::className() const
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : typeid(*this).name();
    // The demangler allocates its result with malloc, so it is released with free once copied;
    // free accepts null if demangling failed.
    std::free(name);
    return result;
}

// MARK: - Layout

void TKView::setNeedsLayout()
{
    // The flag is set even without a window, so a view laid out later still knows that it has work
    // to do.
    _needsLayout = true;
    if (auto w = window()) w->_scheduleUpdate();
}

// Lays out this view if it is marked, then visits its subviews whether or not it was. Parents come
// first because their layout can resize subviews, and setBounds marks a resized subview in time
// for its own turn.
void TKView::layoutIfNeeded()
{
    if (_needsLayout) {
        // Cleared before the work starts, so a request made during layout stays set for a later
        // pass instead of being wiped out.
        _needsLayout = false;
        auto controller = _owningController.lock();
        if (controller) controller->viewWillLayoutSubviews();
        // Constraints are solved before layoutSubviews, so an override sees the solved frames and
        // can adjust them.
        if (TKLayoutEngine::hasActiveConstraints()) TKLayoutEngine::layoutSubviewsOf(*this);
        layoutSubviews();
        if (controller) {
            controller->_viewDidLayout();
            controller->viewDidLayoutSubviews();
        }
    }
    for (auto& sub : std::vector<std::shared_ptr<TKView>>(_subviews)) sub->layoutIfNeeded();
}

void TKView::layoutSubviews() { }

// The default answer is the current size, which makes sizeToFit leave a view as it is unless a
// subclass measures its content.
TKSize TKView::sizeThatFits(TKSize) const { return _bounds.size; }

void TKView::sizeToFit()
{
    TKSize size = sizeThatFits({TKFloatMax, TKFloatMax});
    TKRect f = frame();
    setFrame({f.origin, size});
}

namespace {
// One direction for the whole process, not per view. Setting it just stores the value; it does not
// mark existing views for layout.
TKUserInterfaceLayoutDirection gLayoutDirection = TKUserInterfaceLayoutDirectionLeftToRight;
}

TKUserInterfaceLayoutDirection TKView::effectiveUserInterfaceLayoutDirection() const { return gLayoutDirection; }
void TKView::setUserInterfaceLayoutDirection(TKUserInterfaceLayoutDirection direction) { gLayoutDirection = direction; }
TKUserInterfaceLayoutDirection TKView::userInterfaceLayoutDirection() { return gLayoutDirection; }

TKEdgeInsets TKView::safeAreaInsets() const { return TKEdgeInsetsZero; }

void TKView::_invalidateIntrinsicContentSize()
{
    setNeedsLayout();
    // Constrained containers may size themselves by this view: up to the first view that
    // keeps its frame, each lays out again.
    for (auto s = superview(); s; s = s->superview()) {
        s->setNeedsLayout();
        if (s->translatesAutoresizingMaskIntoConstraints()) break;
    }
}

// MARK: - Coordinates

namespace {
// From the view's bounds coordinates to its superview's: relative to the center, transformed, then
// moved to the center. In a 100x50 view centered at (200, 100) with a zero bounds origin and no
// transform, (10, 10) becomes (160, 85).
TKPoint toSuperview(const TKView& v, TKPoint p)
{
    TKRect b = v.bounds();
    TKPoint local{p.x - b.origin.x - b.size.width / 2, p.y - b.origin.y - b.size.height / 2};
    TKPoint t = TKPointApplyAffineTransform(local, v.transform());
    return {t.x + v.center().x, t.y + v.center().y};
}
// The same steps as toSuperview undone in reverse order, so the two must be changed together.
TKPoint fromSuperview(const TKView& v, TKPoint p)
{
    TKPoint local{p.x - v.center().x, p.y - v.center().y};
    TKPoint t = TKPointApplyAffineTransform(local, TKAffineTransformInvert(v.transform()));
    TKRect b = v.bounds();
    return {t.x + b.origin.x + b.size.width / 2, t.y + b.origin.y + b.size.height / 2};
}
// The point in the coordinates of the root of v's hierarchy (the window).
TKPoint toRoot(const TKView* v, TKPoint p)
{
    // Stops at the view without a superview, whose own center and transform are not applied. A
    // null view leaves the point as it is, so passing null to the convert methods means root
    // coordinates.
    while (v && v->superview()) {
        p = toSuperview(*v, p);
        v = v->superview().get();
    }
    return p;
}
TKPoint fromRoot(const TKView* v, TKPoint p)
{
    // Conversion has to run from the root down, but views just know their parents, so the path is
    // collected on the way up and walked backwards.
    std::vector<const TKView*> chain;
    while (v && v->superview()) {
        chain.push_back(v);
        v = v->superview().get();
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuperview(**it, p);
    return p;
}
} // namespace

// Goes through the root both ways, so the two views need not be related, but they have to share a
// root for the result to have meaning.
TKPoint TKView::convertPointToView(TKPoint point, const TKView* view) const
{
    return fromRoot(view, toRoot(this, point));
}
TKPoint TKView::convertPointFromView(TKPoint point, const TKView* view) const
{
    return fromRoot(this, toRoot(view, point));
}
TKRect TKView::convertRectToView(const TKRect& rect, const TKView* view) const
{
    TKPoint a = convertPointToView(rect.origin, view);
    TKPoint b = convertPointToView({TKRectGetMaxX(rect), TKRectGetMaxY(rect)}, view);
    // Standardizing keeps the size positive when the conversion swaps the corners, as a mirrored
    // view does.
    return TKRectStandardize({a, {b.x - a.x, b.y - a.y}});
}
TKRect TKView::convertRectFromView(const TKRect& rect, const TKView* view) const
{
    TKPoint a = convertPointFromView(rect.origin, view);
    TKPoint b = convertPointFromView({TKRectGetMaxX(rect), TKRectGetMaxY(rect)}, view);
    return TKRectStandardize({a, {b.x - a.x, b.y - a.y}});
}

// MARK: - Events

std::shared_ptr<TKView> TKView::hitTest(TKPoint point)
{
    // Refusing here rules out the subviews too, so a disabled or nearly transparent view hides its
    // whole subtree from touches.
    if (_hidden || !_userInteractionEnabled || _alpha < 0.01) return nullptr;
    // Tested before the subviews, so the part of a subview that sticks out of this view cannot be
    // hit.
    if (!pointInside(point)) return nullptr;
    // Back to front of the list, because _render draws later subviews over earlier ones and the
    // topmost should win.
    for (auto it = _subviews.rbegin(); it != _subviews.rend(); ++it) {
        if (auto hit = (*it)->hitTest(fromSuperview(**it, point))) return hit;
    }
    return shared_from_this();
}

bool TKView::pointInside(TKPoint point) const { return TKRectContainsPoint(_bounds, point); }

void TKView::addGestureRecognizer(const std::shared_ptr<TKGestureRecognizer>& recognizer)
{
    if (!recognizer) return;
    recognizer->_setView(shared_from_this());
    _gestureRecognizers.push_back(recognizer);
}

void TKView::removeGestureRecognizer(const std::shared_ptr<TKGestureRecognizer>& recognizer)
{
    _gestureRecognizers.erase(
        std::remove(_gestureRecognizers.begin(), _gestureRecognizers.end(), recognizer), _gestureRecognizers.end());
}

namespace {
bool deliver(
    TKView& view, TKGestureRecognizer::Kind kind, TKPoint point, TKPoint translation = {}, uint64_t direction = 0)
{
    // Works on a copy, since a recognizer's action may add or remove recognizers on the view.
    for (auto& r : std::vector<std::shared_ptr<TKGestureRecognizer>>(view.gestureRecognizers())) {
        if (r->kind() != kind || !r->isEnabled()) continue;
        // The recognizer's direction is a set of bits; sharing one bit with the swipe is enough.
        if (kind == TKGestureRecognizer::KindSwipe && !(r->direction() & direction)) continue;
        if (kind == TKGestureRecognizer::KindPan) {
            // The whole movement is known at once, so its states are fired in a row: began at the
            // start point with no translation, then changed and ended at the moved point. A pan
            // from (10, 10) by (0, -30) ends at (10, -20).
            r->_fire(TKGestureRecognizerStateBegan, point, {});
            r->_fire(TKGestureRecognizerStateChanged, {point.x + translation.x, point.y + translation.y}, translation);
            r->_fire(TKGestureRecognizerStateEnded, {point.x + translation.x, point.y + translation.y}, translation);
        } else if (kind == TKGestureRecognizer::KindLongPress) {
            r->_fire(TKGestureRecognizerStateBegan, point);
            r->_fire(TKGestureRecognizerStateEnded, point);
        } else {
            r->_fire(TKGestureRecognizerStateEnded, point);
        }
        // The first match takes the event, and later recognizers of the same kind do not see it.
        return true;
    }
    return false;
}
} // namespace

bool TKView::_handleTap(TKPoint point) { return deliver(*this, TKGestureRecognizer::KindTap, point); }
bool TKView::_handleLongPress(TKPoint point) { return deliver(*this, TKGestureRecognizer::KindLongPress, point); }
bool TKView::_handleScroll(TKPoint start, TKFloat dx, TKFloat dy)
{
    return deliver(*this, TKGestureRecognizer::KindPan, start, {dx, dy});
}
bool TKView::_handleSwipe(TKPoint start, int direction)
{
    return deliver(*this, TKGestureRecognizer::KindSwipe, start, {}, static_cast<uint64_t>(direction));
}

// MARK: - Drawing

void TKView::setNeedsDisplay()
{
    if (auto w = window()) w->_scheduleUpdate();
}

void TKView::drawRect(const TKRect&) { }

void TKView::_renderContent(TKGraphicsContext& context)
{
    // Makes this context the current one, so drawing code that asks for the current context gets
    // it; the pop has to follow to give the previous one back.
    TKGraphicsPushContext(&context);
    drawRect(_bounds);
    TKGraphicsPopContext();
}

// Draws the view at its center and with its transform, so the context is expected to be in the
// superview's coordinates.
void TKView::renderInContext(TKGraphicsContext& context) { _render(context, true); }

// Draws background, contents, own content, subviews and border, in that order. Without
// includeSelfPosition the center and transform are left out, and the view's top-left corner lands
// on the context's origin.
void TKView::_render(TKGraphicsContext& context, bool includeSelfPosition)
{
    double alpha = _presentationAlpha();
    if (_hidden || alpha <= 0.0) return;
    TKRect bounds = _presentationBounds();
    cairo_t* cr = context._cairoContext();
    context.saveGState();
    if (includeSelfPosition) {
        TKPoint c = _presentationCenter();
        context.translateCTM(c.x, c.y);
        TKAffineTransform t = _presentationTransform();
        if (!TKAffineTransformIsIdentity(t)) context.concatCTM(t);
        // The transform had to apply around the center; from here on the origin is the view's
        // top-left corner.
        context.translateCTM(-bounds.size.width / 2, -bounds.size.height / 2);
    }
    const std::string& filter = _layer.compositingFilter();
    // Drawn one by one, overlapping parts would show through each other when faded. A group
    // flattens them first, so alpha and filter apply once to the whole.
    bool group = alpha < 1.0 || !filter.empty();
    if (group) {
        // A group is as large as the clip: keep it to what the view and its subviews draw, on
        // whole device pixels with a pixel to spare. Every operator a filter picks leaves the
        // destination alone where the group is transparent, so nothing outside changes.
        const std::vector<TKRect> rects = _compositingRects();
        // Nothing to composite; the state saved above still has to be restored before leaving.
        if (rects.empty()) {
            context.restoreGState();
            return;
        }
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // Rounding to device pixels works on rectangles that stay upright and unflipped. Under
        // rotation, skew or mirroring the clip is left as it was, and the group is merely larger.
        if (m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0) {
            cairo_new_path(cr);
            for (const TKRect& rect : rects) {
                double x0 = rect.origin.x, y0 = rect.origin.y;
                double x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
                cairo_user_to_device(cr, &x0, &y0);
                cairo_user_to_device(cr, &x1, &y1);
                // At a scale of 2, a rect from x = 10.3 to 20.2 covers device pixels 20.6 to 40.4
                // and is widened to 19 to 42.
                x0 = std::floor(x0) - 1;
                y0 = std::floor(y0) - 1;
                x1 = std::ceil(x1) + 1;
                y1 = std::ceil(y1) + 1;
                cairo_device_to_user(cr, &x0, &y0);
                cairo_device_to_user(cr, &x1, &y1);
                cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
            }
            cairo_clip(cr);
        }
        cairo_push_group(cr);
    }
    TKRect local{{0, 0}, bounds.size};
    double radius = _layer.cornerRadius();
    // Set after the group has begun, so it ends with the group; without one, the restore at the
    // end removes it.
    if (_clipsToBounds) {
        context.beginPath();
        if (radius > 0)
            context.addRoundedRect(local, radius);
        else
            context.addRect(local);
        context.clip();
    }
    if (auto bg = _presentationBackgroundColor(); bg && bg->alpha() > 0) {
        context.setFillColor(bg);
        context.beginPath();
        if (radius > 0)
            context.addRoundedRect(local, radius);
        else
            context.addRect(local);
        context.fillPath();
    }
    if (_layer.contents()) context.drawImage(_layer.contents(), local);
    // Own content and subviews are placed in bounds coordinates, so a bounds origin of (0, 30)
    // moves them up by 30. Background and contents above, and the border below, do not scroll.
    context.translateCTM(-bounds.origin.x, -bounds.origin.y);
    if (_drawsContent()) {
        // Keeps clips, colors and transforms set by drawing code from leaking into the subviews.
        context.saveGState();
        _renderContent(context);
        context.restoreGState();
    }
    for (auto& sub : _subviews) sub->_render(context, true);
    context.translateCTM(bounds.origin.x, bounds.origin.y);
    if (_layer.borderWidth() > 0 && _layer.borderColor()) {
        context.setStrokeColor(_layer.borderColor());
        context.setLineWidth(_layer.borderWidth());
        context.beginPath();
        // A stroke is centered on its path, so the path is moved in by half the width. A border of
        // 4 on a width of 100 runs from 2 to 98 and covers 0 to 100. The radius shrinks by the
        // same half, and not below zero.
        TKRect inset = TKRectInset(local, _layer.borderWidth() / 2, _layer.borderWidth() / 2);
        if (radius > 0)
            context.addRoundedRect(inset, std::max(0.0, radius - _layer.borderWidth() / 2));
        else
            context.addRect(inset);
        context.strokePath();
    }
    if (group) {
        cairo_pop_group_to_source(cr);
        // Limits the operator to this one paint.
        cairo_save(cr);
        cairo_set_operator(cr, filterOperator(filter));
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    }
    context.restoreGState();
}

TKRect TKView::_drawingExtent() const { return TKRect{{0, 0}, _presentationBounds().size}; }

std::vector<TKRect> TKView::_compositingRects() const { return {renderExtent(*this)}; }

// Lays out first so the image shows current frames. Alpha still applies, and a hidden view gives
// an image without content. A scale of zero or less means the main screen's scale.
TKImageRef TKView::snapshotImage(double scale)
{
    layoutIfNeeded();
    TKGraphicsContext context(_bounds.size, false, scale > 0 ? scale : TKScreen::mainScreen()->scale());
    context.translateCTM(-_bounds.origin.x, -_bounds.origin.y);
    // The view itself without its own position and transform.
    context.translateCTM(_bounds.origin.x, _bounds.origin.y);
    _render(context, false);
    return context.makeImage();
}

std::shared_ptr<TKView> TKView::snapshotViewAfterScreenUpdates(bool)
{
    auto snapshot = std::make_shared<TKImageView>(snapshotImage());
    snapshot->setFrame({{0, 0}, _bounds.size});
    return snapshot;
}

// Draws into the current context, stretched to fill rect: bounds of 100x50 in a 200x100 rect are
// scaled by 2. Returns false when there is no current context.
bool TKView::drawViewHierarchyInRect(const TKRect& rect, bool)
{
    TKGraphicsContext* ctx = TKGraphicsGetCurrentContext();
    if (!ctx) return false;
    layoutIfNeeded();
    ctx->saveGState();
    ctx->translateCTM(rect.origin.x, rect.origin.y);
    // An empty view has no ratio to scale by, and dividing by its size would spoil the transform.
    if (_bounds.size.width > 0 && _bounds.size.height > 0)
        ctx->scaleCTM(rect.size.width / _bounds.size.width, rect.size.height / _bounds.size.height);
    _render(*ctx, false);
    ctx->restoreGState();
    return true;
}

// The layer keeps no copy of these values but forwards to its view, so a change through either one
// is seen by both.
void TKLayer::setNeedsDisplay() { _view->setNeedsDisplay(); }
double TKLayer::opacity() const { return _view->alpha(); }
void TKLayer::setOpacity(double opacity) { _view->setAlpha(opacity); }
bool TKLayer::masksToBounds() const { return _view->clipsToBounds(); }
void TKLayer::setMasksToBounds(bool masks) { _view->setClipsToBounds(masks); }

// MARK: - Animations

void TKView::animateWithDuration(double duration, double delay, uint64_t options,
    const std::function<void()>& animations, std::function<void(bool)> completion)
{
    Transaction transaction;
    transaction.duration = std::max(0.0, duration);
    transaction.delay = std::max(0.0, delay);
    transaction.options = options;
    // Put back after the body, so a nested block uses its own settings and the outer one then
    // continues with its own.
    Transaction* outer = gTransaction;
    gTransaction = &transaction;
    if (animations) animations();
    gTransaction = outer;
    double total = gAnimationsEnabled ? transaction.duration + transaction.delay : 0;
    bool animated = transaction.pending > 0 && total > 0;
    if (animated) ++gRunningAnimations;
    // The captured flag pairs the decrement with the increment above, even if animations are
    // switched off in between.
    auto finish = [completion = std::move(completion), animated] {
        if (animated) --gRunningAnimations;
        if (completion) completion(true);
    };
    // Both ways go through the main queue, so the completion does not run inside this call, even
    // when nothing was animated.
    if (animated)
        DQQueue::main()->after(total, finish);
    else
        DQQueue::main()->async(finish);
}

void TKView::animateWithDurationUsingSpring(double duration, double delay, double dampingRatio, double initialVelocity,
    uint64_t options, const std::function<void()>& animations, std::function<void(bool)> completion)
{
    animateWithDuration(
        duration, delay, options,
        [&] {
            // By now gTransaction is the block animateWithDuration has just opened. The values go
            // in before the caller's changes, because _recordChange copies them into each
            // animation it makes.
            gTransaction->spring = true;
            gTransaction->damping = dampingRatio;
            gTransaction->velocity = initialVelocity;
            if (animations) animations();
        },
        std::move(completion));
}

void TKView::transitionWithView(const std::shared_ptr<TKView>& view, double duration, uint64_t options,
    const std::function<void()>& animations, std::function<void(bool)> completion)
{
    // A cross-dissolve of the content: the view fades from a dimmed state to full.
    double alpha = view ? view->alpha() : 1;
    if (view && gAnimationsEnabled && duration > 0) {
        // Dims without animating, so that this is where the fade starts: an alpha of 0.8 begins at
        // 0.16. Skipped when nothing would bring the view back gradually.
        performWithoutAnimation([&] { view->setAlpha(alpha * 0.2); });
    }
    animateWithDuration(
        duration, 0, options,
        [&] {
            if (animations) animations();
            // Runs after the caller's changes, so the view ends with the alpha it had before the
            // call.
            if (view) view->setAlpha(alpha);
        },
        std::move(completion));
}

void TKView::performWithoutAnimation(const std::function<void()>& actions)
{
    ++gWithoutAnimation;
    if (actions) actions();
    --gWithoutAnimation;
}

void TKView::setAnimationsEnabled(bool enabled) { gAnimationsEnabled = enabled; }
bool TKView::areAnimationsEnabled() { return gAnimationsEnabled; }
bool TKView::_hasRunningAnimations() { return gRunningAnimations > 0; }

// Drawing falls back to the stored values at once. Completions are queued separately and still run
// at their time.
void TKView::_removeAllAnimations() { _animations.clear(); }

// Called by setters before they store the new value. It leaves the stored value alone and just
// decides whether drawing should approach it gradually.
void TKView::_recordChange(int property, const std::vector<double>& from, const std::vector<double>& to,
    TKColorRef fromColor, TKColorRef toColor)
{
    if (!gTransaction || gWithoutAnimation || !gAnimationsEnabled) {
        // A change outside an animation replaces any running one for that property.
        if (!_animations.empty())
            _animations.erase(std::remove_if(_animations.begin(), _animations.end(),
                                  [&](auto& a) { return a->property == property; }),
                _animations.end());
        return;
    }
    if (gTransaction->duration <= 0) return;
    double now = BSClock::monotonic();
    auto animation = std::make_shared<Animation>();
    animation->property = property;
    // Starts from what is on screen now, so an interrupted animation carries on smoothly.
    animation->from = property == PropertyBackground ? std::vector<double>{} : _presentation(property, from);
    animation->to = to;
    if (property == PropertyBackground) {
        animation->fromColor = _presentationBackgroundColor();
        if (!animation->fromColor) animation->fromColor = fromColor;
        animation->toColor = toColor;
    }
    animation->start = now;
    animation->delay = gTransaction->delay;
    animation->duration = gTransaction->duration;
    animation->options = gTransaction->options;
    animation->spring = gTransaction->spring;
    animation->damping = gTransaction->damping;
    // The old animation is removed after from has been worked out above, because that step still
    // needs it to find the value now on screen.
    _animations.erase(
        std::remove_if(_animations.begin(), _animations.end(), [&](auto& a) { return a->property == property; }),
        _animations.end());
    _animations.push_back(animation);
    ++gTransaction->pending;
    setNeedsDisplay();
}

// Takes the stored value and returns what should be drawn now. An alpha going from 0.2 to 1 gives
// 0.6 at a progress of 0.5. Finished animations stay in the list but are skipped, so the stored
// value shows through.
std::vector<double> TKView::_presentation(int property, std::vector<double> model) const
{
    if (_animations.empty()) return model;
    double now = BSClock::monotonic();
    for (auto& a : _animations) {
        if (a->property != property || a->finished(now)) continue;
        double p = a->progress(now);
        for (size_t i = 0; i < model.size() && i < a->from.size(); ++i)
            model[i] = a->from[i] + (a->to[i] - a->from[i]) * p;
    }
    return model;
}

TKPoint TKView::_presentationCenter() const
{
    auto v = _presentation(PropertyCenter, {_center.x, _center.y});
    return {v[0], v[1]};
}
TKRect TKView::_presentationBounds() const
{
    auto v
        = _presentation(PropertyBounds, {_bounds.origin.x, _bounds.origin.y, _bounds.size.width, _bounds.size.height});
    return {{v[0], v[1]}, {v[2], v[3]}};
}
double TKView::_presentationAlpha() const { return _presentation(PropertyAlpha, {_alpha})[0]; }
TKAffineTransform TKView::_presentationTransform() const
{
    const auto& t = _transform;
    auto v = _presentation(PropertyTransform, {t.a, t.b, t.c, t.d, t.tx, t.ty});
    return {v[0], v[1], v[2], v[3], v[4], v[5]};
}
// Blends the two colors component by component while an animation runs. Otherwise it returns the
// stored color, which may be null, so callers have to check.
TKColorRef TKView::_presentationBackgroundColor() const
{
    double now = BSClock::monotonic();
    for (auto& a : _animations) {
        if (a->property != PropertyBackground || a->finished(now)) continue;
        double p = a->progress(now);
        auto mix = [&](double x, double y) { return x + (y - x) * p; };
        return TKColor::colorWithRGBA(mix(a->fromColor->red(), a->toColor->red()),
            mix(a->fromColor->green(), a->toColor->green()), mix(a->fromColor->blue(), a->toColor->blue()),
            mix(a->fromColor->alpha(), a->toColor->alpha()));
    }
    return _backgroundColor;
}
