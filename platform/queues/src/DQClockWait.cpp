/*
 * Blocks a caller until a predicate holds or a time-out on BSClock runs out. The predicate is
 * tested first, so a zero time-out is a plain poll. Otherwise a clock observer wakes the waiter,
 * which then rechecks the predicate and the time left.
 */
#include "DQClockWait.h"

#include "BSClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

bool DQWaitFor(const std::shared_ptr<DQWaitable>& waitable, std::unique_lock<std::mutex>& lock, double timeoutSeconds,
    const std::function<bool()>& predicate)
{
    if (predicate()) {
        return true;
    }
    if (timeoutSeconds < 0 || std::isinf(timeoutSeconds) || std::isnan(timeoutSeconds)) {
        waitable->condition.wait(lock, predicate);
        return true;
    }
    if (timeoutSeconds == 0) {
        return false;
    }
    const double deadline = BSClock::monotonic() + timeoutSeconds;
    // Lock order is waitable, then clock; the clock calls observers without its lock.
    std::weak_ptr<DQWaitable> weak = waitable;
    const auto token = BSClock::addObserver([weak] {
        if (auto strong = weak.lock()) {
            {
                // Taking the mutex waits out a waiter that is between its time check and its
                // sleep, so the notify below cannot slip into that gap.
                std::lock_guard touch(strong->mutex);
            }
            strong->condition.notify_all();
        }
    });
    bool satisfied = false;
    while (true) {
        // Tested before the deadline, so a predicate that turns true just as time runs out still
        // counts.
        if (predicate()) {
            satisfied = true;
            break;
        }
        const double remaining = deadline - BSClock::monotonic();
        if (remaining <= 0) {
            break;
        }
        if (BSClock::isControlled()) {
            waitable->condition.wait(lock);
        } else {
            // Bounded slices: a far deadline must not overflow the clock type.
            waitable->condition.wait_for(lock, std::chrono::duration<double>(std::min(remaining, 3600.0)));
        }
    }
    BSClock::removeObserver(token);
    return satisfied;
}
