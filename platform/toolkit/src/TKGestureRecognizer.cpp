/*
 * Stores each gesture event in the recognizer before calling the action, so the action can read
 * state and location from it.
 */
#include "TKGestureRecognizer.h"

#include "TKView.h"

TKPoint TKGestureRecognizer::locationInView(const TKView* view) const
{
    auto own = _view.lock();
    if (!own || !view || view == own.get()) return _location;
    return own->convertPointToView(_location, view);
}

void TKGestureRecognizer::_fire(TKGestureRecognizerState state, TKPoint location, TKPoint translation)
{
    _state = state;
    _location = location;
    _translation = translation;
    if (_action) _action(*this);
}

void TKGestureRecognizer::setEnabled(bool enabled)
{
    bool underway = _state == TKGestureRecognizerStateBegan || _state == TKGestureRecognizerStateChanged;
    // Cleared before the cancellation fires, so the action already finds the recognizer disabled.
    // The last location and translation are repeated.
    _enabled = enabled;
    if (!enabled && underway) _fire(TKGestureRecognizerStateCancelled, _location, _translation);
}
