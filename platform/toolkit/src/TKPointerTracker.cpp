/*
 * Turns a pointer's down, move and up events into gestures on a window's views. A press that moves
 * scrolls the view under it as a live preview; at release the preview is undone and the whole
 * movement goes to the driver as a swipe, fling or drag, or as a tap if it hardly moved. A press
 * held still until the timer fires belongs to a long-press recognizer instead, and later moves go
 * there. The tracker holds one Press at a time, and a new pointer down replaces it.
 */
#include "TKPointerTracker.h"

#include "BSClock.h"
#include "DQQueue.h"
#include "TKDriver.h"
#include "TKDriverGestures.h"
#include "TKGestureRecognizer.h"
#include "TKScrollView.h"
#include "TKWindow.h"

#include <cmath>

namespace {

struct Sample {
    double time;
    TKPoint point;
};

// Velocity is taken over the moves of this last stretch of time.
constexpr double kVelocityWindow = 0.1;

TKFloat distance(TKPoint a, TKPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The scroll view under `point` that moves along the drag's main axis.
std::shared_ptr<TKScrollView> scrollViewUnder(const std::shared_ptr<TKWindow>& window, TKPoint point, bool horizontal)
{
    window->_updateIfNeeded();
    // Goes outward from the innermost view, so a list that cannot move along this axis is passed
    // over for an outer one that can.
    for (auto view = window->hitTest(point); view; view = view->superview()) {
        auto scroll = std::dynamic_pointer_cast<TKScrollView>(view);
        if (scroll && scroll->isScrollEnabled()
            && (horizontal ? scroll->_canScrollHorizontally() : scroll->_canScrollVertically()))
            return scroll;
    }
    return nullptr;
}

} // namespace

// Shared so that the long-press timer can watch it weakly. It refers weakly to the window and
// views, so a press does not keep them alive.
struct TKPointerTracker::Press {
    std::weak_ptr<TKWindow> window;
    uint64_t number = 0;
    TKPoint start;
    std::vector<Sample> samples;
    // Stays true for the rest of the press, even if the pointer returns to its start.
    bool moved = false;
    bool longPressed = false;
    // A press held long enough: the long-press recognizer it went to.
    std::weak_ptr<TKGestureRecognizer> holding;
    std::weak_ptr<TKView> holdingView;
    // The live preview: the scroll view following the pointer and where it started.
    std::weak_ptr<TKScrollView> previewing;
    TKPoint previewOrigin;
};

TKPointerTracker::TKPointerTracker() = default;
TKPointerTracker::~TKPointerTracker() = default;

bool TKPointerTracker::isPressed() const { return _press != nullptr; }

void TKPointerTracker::pointerDown(const std::shared_ptr<TKWindow>& window, TKPoint point)
{
    if (!window) return;
    _press = std::make_shared<Press>();
    _press->window = window;
    _press->number = ++_presses;
    _press->start = point;
    _press->samples.push_back({BSClock::monotonic(), point});
    // A finger on a decelerating list stops it where it is.
    for (auto view = window->hitTest(point); view; view = view->superview())
        if (auto scroll = std::dynamic_pointer_cast<TKScrollView>(view); scroll && scroll->isDecelerating())
            scroll->_stopDecelerating();
    std::weak_ptr<Press> weak = _press;
    uint64_t number = _press->number;
    // The timer is not cancelled when a press ends; it checks instead that its press still exists
    // and has the number it was started for.
    DQQueue::main()->after(kLongPressDuration, [this, weak, number] {
        // The tracker lives as long as the display that owns it; a press that ended is gone.
        if (weak.lock()) _longPressTimerFired(number);
    });
}

void TKPointerTracker::_longPressTimerFired(uint64_t press)
{
    if (!_press || _press->number != press || _press->moved) return;
    auto window = _press->window.lock();
    if (!window) return;
    // Set before looking for a recognizer, so a long hold over a view without one does not become
    // a tap at release: pointerUp() goes to _held(), which finds nothing to tell.
    _press->longPressed = true;
    // The press stays on its recognizer until it lifts: moves are its changes, live (a row
    // being reordered, a chart's point after point), as the driver's press-and-drag gives them.
    std::shared_ptr<TKView> view;
    auto recognizer = TKDriverLongPressRecognizerAt(window, _press->start, &view);
    if (!recognizer) return;
    _press->holding = recognizer;
    _press->holdingView = view;
    recognizer->_fire(TKGestureRecognizerStateBegan, view->convertPointFromView(_press->start, window.get()));
    window->_updateIfNeeded();
}

void TKPointerTracker::_held(Press& press, TKPoint point, bool lifted)
{
    auto recognizer = press.holding.lock();
    auto view = press.holdingView.lock();
    auto window = press.window.lock();
    if (!recognizer || !view || !window) return;
    // A recognizer cancelled or disabled during the hold gets no further changes and no end.
    if (recognizer->state() == TKGestureRecognizerStateCancelled || !recognizer->isEnabled()) return;
    TKPoint local = view->convertPointFromView(point, window.get());
    // Both points go through the same conversion, so the translation is in the view's own
    // coordinates: from (100, 200) to (100, 230) in an unscaled view it is {0, 30}.
    TKPoint origin = view->convertPointFromView(press.start, window.get());
    recognizer->_fire(lifted ? TKGestureRecognizerStateEnded : TKGestureRecognizerStateChanged, local,
        {local.x - origin.x, local.y - origin.y});
    window->_updateIfNeeded();
}

void TKPointerTracker::pointerMoved(TKPoint point)
{
    if (!_press) return;
    double now = BSClock::monotonic();
    _press->samples.push_back({now, point});
    // Drops the oldest sample while the second is outside the window too. With times 0.80, 0.85,
    // 0.95 and 1.00, the 0.80 goes and 0.85 stays as the last one before the window.
    while (_press->samples.size() > 2 && now - _press->samples[1].time > kVelocityWindow)
        _press->samples.erase(_press->samples.begin());
    if (!_press->moved && distance(point, _press->start) > kSlop) _press->moved = true;
    if (_press->longPressed) {
        // Small trembling within kSlop is not passed on as a change.
        if (_press->moved) _held(*_press, point, false);
    } else if (_press->moved) {
        _preview(point);
    }
}

void TKPointerTracker::_preview(TKPoint point)
{
    auto window = _press->window.lock();
    if (!window) return;
    TKFloat dx = point.x - _press->start.x, dy = point.y - _press->start.y;
    auto scroll = _press->previewing.lock();
    // The axis that leads when a scroll view is first found decides which one follows the pointer;
    // a later turn does not switch it. If none was found, the next move looks again.
    if (!scroll && _press->previewing.expired()) {
        scroll = scrollViewUnder(window, _press->start, std::fabs(dx) > std::fabs(dy));
        if (!scroll) return;
        _press->previewing = scroll;
        _press->previewOrigin = scroll->contentOffset();
    }
    if (!scroll) return;
    TKPoint origin = _press->previewOrigin;
    // Computed from the starting offset and the whole movement, so clamping at an edge loses
    // nothing when the pointer comes back. Content follows the finger: from offset 100, a move of
    // -30 gives 130.
    scroll->setContentOffset(scroll->_clampedOffset({origin.x - (scroll->_canScrollHorizontally() ? dx : 0),
                                 origin.y - (scroll->_canScrollVertically() ? dy : 0)}),
        false);
}

void TKPointerTracker::pointerUp(TKPoint point)
{
    // Taken out of the tracker first, so the press is over on each return path and while the
    // driver works.
    auto press = std::move(_press);
    if (!press) return;
    auto window = press->window.lock();
    if (!window) return;
    double now = BSClock::monotonic();
    press->samples.push_back({now, point});
    if (!press->moved && distance(point, press->start) > kSlop) press->moved = true;
    // The driver performs the gesture from the start, so the previewed distance has to be undone
    // or it would count twice.
    if (auto scroll = press->previewing.lock()) scroll->setContentOffset(press->previewOrigin, false);

    TKDriver driver(window);
    TKPoint start = press->start;
    TKFloat dx = point.x - start.x, dy = point.y - start.y;
    if (press->longPressed) {
        _held(*press, point, true);
        return;
    }
    if (!press->moved) {
        driver.tapPoint(start);
        return;
    }
    // The pointer's velocity over its last moves, and whether it still moved at release.
    Sample first = press->samples.front();
    // Finds the oldest sample still within the window. If the pointer rested before release, that
    // is the release itself, the span is 0 and so is the velocity; 60 points in 0.05 seconds give
    // 1200 points per second.
    for (const auto& sample : press->samples) {
        if (now - sample.time <= kVelocityWindow) {
            first = sample;
            break;
        }
    }
    double span = now - first.time;
    TKPoint velocity
        = span > 0 ? TKPoint{(point.x - first.point.x) / span, (point.y - first.point.y) / span} : TKPoint{0, 0};
    bool moving = std::hypot(velocity.x, velocity.y) >= kFlingSpeed;
    // The order is a preference: a mostly sideways movement is offered as a swipe first, then a
    // fast one as a fling, and what neither takes becomes a plain drag.
    if (std::fabs(dx) > std::fabs(dy) && driver.swipePoint(start, dx > 0 ? TKDriverSwipeRight : TKDriverSwipeLeft))
        return;
    // Negated because the content offset runs against the pointer.
    if (moving && TKDriverFlingWithVelocity(window, start, dx, dy, {-velocity.x, -velocity.y})) return;
    driver.drag(start, dx, dy);
}

bool TKPointerTracker::scrollAt(const std::shared_ptr<TKWindow>& window, TKPoint point, TKFloat dx, TKFloat dy)
{
    if (!window || (dx == 0 && dy == 0)) return false;
    // The larger delta picks the axis, and equal ones count as vertical.
    auto scroll = scrollViewUnder(window, point, std::fabs(dx) > std::fabs(dy));
    if (!scroll) return false;
    return scroll->_handleScroll(scroll->convertPointFromView(point, window.get()), dx, dy);
}
