/*
 * Checks that draining the main queue follows blocks added by other blocks until none is left, and
 * gives up when they never stop coming.
 */
#include "BSTestRunLoop.h"

#include "BSRunLoop.h"
#include "DQQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

TEST(BSTestDrainMainQueue, RunsTheBlocksThatBlocksAddUntilNoneIsLeft)
{
    // The first pass runs 1 and 2 and queues 3, the second runs 3 and queues 4, and the third runs
    // 4.
    std::vector<int> order;
    DQQueue::main()->async([&] {
        order.push_back(1);
        DQQueue::main()->async([&] {
            order.push_back(3);
            DQQueue::main()->async([&] { order.push_back(4); });
        });
    });
    DQQueue::main()->async([&] { order.push_back(2); });
    EXPECT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(BSRunLoop::main().runOnce(), 0u);
    // Nothing to run is settled at once.
    EXPECT_TRUE(BSTestDrainMainQueue(0));
}

TEST(BSTestDrainMainQueue, ABlockThatAlwaysQueuesAnotherFailsAtTheDeadline)
{
    auto keepGoing = std::make_shared<bool>(true);
    // The function holds only a weak reference to itself; a strong one would form a cycle that
    // never frees it.
    auto repost = std::make_shared<std::function<void()>>();
    *repost = [keepGoing, weakRepost = std::weak_ptr<std::function<void()>>(repost)] {
        if (!*keepGoing) return;
        if (auto next = weakRepost.lock()) DQQueue::main()->async(*next);
    };
    DQQueue::main()->async(*repost);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(BSTestDrainMainQueue(0.05));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    *keepGoing = false;
    // One reposted block is still queued. It now sees the cleared flag and returns without adding
    // another, which leaves the queue empty for later tests.
    EXPECT_TRUE(BSTestDrainMainQueue());
}
