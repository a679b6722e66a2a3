/*
 * Checks the main run loop from the main thread: waiting for a condition, stopping, single passes,
 * exceptions and a custom event source. The tests share one loop, one main queue and one clock, so
 * each takes its leftover blocks off the queue and undoes its settings before the next begins.
 */
#include "BSRunLoop.h"

#include "BSClock.h"
#include "DQQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

TEST(BSRunLoop, RunUntilGivesUpAfterTheTimeoutEvenUnderAControlledClock)
{
    // The controlled clock stands still at 0, so a timeout measured on it would never run out; the
    // steady clock shows that real time passed.
    BSClock::setControlled(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(BSRunLoop::main().runUntil([] { return false; }, 0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    // The clock setting outlives the test, so it is put back here.
    BSClock::useSystemClock();
}

TEST(BSRunLoop, RunUntilNoticesAConditionSetByAnotherQueue)
{
    // Atomic because a worker thread writes it while the main thread polls it.
    std::atomic<bool> flag{false};
    DQQueue::global()->async([&] { flag = true; });
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return flag.load(); }, 5));
    // A condition already true needs no block at all.
    EXPECT_TRUE(BSRunLoop::main().runUntil([] { return true; }, 0));
}

TEST(BSRunLoop, RunReturnsAfterStopAndRunsBlocksInOrder)
{
    std::vector<int> order;
    for (int index = 0; index < 5; ++index) {
        DQQueue::main()->async([&, index] { order.push_back(index); });
    }
    // Queued behind the five blocks and ahead of the one adding 99, so run() has to return with
    // that last block still waiting.
    DQQueue::main()->async([] { BSRunLoop::main().stop(); });
    DQQueue::main()->async([&] { order.push_back(99); });
    BSRunLoop::main().run();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(BSRunLoop::main().runDepth(), 0);
    // The block left behind by the stop is still queued, and this pass runs exactly that one.
    EXPECT_EQ(BSRunLoop::main().runOnce(), 1u);
    EXPECT_EQ(order.back(), 99);
}

TEST(BSRunLoop, StopFromAnotherThreadEndsRun)
{
    // The stop may arrive before run() begins or while it waits; returning at all is what the test
    // checks.
    DQQueue::global()->async([] { BSRunLoop::main().stop(); });
    BSRunLoop::main().run();
    SUCCEED();
}

TEST(BSRunLoop, RunOnceRunsOnlyWhatWasPending)
{
    int ran = 0;
    DQQueue::main()->async([&] {
        ++ran;
        // Added during the pass, so it belongs to the next one: the first runOnce answers 1
        // although the queue is not empty afterwards.
        DQQueue::main()->async([&] { ++ran; });
    });
    EXPECT_EQ(BSRunLoop::main().runOnce(), 1u);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(BSRunLoop::main().runOnce(), 1u);
    EXPECT_EQ(ran, 2);
}

TEST(BSRunLoop, RunCallsOffTheMainThreadAreRefused)
{
    std::atomic<int> refused{0};
    // Joined before the count is read. One refusal from runUntil and one from run make 2, and the
    // condition that is already true shows that the thread is checked regardless of it.
    std::thread([&] {
        try {
            (void)BSRunLoop::main().runUntil([] { return true; }, 0);
        } catch (const std::logic_error&) {
            ++refused;
        }
        try {
            BSRunLoop::main().run();
        } catch (const std::logic_error&) {
            ++refused;
        }
    }).join();
    EXPECT_EQ(refused, 2);
    EXPECT_TRUE(BSRunLoop::isMainThread());
}

TEST(BSRunLoop, AnExceptionFromAMainQueueBlockReachesTheRunCall)
{
    DQQueue::main()->async([] { throw std::runtime_error("main block failed"); });
    bool after = false;
    DQQueue::main()->async([&] { after = true; });
    // The throw leaves the second block queued. The depth must be back at 0 after the unwinding,
    // and the next runUntil then runs that block.
    EXPECT_THROW((void)BSRunLoop::main().runUntil([&] { return after; }, 5), std::runtime_error);
    EXPECT_EQ(BSRunLoop::main().runDepth(), 0);
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return after; }, 5));
}

namespace {

// Waits like a window's event queue: until interrupted, handling "events" meanwhile.
class CountingEventSource final : public BSRunLoopEventSource {
public:
    void wait() override
    {
        std::unique_lock lock(mutex);
        ++waits;
        // The flag remembers an interrupt that comes before the wait, so it is not lost; the wait
        // then returns at once.
        condition.wait(lock, [this] { return interrupted; });
        // Clearing it uses up the interrupt. Several that arrive before the waiter wakes count as
        // one.
        interrupted = false;
    }
    void interrupt() override
    {
        std::lock_guard lock(mutex);
        interrupted = true;
        condition.notify_all();
    }
    std::mutex mutex;
    std::condition_variable condition;
    bool interrupted = false;
    int waits = 0;
};

} // namespace

TEST(BSRunLoop, RunWaitsOnItsEventSourceAndBlocksFromOtherThreadsInterruptIt)
{
    auto source = std::make_shared<CountingEventSource>();
    BSRunLoop::main().setEventSource(source);
    std::atomic<int> ran{0};
    // Blocks arrive from another thread while run() waits on the source; the last one stops.
    std::thread feeder([&] {
        for (int index = 0; index < 3; ++index) {
            DQQueue::main()->async([&] { ++ran; });
        }
        // Queued last by the same thread, so the three counting blocks have run before run()
        // returns.
        DQQueue::main()->async([] { BSRunLoop::main().stop(); });
    });
    BSRunLoop::main().run();
    feeder.join();
    // Detaches the source, so later waits do not depend on it.
    BSRunLoop::main().setEventSource(nullptr);
    EXPECT_EQ(ran.load(), 3);
    // A stop from another thread also ends the wait, whether it comes before or during it.
    BSRunLoop::main().setEventSource(source);
    std::thread stopper([] { BSRunLoop::main().stop(); });
    // Joining first puts the stop before run(), which therefore has to remember it instead of
    // waiting on the source.
    stopper.join();
    BSRunLoop::main().run();
    BSRunLoop::main().setEventSource(nullptr);
}
