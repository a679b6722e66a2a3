/*
 * Tests DQSemaphore as a counter whose wait either takes a signal or gives up at its timeout.
 * Signals come from the same thread or from blocks on a global queue, and the last test drives the
 * timeout with the controlled clock.
 */
#include "DQSemaphore.h"

#include "BSClock.h"
#include "BSRunLoop.h"
#include "DQQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

TEST(DQSemaphore, WaitTimesOutWithoutASignal)
{
    DQSemaphore semaphore;
    EXPECT_FALSE(semaphore.wait(0.02));
    EXPECT_FALSE(semaphore.wait(0));
}

TEST(DQSemaphore, CountsSignals)
{
    // The starting 1 and one signal allow two waits; the third finds the count at zero and fails
    // at once.
    DQSemaphore semaphore(1);
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0));
    EXPECT_THROW(DQSemaphore(-1), std::invalid_argument);
}

TEST(DQSemaphore, SignalFromAnotherQueueEndsTheWait)
{
    auto semaphore = std::make_shared<DQSemaphore>();
    DQQueue::global()->after(0.01, [semaphore] { semaphore->signal(); });
    EXPECT_TRUE(semaphore->wait(5));
    DQQueue::global()->async([semaphore] { semaphore->signal(); });
    semaphore->wait();
}

TEST(DQSemaphore, UnderAControlledClockTheTimeoutEndsOnlyWhenTheClockPassesIt)
{
    BSClock::setControlled(0);
    DQSemaphore semaphore;
    std::atomic<bool> finished{false};
    std::atomic<bool> result{true};
    std::atomic<double> waited{0};
    DQQueue::global()->async([&] {
        const double start = BSClock::monotonic();
        result = semaphore.wait(5);
        waited = BSClock::monotonic() - start;
        // Set last, so that once the main thread sees it, the result and the measured time are
        // already stored.
        finished = true;
    });
    // Each check moves the clock a second; the wait must outlast five of them.
    EXPECT_TRUE(BSRunLoop::main().runUntil(
        [&] {
            BSClock::advance(1);
            return finished.load();
        },
        10));
    EXPECT_FALSE(result);
    EXPECT_GE(waited.load(), 5.0);
    BSClock::useSystemClock();
}
