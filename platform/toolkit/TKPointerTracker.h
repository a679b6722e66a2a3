#pragma once

#include "TKGeometry.h"

#include <memory>
#include <vector>

class TKScrollView;
class TKWindow;

// A mouse standing in for a finger: a button's press, moves and release become the whole
// gestures the driver delivers. Still and short: a tap. Held still: a long press. Moved: a
// swipe when the stroke is sideways and something under it takes swipes (swipe to delete),
// else a fling when the pointer still moved at release (the scroll view decelerates or pages),
// else a drag. While the pointer moves, the scroll view under it follows; at release that
// preview is undone and the gesture delivered whole, so it takes the same path as the
// driver's. Held: the long-press recognizer there begins, takes every later move as a change
// (reordering rows, a chart's point after point) and ends when the button lifts, as the
// driver's press-and-drag. Points are in window
// coordinates; times come from BSClock, and the long press fires from a delayed main-queue
// block. Main thread only.
class TKPointerTracker final {
public:
    // Movement that still counts as holding still, in points.
    static constexpr TKFloat kSlop = 10;
    // How long a press must be held still to be a long press.
    static constexpr double kLongPressDuration = 0.5;
    // The pointer moved at least this fast (points per second) over its last moves: a fling.
    static constexpr TKFloat kFlingSpeed = 250;

    TKPointerTracker();
    ~TKPointerTracker();
    TKPointerTracker(const TKPointerTracker&) = delete;
    TKPointerTracker& operator=(const TKPointerTracker&) = delete;

    void pointerDown(const std::shared_ptr<TKWindow>& window, TKPoint point);
    void pointerMoved(TKPoint point);
    void pointerUp(TKPoint point);
    [[nodiscard]] bool isPressed() const;

    // Wheel or keys: scrolls the scroll view under `point` so that its content moves by
    // (dx, dy) points (positive dy: the content moves down, as under a finger moving down).
    static bool scrollAt(const std::shared_ptr<TKWindow>& window, TKPoint point, TKFloat dx, TKFloat dy);

private:
    struct Press;
    void _longPressTimerFired(uint64_t press);
    void _preview(TKPoint point);
    void _held(Press& press, TKPoint point, bool lifted);

    std::shared_ptr<Press> _press;
    uint64_t _presses = 0;
};
