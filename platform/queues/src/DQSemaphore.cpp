/*
 * Keeps a count of available units under a mutex: signal adds one and wakes a waiter, and wait
 * takes one or gives up at its time-out.
 */
#include "DQSemaphore.h"

#include "DQClockWait.h"

#include <stdexcept>

DQSemaphore::DQSemaphore(long initialCount)
    : _waitable(std::make_shared<DQWaitable>())
    , _count(initialCount)
{
    if (initialCount < 0) {
        throw std::invalid_argument("DQSemaphore: the initial count must not be negative");
    }
}

DQSemaphore::~DQSemaphore() = default;

void DQSemaphore::signal()
{
    std::lock_guard lock(_waitable->mutex);
    ++_count;
    _waitable->condition.notify_one();
}

void DQSemaphore::wait() { (void)wait(-1.0); }

bool DQSemaphore::wait(double timeoutSeconds)
{
    std::unique_lock lock(_waitable->mutex);
    if (!DQWaitFor(_waitable, lock, timeoutSeconds, [this] { return _count > 0; })) {
        return false;
    }
    // The lock is still held from the successful check, so no other waiter can take this unit and
    // the count stays non-negative.
    --_count;
    return true;
}
