#include "BSRunLoop.h"
#include "DQQueue.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(DQQueue, MainQueueBlockRunsOnTheMainThreadWithItsLabel)
{
    std::string label;
    bool onMain = false;
    DQQueue::global()->async([&] {
        DQQueue::main()->async([&] {
            label = DQQueue::currentLabel();
            onMain = BSRunLoop::isMainThread();
        });
    });
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return onMain; }, 5));
    EXPECT_EQ(label, "main");
}
