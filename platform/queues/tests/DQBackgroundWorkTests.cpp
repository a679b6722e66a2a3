#include "DQBackgroundWork.h"

#include "BSRunLoop.h"
#include "DQQueue.h"
#include "DQSemaphore.h"

#include <gtest/gtest.h>

#include <memory>

// Blocks of every kind of queue off the main thread count from their submission until they end
// (on a serial queue, one waiting behind another counts with that queue's work).
TEST(DQBackgroundWork, BlocksCountFromSubmissionUntilTheyEnd)
{
    ASSERT_TRUE(BSRunLoop::main().runUntil([] { return DQUnfinishedBackgroundBlockCount() == 0; }, 5));
    const struct {
        const char* name;
        std::shared_ptr<DQQueue> queue;
    } cases[] = {
        {"serial", DQQueue::createSerial("test.background-work.serial")},
        {"concurrent", DQQueue::createConcurrent("test.background-work.concurrent", DQQueuePriorityLow)},
        {"global", DQQueue::global()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DQSemaphore release(0);
        bool handedBack = false;
        c.queue->async([&] { release.wait(); });
        c.queue->async([&] { DQQueue::main()->async([&] { handedBack = true; }); });
        EXPECT_GE(DQUnfinishedBackgroundBlockCount(), 1u);
        release.signal();
        ASSERT_TRUE(BSRunLoop::main().runUntil([] { return DQUnfinishedBackgroundBlockCount() == 0; }, 5));
        // What the block handed back to the main queue is there once it ended.
        (void)BSRunLoop::main().runOnce(0);
        EXPECT_TRUE(handedBack);
    }
}
