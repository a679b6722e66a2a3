/*
 * Tests DQTimer under a controlled clock that starts at 0, so timers become due only when a test
 * advances it. For timers on the main queue, runOnce then delivers the due blocks and returns how
 * many ran, which lets the tests assert that nothing fired. The one-shot test uses a serial queue
 * instead and waits for its worker.
 */
#include "DQTimer.h"

#include "BSClock.h"
#include "BSRunLoop.h"
#include "DQQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

class DQTimerTest : public ::testing::Test {
protected:
    void SetUp() override { BSClock::setControlled(0); }
    void TearDown() override { BSClock::useSystemClock(); }
};

TEST_F(DQTimerTest, RepeatingTimerFiresOncePerIntervalAndCoalescesMissedFires)
{
    int fires = 0;
    auto timer = DQTimer::repeating(DQQueue::main(), 10, [&] { ++fires; });
    BSClock::advance(9);
    EXPECT_EQ(BSRunLoop::main().runOnce(), 0u);
    BSClock::advance(1);
    EXPECT_EQ(BSRunLoop::main().runOnce(), 1u);
    EXPECT_EQ(fires, 1);
    BSClock::advance(10);
    BSRunLoop::main().runOnce();
    EXPECT_EQ(fires, 2);
    // Five intervals at once give one fire, and the timer keeps its phase (next at 70).
    BSClock::advance(45);
    // The clock went from 20 to 65, past 30, 40, 50 and 60, and those fires merge into one. At 69
    // nothing is due; at 70 the next fire comes.
    BSRunLoop::main().runOnce();
    EXPECT_EQ(fires, 3);
    BSClock::advance(4);
    EXPECT_EQ(BSRunLoop::main().runOnce(), 0u);
    BSClock::advance(1);
    BSRunLoop::main().runOnce();
    EXPECT_EQ(fires, 4);

    timer->cancel();
    EXPECT_TRUE(timer->isCancelled());
    BSClock::advance(100);
    EXPECT_EQ(BSRunLoop::main().runOnce(), 0u);
    EXPECT_EQ(fires, 4);
}

TEST_F(DQTimerTest, OneShotFiresOnceOnItsQueue)
{
    auto queue = DQQueue::createSerial("test.timer");
    std::atomic<int> fires{0};
    std::atomic<bool> onQueue{false};
    auto timer = DQTimer::oneShot(queue, 5, [&] {
        onQueue = queue->isCurrent();
        ++fires;
    });
    BSClock::advance(5);
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return fires == 1; }, 5));
    BSClock::advance(50);
    // An empty sync flushes the serial queue, so a wrongly repeated fire already queued there
    // would show in the count.
    queue->sync([] {});
    EXPECT_EQ(fires, 1);
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(timer->isRepeating());
}

TEST_F(DQTimerTest, CancelledBeforeItsTimeNeverFiresAndBadIntervalsAreRefused)
{
    bool fired = false;
    auto timer = DQTimer::oneShot(DQQueue::main(), 1, [&] { fired = true; });
    timer->cancel();
    BSClock::advance(2);
    // The clock is at 2, past the due time of 1, so the cancel is what keeps the block from
    // running.
    EXPECT_EQ(BSRunLoop::main().runOnce(), 0u);
    EXPECT_FALSE(fired);
    EXPECT_THROW((void)DQTimer::repeating(DQQueue::main(), 0, [] {}), std::invalid_argument);
}
