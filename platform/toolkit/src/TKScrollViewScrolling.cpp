/*
 * Carries one drag from finger movement to resting place: the content follows the finger, a target
 * offset is chosen, and the view then glides there. _drag does the first two parts within a single
 * call and stores the start, end, start time and duration of the glide. A display link then calls
 * _decelerationStep, which works out the offset from elapsed time until the duration is over. A
 * new drag or a scroll to the top first goes through _stopDecelerating, so that an old glide
 * cannot overwrite the new offset. The indicators are subviews placed in content coordinates, so
 * they are repositioned as the offset changes.
 */
#include "BSClock.h"
#include "DQQueue.h"
#include "TKDisplayLink.h"
#include "TKScrollView.h"

#include <cmath>

namespace {
constexpr double kPagingDuration = 0.3;
constexpr double kDecelerationDuration = 1.0;
constexpr TKFloat kIndicatorThickness = 3;
constexpr TKFloat kIndicatorMinimumLength = 36;

// Cubic curve that starts fast and slows towards 1: at t = 0.5 it gives 1 - 0.125 = 0.875, so most
// of the distance is covered in the first half of the time.
double easeOut(double t) { return 1 - std::pow(1 - t, 3); }
} // namespace

// The base class gets the first chance at the scroll. The zero velocity passed on means that
// paging settles on the nearest page, and that without paging the proposed target is the current
// offset.
bool TKScrollView::_handleScroll(TKPoint start, TKFloat dx, TKFloat dy)
{
    if (TKView::_handleScroll(start, dx, dy)) return true;
    return _drag(start, dx, dy, {0, 0});
}

bool TKScrollView::_canScrollHorizontally() const
{
    return _contentSize.width + _contentInset.left + _contentInset.right > bounds().size.width || _bounceHorizontal;
}

bool TKScrollView::_canScrollVertically() const
{
    return _contentSize.height + _contentInset.top + _contentInset.bottom > bounds().size.height || _bounceVertical;
}

// Returns false when the drag is not taken and true once it has been handled, even if nothing
// glides afterwards. The velocity has the sign of the offset change, opposite to dx and dy: a
// positive velocity raises the offset, while a positive dx lowers it.
bool TKScrollView::_drag(TKPoint, TKFloat dx, TKFloat dy, TKPoint velocity)
{
    if (!_scrollEnabled) return false;
    TKSize size = bounds().size;
    bool canX = _canScrollHorizontally();
    bool canY = _canScrollVertically();
    // A drag along an axis this view cannot scroll belongs to a scroll view further out.
    if (std::fabs(dx) > std::fabs(dy) ? !canX : !canY) return false;
    // Velocity is cleared along with the distance, otherwise a slanted flick could still turn a
    // page on the locked axis.
    if (!canX) dx = velocity.x = 0;
    if (!canY) dy = velocity.y = 0;

    // Must come before the origin is read and the state is set, so that the drag starts from an
    // offset no earlier glide will change.
    _stopDecelerating();
    TKPoint before = bounds().origin;
    _tracking = _dragging = true;
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
    _updateIndicators(true);
    // The offset moves against the finger: at offset 100, a dy of -30 leads to 130 before
    // clamping.
    setContentOffset(_clampedOffset({before.x - dx, before.y - dy}), false);
    _updateIndicators(true);
    _tracking = false;

    TKPoint now = bounds().origin;
    TKPoint target;
    if (_pagingEnabled && size.width > 0 && size.height > 0) {
        // A flick goes one page on from the page the drag started on; a drag that comes to
        // rest settles on the nearest page.
        auto page = [](TKFloat from, TKFloat at, TKFloat v, TKFloat length) {
            // With a length of 320 and a drag from 320 to 400, no velocity gives round(1.25) = 1,
            // so 320, while a positive velocity gives page 1 + 1, so 640. Counting from the start
            // page keeps a long flick to one page. The caller has checked that length is above
            // zero.
            if (v == 0) return std::round(at / length) * length;
            return (std::round(from / length) + (v > 0 ? 1 : -1)) * length;
        };
        target = {page(before.x, now.x, velocity.x, size.width), page(before.y, now.y, velocity.y, size.height)};
    } else {
        // Sum of a geometric decay per millisecond, which needs a rate below 1. A rate of 0.998
        // gives 0.998 / 0.002 / 1000 = 0.499, so a velocity of 1000 carries the content 499
        // further.
        double carry = _decelerationRate / (1 - _decelerationRate) / 1000; // seconds of velocity
        target = {now.x + velocity.x * carry, now.y + velocity.y * carry};
    }
    // The target is clamped before _targetContentOffset sees it and again afterwards, because that
    // method may return another point. The delegate can also rewrite it through the pointer, hence
    // the third clamp below.
    target = _clampedOffset(_targetContentOffset(_clampedOffset(target), velocity));
    if (auto d = delegate()) d->scrollViewWillEndDragging(*this, velocity, &target);
    target = _clampedOffset(target);
    bool decelerate = target != now;
    _dragging = false;
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, decelerate);
    if (!decelerate) {
        _updateIndicators(false);
        return true;
    }
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    // The delegate still gets the same begin and end calls in the same order, only without frames
    // in between.
    if (!TKView::areAnimationsEnabled()) {
        // Without animations the content is at once where it would come to rest.
        setContentOffset(target, false);
        _updateIndicators(false);
        if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
        return true;
    }
    _decelerating = true;
    _decelerationFrom = now;
    _decelerationTo = target;
    _decelerationStart = BSClock::monotonic();
    _decelerationDuration = _pagingEnabled ? kPagingDuration : kDecelerationDuration;
    // The weak pointer keeps the link's callback from holding the view alive. shared_from_this
    // requires the view to be owned by a shared_ptr.
    std::weak_ptr<TKScrollView> weak = std::static_pointer_cast<TKScrollView>(shared_from_this());
    _decelerationLink = TKDisplayLink::displayLinkWithTarget([weak](TKDisplayLink&) {
        if (auto self = weak.lock()) self->_decelerationStep();
    });
    _decelerationLink->addToRunLoop();
    // The deceleration counts as a running animation, so waiting for the interface to settle
    // waits for it too (a little longer than it lasts, for its last frame).
    static auto* const token = new std::shared_ptr<TKView>(std::make_shared<TKView>()); // never destroyed
    // Switching alpha between 1 and 0.5 gives each call a real change to animate, on a view that
    // this code never puts into a hierarchy.
    TKView::animateWithDuration(_decelerationDuration + 2 * TKDisplayLink::kFrameDuration,
        [] { (*token)->setAlpha((*token)->alpha() == 1 ? 0.5 : 1); });
    return true;
}

void TKScrollView::_decelerationStep()
{
    if (!_decelerating) return;
    // Progress comes from the clock and not from a frame count, so late frames do not lengthen the
    // glide. A zero duration counts as finished and avoids a division by zero.
    double t = _decelerationDuration > 0 ? (BSClock::monotonic() - _decelerationStart) / _decelerationDuration : 1;
    if (t >= 1) {
        // Sets the exact target, free of rounding from the curve. The delegate is told last, when
        // the link and the decelerating flag are already cleared.
        setContentOffset(_decelerationTo, false);
        _stopDecelerating();
        if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
        return;
    }
    double k = easeOut(std::max(0.0, t));
    setContentOffset({_decelerationFrom.x + (_decelerationTo.x - _decelerationFrom.x) * k,
                         _decelerationFrom.y + (_decelerationTo.y - _decelerationFrom.y) * k},
        false);
    _updateIndicators(true);
}

// Can be called when nothing is gliding. It does not notify the delegate; _decelerationStep does
// that when a glide reaches its end.
void TKScrollView::_stopDecelerating()
{
    if (_decelerationLink) {
        _decelerationLink->invalidate();
        _decelerationLink.reset();
    }
    if (_decelerating) {
        _decelerating = false;
        _updateIndicators(false);
    }
}

void TKScrollView::_updateIndicators(bool visible)
{
    TKRect b = bounds();
    TKFloat visibleHeight = b.size.height - _indicatorInsets.top - _indicatorInsets.bottom;
    TKFloat visibleWidth = b.size.width - _indicatorInsets.left - _indicatorInsets.right;
    auto place = [&](std::shared_ptr<TKView>& view, bool shows, bool vertical) {
        TKFloat content = vertical ? _contentSize.height : _contentSize.width;
        TKFloat length = vertical ? visibleHeight : visibleWidth;
        // Content that exactly fits the bounds gets no indicator, and neither does a track whose
        // insets leave no length.
        bool wanted = visible && shows && content > (vertical ? b.size.height : b.size.width) && length > 0;
        if (!wanted) {
            if (view) view->setHidden(true);
            return;
        }
        if (!view) {
            view = TKView::make<TKView>();
            view->setBackgroundColor(TKColor::colorWithWhite(0, 0.35));
            view->layer().setCornerRadius(kIndicatorThickness / 2);
            view->setUserInteractionEnabled(false);
        }
        // Content added after the indicator could cover it, so an indicator already in place is
        // raised again.
        if (view->superview().get() != this)
            addSubview(view);
        else
            bringSubviewToFront(view);
        view->setHidden(false);
        // The knob takes the visible share of the track: a track of 400 over content of 1600 gives
        // 100. Content of 8000 would give 20, which is raised to the minimum of 36.
        TKFloat knob = std::max(kIndicatorMinimumLength, length * length / content);
        TKFloat range = content - (vertical ? b.size.height : b.size.width);
        TKFloat offset = vertical ? b.origin.y : b.origin.x;
        // With bounds of 400, content of 1600 and offset 600, progress is 600 / 1200 = 0.5, and a
        // knob of 100 moves 150 along a track of 400. Clamping holds it at the track's ends when
        // the offset goes past the content.
        TKFloat progress = range > 0 ? std::clamp(offset / range, 0.0, 1.0) : 0;
        TKFloat along = (length - knob) * progress;
        if (vertical) {
            // The bounds origin is added because it moves with the content; without it the
            // indicator would scroll away.
            view->setFrame({{b.origin.x + b.size.width - kIndicatorThickness - 2 - _indicatorInsets.right,
                                b.origin.y + _indicatorInsets.top + along},
                {kIndicatorThickness, knob}});
        } else {
            view->setFrame({{b.origin.x + _indicatorInsets.left + along,
                                b.origin.y + b.size.height - kIndicatorThickness - 2 - _indicatorInsets.bottom},
                {knob, kIndicatorThickness}});
        }
    };
    place(_verticalIndicatorView, _showsVerticalIndicator, true);
    place(_horizontalIndicatorView, _showsHorizontalIndicator, false);
}

void TKScrollView::flashScrollIndicators()
{
    _updateIndicators(true);
    std::weak_ptr<TKScrollView> weak = std::static_pointer_cast<TKScrollView>(shared_from_this());
    DQQueue::main()->after(0.5, [weak] {
        auto self = weak.lock();
        // A drag or glide that began in the meantime hides the indicators itself when it ends.
        if (self && !self->_dragging && !self->_decelerating) self->_updateIndicators(false);
    });
}

bool TKScrollView::_scrollToTop()
{
    if (!_scrollsToTop) return false;
    auto d = delegate();
    if (d && !d->scrollViewShouldScrollToTop(*this)) return false;
    _stopDecelerating();
    // The top lies above the content by the inset: an inset of 20 means offset -20. The horizontal
    // position is kept.
    setContentOffset({bounds().origin.x, -_contentInset.top}, true);
    if (d) d->scrollViewDidScrollToTop(*this);
    return true;
}
