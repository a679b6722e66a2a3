/*
 * Plays touch gestures into a window without real touch events: long presses that drag or stay
 * held, and flings of scroll views. Each one hit-tests the start point, walks up the superviews to
 * a view that can take the gesture, and drives it directly in that view's own coordinates. A held
 * press is remembered in one process-wide slot until it is lifted or replaced.
 */
#include "TKDriverGestures.h"

#include "BSNoDestructor.h"
#include "TKGestureRecognizer.h"
#include "TKScrollView.h"
#include "TKWindow.h"

#include <vector>

std::shared_ptr<TKGestureRecognizer> TKDriverLongPressRecognizerAt(
    const std::shared_ptr<TKWindow>& window, TKPoint point, std::shared_ptr<TKView>* found)
{
    if (!window) return nullptr;
    window->_updateIfNeeded();
    // The innermost view with an enabled long press wins. The caller gets that view through
    // `found`, because the locations to fire must be in its coordinates.
    for (auto view = window->hitTest(point); view; view = view->superview()) {
        for (auto& recognizer : view->gestureRecognizers()) {
            if (recognizer->kind() != TKGestureRecognizer::KindLongPress || !recognizer->isEnabled()) continue;
            if (found) *found = view;
            return recognizer;
        }
    }
    return nullptr;
}

bool TKDriverPressAndDrag(const std::shared_ptr<TKWindow>& window, TKPoint start, TKFloat dx, TKFloat dy, int steps)
{
    std::shared_ptr<TKView> view;
    auto recognizer = TKDriverLongPressRecognizerAt(window, start, &view);
    if (!recognizer) return false;
    auto local = [&](TKFloat fraction) {
        // Converted afresh on each call, since the action may move the view during the drag. Start
        // and current point then share one coordinate system, which the translation relies on.
        return view->convertPointFromView({start.x + dx * fraction, start.y + dy * fraction}, window.get());
    };
    recognizer->_fire(TKGestureRecognizerStateBegan, local(0));
    // Zero or negative steps still give one change. With dx 30 and 3 steps, a view that stays put
    // sees translations of 10, 20 and 30.
    int count = std::max(1, steps);
    // A recognizer switched off meanwhile has cancelled the gesture: nothing more.
    auto cancelled
        = [&] { return recognizer->state() == TKGestureRecognizerStateCancelled || !recognizer->isEnabled(); };
    for (int i = 1; i <= count && !cancelled(); ++i) {
        TKPoint p = local(static_cast<TKFloat>(i) / count);
        TKPoint origin = local(0);
        recognizer->_fire(TKGestureRecognizerStateChanged, p, {p.x - origin.x, p.y - origin.y});
        window->_updateIfNeeded();
    }
    if (!cancelled()) recognizer->_fire(TKGestureRecognizerStateEnded, local(1));
    window->_updateIfNeeded();
    // True means that a recognizer was found, even if it was cancelled midway.
    return true;
}

namespace {

struct TKHeldPress {
    // Weak, so a held press does not keep the recognizer alive.
    std::weak_ptr<TKGestureRecognizer> recognizer;
    TKPoint location; // in the recognizer's view
};

TKHeldPress& TKHeld()
{
    static BSNoDestructor<TKHeldPress> held;
    return *held;
}

} // namespace

bool TKDriverPressAndHold(const std::shared_ptr<TKWindow>& window, TKPoint start)
{
    // There is only one slot, so an earlier press has to end before the new one begins.
    TKDriverLiftHeldPress();
    std::shared_ptr<TKView> view;
    auto recognizer = TKDriverLongPressRecognizerAt(window, start, &view);
    if (!recognizer) return false;
    const TKPoint local = view->convertPointFromView(start, window.get());
    recognizer->_fire(TKGestureRecognizerStateBegan, local);
    TKHeld() = {recognizer, local};
    window->_updateIfNeeded();
    return true;
}

void TKDriverLiftHeldPress()
{
    const TKHeldPress held = TKHeld();
    // Emptied before firing, so an action that calls back into the driver cannot end the same
    // press twice.
    TKHeld() = {};
    auto recognizer = held.recognizer.lock();
    if (recognizer && recognizer->isEnabled() && recognizer->state() != TKGestureRecognizerStateCancelled) {
        recognizer->_fire(TKGestureRecognizerStateEnded, held.location);
    }
}

bool TKDriverFling(const std::shared_ptr<TKWindow>& window, TKPoint start, TKFloat dx, TKFloat dy, double seconds)
{
    if (seconds <= 0) return false;
    // Velocity runs against the finger: dy of -100 in 0.5 seconds gives +200 per second.
    return TKDriverFlingWithVelocity(window, start, dx, dy, {-dx / seconds, -dy / seconds});
}

bool TKDriverFlingWithVelocity(
    const std::shared_ptr<TKWindow>& window, TKPoint start, TKFloat dx, TKFloat dy, TKPoint velocity)
{
    if (!window) return false;
    window->_updateIfNeeded();
    for (auto view = window->hitTest(start); view; view = view->superview()) {
        auto scroll = std::dynamic_pointer_cast<TKScrollView>(view);
        if (!scroll) continue;
        TKPoint local = scroll->convertPointFromView(start, window.get());
        // A scroll view that refuses the drag passes it on to the next one outside it.
        if (scroll->_drag(local, dx, dy, velocity)) return true;
    }
    return false;
}
