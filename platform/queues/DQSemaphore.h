#pragma once

#include <memory>

struct DQWaitable;

// A counting semaphore. `wait(timeout)` measures its time-out on BSClock's monotonic clock:
// in real time normally; while a test controls the clock, the wait ends on a signal or when
// the test advances the clock past the deadline. Share it between threads through a
// shared_ptr (or keep it alive otherwise while anyone may signal or wait).
class DQSemaphore final {
public:
    // `initialCount` < 0 throws std::invalid_argument.
    explicit DQSemaphore(long initialCount = 0);
    ~DQSemaphore();
    DQSemaphore(const DQSemaphore&) = delete;
    DQSemaphore& operator=(const DQSemaphore&) = delete;

    // Adds one to the count, waking one waiter.
    void signal();
    // Waits without limit until the count is above zero, then takes one.
    void wait();
    // Waits at most `timeoutSeconds` (<= 0: just tries); true when one was taken.
    [[nodiscard]] bool wait(double timeoutSeconds);

private:
    std::shared_ptr<DQWaitable> _waitable;
    long _count;
};
