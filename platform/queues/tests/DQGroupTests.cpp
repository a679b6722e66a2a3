/*
 * Exercises how a DQGroup counts outstanding members and when it lets notify blocks and waiters
 * go. Members come from async blocks or from a manual enter, which a leave has to balance. Notify
 * blocks sent to the main queue run while the test thread pumps BSRunLoop::main().
 */
#include "DQGroup.h"

#include "BSRunLoop.h"
#include "DQQueue.h"
#include "DQSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

TEST(DQGroup, NotifyRunsOnItsQueueAfterEveryMember)
{
    DQGroup group;
    std::atomic<int> members{0};
    std::atomic<int> seenByNotify{-1};
    bool notifiedOnMain = false;
    DQSemaphore release;
    for (int index = 0; index < 10; ++index) {
        group.async(DQQueue::global(), [&] {
            (void)release.wait(5);
            ++members;
        });
    }
    // This entry has no block behind it, so the group stays occupied after the ten async members
    // finish, until the matching leave below.
    group.enter();
    group.notify(DQQueue::main(), [&] {
        seenByNotify = members.load();
        notifiedOnMain = BSRunLoop::isMainThread();
    });
    for (int index = 0; index < 10; ++index) {
        release.signal();
    }
    EXPECT_FALSE(BSRunLoop::main().runUntil([&] { return seenByNotify >= 0; }, 0.05))
        << "fired before the manual leave";
    group.leave();
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return seenByNotify >= 0; }, 5));
    EXPECT_EQ(seenByNotify, 10);
    EXPECT_TRUE(notifiedOnMain);
}

TEST(DQGroup, WaitTimesOutWhileAMemberIsOutstanding)
{
    DQGroup group;
    group.enter();
    EXPECT_FALSE(group.wait(0.02));
    group.leave();
    EXPECT_TRUE(group.wait(0));
    group.wait();
}

TEST(DQGroup, NotifyOnAnEmptyGroupFiresAtOnceAndExtraLeaveIsAnError)
{
    DQGroup group;
    bool fired = false;
    group.notify(DQQueue::main(), [&] { fired = true; });
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return fired; }, 5));
    EXPECT_THROW(group.leave(), std::logic_error);
}
