/*
 * Fires a handler on a queue once or at a fixed interval, using entries in the shared delay
 * scheduler. A factory builds the timer and schedules its first deadline; each fire of a repeating
 * timer runs the handler and then schedules the next. The mutex guards the cancelled flag and the
 * pending entry, which link firing and cancelling.
 */
#include "DQTimer.h"

#include "BSClock.h"
#include "DQDelayScheduler.h"
#include "DQQueue.h"

#include <cmath>
#include <stdexcept>

namespace {

double checkedDelay(double delay)
{
    // NaN compares false with everything, so it would slip past the clamp below. Negative delays
    // become 0.
    if (std::isnan(delay)) {
        throw std::invalid_argument("DQTimer: the delay must be a number");
    }
    return delay < 0 ? 0 : delay;
}

} // namespace

DQTimer::DQTimer(Passkey, std::shared_ptr<DQQueue> queue, double interval, std::function<void()> handler)
    : _queue(std::move(queue))
    , _interval(interval)
    , _handler(std::move(handler))
{
    if (!_queue || !_handler) {
        throw std::invalid_argument("DQTimer needs a queue and a handler");
    }
}

DQTimer::~DQTimer() = default;

std::shared_ptr<DQTimer> DQTimer::oneShot(std::shared_ptr<DQQueue> queue, double delay, std::function<void()> handler)
{
    const double checked = checkedDelay(delay);
    // An interval of 0 marks a one-shot timer, which _fire does not schedule again. Scheduling
    // waits until make_shared is done, since shared_from_this does not work inside the
    // constructor.
    auto timer = std::make_shared<DQTimer>(Passkey{}, std::move(queue), 0.0, std::move(handler));
    timer->_schedule(BSClock::monotonic() + checked);
    return timer;
}

std::shared_ptr<DQTimer> DQTimer::repeating(
    std::shared_ptr<DQQueue> queue, double interval, std::function<void()> handler, double firstDelay)
{
    // Written as a negation so that NaN is refused too.
    if (!(interval > 0) || std::isinf(interval)) {
        throw std::invalid_argument("DQTimer: a repeating timer needs a finite interval above zero");
    }
    // A negative first delay means one full interval.
    const double delay = firstDelay < 0 ? interval : checkedDelay(firstDelay);
    auto timer = std::make_shared<DQTimer>(Passkey{}, std::move(queue), interval, std::move(handler));
    timer->_schedule(BSClock::monotonic() + delay);
    return timer;
}

void DQTimer::_schedule(double deadline)
{
    // Held from the check until the entry is stored, so a concurrent cancel() either stops the
    // scheduling or finds the entry to remove.
    std::lock_guard lock(_mutex);
    if (_cancelled) {
        return;
    }
    // The pending entry holds the timer, which keeps a scheduled timer alive.
    _pendingEntry = DQDelayScheduler::shared().schedule(
        deadline, _queue, [self = shared_from_this(), deadline] { self->_fire(deadline); });
}

void DQTimer::_fire(double deadline)
{
    {
        std::lock_guard lock(_mutex);
        _pendingEntry = 0;
        if (_cancelled) {
            return;
        }
    }
    // Called without the lock, so the handler may cancel its own timer; _schedule then sees the
    // flag and adds nothing.
    _handler();
    if (_interval > 0) {
        // Coalesce missed fires: the next time is the first one of the grid after now.
        const double now = BSClock::monotonic();
        double next = deadline + _interval;
        if (next <= now) {
            // With deadline 10, interval 2 and now 15, 12 has passed, so floor(5 / 2) + 1 = 3
            // steps give 16. At exactly 14 the result is also 16, always later than now.
            next = deadline + (std::floor((now - deadline) / _interval) + 1) * _interval;
        }
        _schedule(next);
    }
}

void DQTimer::cancel()
{
    uint64_t entry = 0;
    {
        std::lock_guard lock(_mutex);
        _cancelled = true;
        entry = _pendingEntry;
        _pendingEntry = 0;
    }
    // Zero means nothing is scheduled: the timer has fired, was cancelled before or is firing now.
    if (entry != 0) {
        DQDelayScheduler::shared().cancel(entry);
    }
}

bool DQTimer::isCancelled() const
{
    std::lock_guard lock(_mutex);
    return _cancelled;
}
