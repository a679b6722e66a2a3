/*
 * Keeps a list of actions with event masks and runs the matching ones when an event is sent. A tap
 * that no inherited handling takes becomes a touch-down followed by a touch-up.
 */
#include "TKControl.h"

TKControl::TKControl(const TKRect& frame)
    : TKView(frame)
{
}

void TKControl::addAction(Action action, uint64_t events)
{
    // Empty actions are dropped, as calling one would throw.
    if (action) _actions.push_back({std::move(action), events});
}

void TKControl::sendActionsForControlEvents(uint64_t events)
{
    // Holds the control alive while actions run; it must be owned by a shared_ptr.
    auto self = std::static_pointer_cast<TKControl>(shared_from_this());
    // Copies: an action may add or remove actions.
    for (auto entry : std::vector<Entry>(_actions)) {
        if (entry.events & events) entry.action(self);
    }
}

uint64_t TKControl::allControlEvents() const
{
    uint64_t all = 0;
    for (auto& e : _actions) all |= e.events;
    return all;
}

uint64_t TKControl::state() const
{
    uint64_t s = TKControlStateNormal;
    if (_highlighted) s |= TKControlStateHighlighted;
    if (!_enabled) s |= TKControlStateDisabled;
    if (_selected) s |= TKControlStateSelected;
    return s;
}

bool TKControl::_handleTap(TKPoint point)
{
    if (!_enabled) return true; // a disabled control swallows the touch
    if (TKView::_handleTap(point)) return true;
    sendActionsForControlEvents(TKControlEventTouchDown);
    // Both bits go in one send, so an action registered for both runs once.
    sendActionsForControlEvents(TKControlEventTouchUpInside | TKControlEventPrimaryActionTriggered);
    return true;
}
