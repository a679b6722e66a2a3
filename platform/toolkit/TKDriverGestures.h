#pragma once

#include "TKGeometry.h"

#include <memory>

class TKGestureRecognizer;
class TKView;
class TKWindow;

// Gestures with a course, beyond the whole taps and drags of TKDriver: a press held and
// dragged (reordering rows); the firm press of previews is in TKPreviewing.h. Points are in window coordinates;
// the gesture goes to the frontmost view under the start point and up its superviews to the
// first one that takes it. Each answers whether a view took it.

// The enabled long-press recognizer that a press held at `point` goes to (of the frontmost view
// there or the nearest superview that has one), and its view; null when none.
std::shared_ptr<TKGestureRecognizer> TKDriverLongPressRecognizerAt(
    const std::shared_ptr<TKWindow>& window, TKPoint point, std::shared_ptr<TKView>* view = nullptr);
// Holds at `start`, then moves by (dx, dy) in `steps` changes, then lifts.
bool TKDriverPressAndDrag(
    const std::shared_ptr<TKWindow>& window, TKPoint start, TKFloat dx, TKFloat dy, int steps = 8);
// Holds a press at `start` and keeps it held (the long press begins and stays): what shows only
// while a finger rests, such as a chart's read-out of the point under it, stays on screen.
// TKDriverLiftHeldPress lifts it; a new hold lifts the one before.
bool TKDriverPressAndHold(const std::shared_ptr<TKWindow>& window, TKPoint start);
void TKDriverLiftHeldPress();
// A drag that lifts while still moving: the scroll view under `start` decelerates (or pages)
// from the velocity of moving (dx, dy) in `seconds`.
bool TKDriverFling(
    const std::shared_ptr<TKWindow>& window, TKPoint start, TKFloat dx, TKFloat dy, double seconds = 0.2);
// The same with the velocity the finger had when it lifted (points per second of content
// movement: opposite to the finger's).
bool TKDriverFlingWithVelocity(
    const std::shared_ptr<TKWindow>& window, TKPoint start, TKFloat dx, TKFloat dy, TKPoint velocity);
