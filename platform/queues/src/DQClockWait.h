#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A mutex and condition that bounded waits use; held in a shared_ptr so that a clock observer
// that fires late finds it still there.
struct DQWaitable {
    std::mutex mutex;
    std::condition_variable condition;
};

// Waits (with `lock` held on waitable->mutex) until `predicate` holds or `timeoutSeconds`
// pass on BSClock's monotonic clock; while the clock is controlled, only advancing it ends
// the wait. A negative or infinite time-out waits without limit. Returns the predicate.
bool DQWaitFor(const std::shared_ptr<DQWaitable>& waitable, std::unique_lock<std::mutex>& lock, double timeoutSeconds,
    const std::function<bool()>& predicate);
