/*
 * Calls a target about once a frame on the main queue, through a delayed block that schedules the
 * next one until the link is invalidated.
 */
#include "TKDisplayLink.h"

#include "BSClock.h"
#include "DQQueue.h"

std::shared_ptr<TKDisplayLink> TKDisplayLink::displayLinkWithTarget(Target target)
{
    return std::make_shared<TKDisplayLink>(std::move(target));
}

void TKDisplayLink::addToRunLoop()
{
    if (_running || !_valid) return;
    _running = true;
    _schedule();
}

void TKDisplayLink::invalidate()
{
    _valid = false;
    _target = nullptr;
}

void TKDisplayLink::_schedule()
{
    // The pending block keeps the link alive until it is invalidated.
    auto self = shared_from_this();
    DQQueue::main()->after(kFrameDuration, [self] {
        if (!self->_valid) return;
        self->_timestamp = BSClock::monotonic();
        if (!self->_paused && self->_target) {
            // Called through a copy, since the target may call invalidate(), which clears _target
            // while it runs.
            auto target = self->_target;
            target(*self);
        }
        if (self->_valid) self->_schedule();
    });
}
