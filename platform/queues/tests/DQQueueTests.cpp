/*
 * Covers DQQueue: serial and concurrent execution, sync with its deadlock detection, labels, queue
 * lifetime and delayed blocks. The test thread is the main thread, so blocks on the main queue
 * make progress only while it pumps BSRunLoop::main(), and many tests wait through runUntil for
 * that reason. Results from worker threads come back through atomics, a mutex, or a later sync or
 * group wait that orders the accesses. The delayed-block tests share a fixture that restores the
 * system clock.
 */
#include "DQQueue.h"

#include "BSClock.h"
#include "BSRunLoop.h"
#include "DQGroup.h"
#include "DQSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
    // Pumping is what runs the inner block. Its two writes happen on this same thread, so plain
    // variables are enough, and onMain is set last so the label is ready when the condition holds.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return onMain; }, 5));
    EXPECT_EQ(label, "main");
    EXPECT_EQ(DQQueue::main()->label(), "main");
    EXPECT_TRUE(DQQueue::main()->isCurrent());
}

TEST(DQQueue, SerialQueueRunsBlocksOneAtATimeInSubmissionOrderFromManyProducers)
{
    constexpr int kProducers = 8;
    constexpr int kBlocksEach = 500;
    auto queue = DQQueue::createSerial("test.serial.order");
    // One slot per producer, because order is promised within a producer while blocks of different
    // producers may interleave. Starting at -1 lets the first block pass the check: index 0
    // expects 0 - 1.
    std::vector<int> lastSeen(kProducers, -1);
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<int> done{0};
    DQGroup producers;
    for (int producer = 0; producer < kProducers; ++producer) {
        producers.async(DQQueue::global(), [&, producer] {
            for (int index = 0; index < kBlocksEach; ++index) {
                queue->async([&, producer, index] {
                    const int now = ++inFlight;
                    int seen = maxInFlight.load();
                    while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) { }
                    // Plain vector access: safe only because the queue is serial.
                    if (lastSeen[producer] != index - 1) {
                        ++outOfOrder;
                    }
                    lastSeen[producer] = index;
                    --inFlight;
                    ++done;
                });
            }
        });
    }
    // The group tracks the submitting loops, not the blocks they queue. The next wait is therefore
    // still needed, until 8 * 500 = 4000 blocks have run.
    ASSERT_TRUE(producers.wait(10));
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return done == kProducers * kBlocksEach; }, 10));
    EXPECT_EQ(maxInFlight.load(), 1);
    EXPECT_EQ(outOfOrder.load(), 0);
}

TEST(DQQueue, ConcurrentQueueRunsBlocksInParallel)
{
    // Each block waits for the other's signal: only parallel execution lets both succeed.
    for (const auto& queue : {DQQueue::createConcurrent("test.concurrent"), DQQueue::global(DQQueuePriorityHigh),
             DQQueue::global(DQQueuePriorityBackground)}) {
        DQSemaphore first;
        DQSemaphore second;
        std::atomic<bool> firstSawSecond{false};
        std::atomic<bool> secondSawFirst{false};
        DQGroup group;
        group.async(queue, [&] {
            first.signal();
            firstSawSecond = second.wait(5);
        });
        group.async(queue, [&] {
            second.signal();
            secondSawFirst = first.wait(5);
        });
        ASSERT_TRUE(group.wait(10)) << queue->label();
        EXPECT_TRUE(firstSawSecond) << queue->label();
        EXPECT_TRUE(secondSawFirst) << queue->label();
    }
}

TEST(DQQueue, SyncRunsAfterEarlierBlocksAndReturnsTheResult)
{
    auto queue = DQQueue::createSerial("test.sync.order");
    std::vector<int> order;
    DQSemaphore release;
    // Holds the serial queue until the release, so the second block is surely queued behind a
    // block that has not finished.
    queue->async([&] {
        (void)release.wait(5);
        order.push_back(1);
    });
    queue->async([&] { order.push_back(2); });
    release.signal();
    // The sync joins the back of the queue and blocks the caller until its block returns, so order
    // can be read afterwards without a lock.
    const int result = queue->sync([&] {
        order.push_back(3);
        return DQQueue::currentLabel() == "test.sync.order" ? 42 : 0;
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // The queue goes on after a sync.
    std::atomic<bool> later{false};
    queue->async([&] { later = true; });
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return later.load(); }, 5));
}

TEST(DQQueue, SyncOntoTheCurrentSerialQueueIsAProgrammingError)
{
    auto a = DQQueue::createSerial("test.self.a");
    auto b = DQQueue::createSerial("test.self.b");
    struct Case {
        const char* name;
        std::function<void()> attempt;
    };
    // Each attempt would wait for a queue that its own call chain already occupies. In the second
    // case the innermost queue is b while a is held further out, so comparing the target with the
    // innermost queue alone would miss it.
    const std::vector<Case> cases = {
        {"direct", [&] { a->sync([&] { a->sync([] {}); }); }},
        {"through a chain of syncs", [&] { a->sync([&] { b->sync([&] { a->sync([] {}); }); }); }},
        {"from an async block",
            [&] {
                std::exception_ptr thrown;
                // The block catches its own exception and stores it, so that the error can be
                // rethrown on the test thread, where the loop below expects it.
                a->async([&] {
                    try {
                        a->sync([] {});
                    } catch (...) {
                        thrown = std::current_exception();
                    }
                });
                // Works as a barrier: on a serial queue it runs after the async block, so thrown
                // is settled before it is read.
                a->sync([] {});
                if (thrown) {
                    std::rethrow_exception(thrown);
                }
            }},
        {"main queue from the main thread", [&] { DQQueue::main()->sync([] {}); }},
    };
    for (const auto& testCase : cases) {
        try {
            testCase.attempt();
            ADD_FAILURE() << testCase.name << ": no error";
        } catch (const std::logic_error& error) {
            EXPECT_NE(std::string(error.what()).find("deadlock"), std::string::npos) << testCase.name;
        }
    }
    // Both queues are free again after the errors unwound.
    EXPECT_EQ(a->sync([] { return 1; }) + b->sync([] { return 1; }), 2);
}

TEST(DQQueue, SyncOntoTheMainQueueFromAWorkerRunsOnTheMainThread)
{
    std::atomic<bool> done{false};
    std::atomic<bool> ranOnMain{false};
    DQQueue::global()->async([&] {
        ranOnMain = DQQueue::main()->sync([] { return BSRunLoop::isMainThread(); });
        done = true;
    });
    // The worker's sync needs the main thread to run its block, so the test must pump here; a
    // plain blocking wait would leave both threads stuck.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return done.load(); }, 5));
    EXPECT_TRUE(ranOnMain);
}

TEST(DQQueue, SyncHandsBackExceptions)
{
    auto queue = DQQueue::createSerial("test.sync.exception");
    // The exception is thrown inside the block on the queue but surfaces in the caller of sync;
    // the next line shows that the queue still works after it.
    EXPECT_THROW(queue->sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(queue->sync([] { return 7; }), 7);
}

// More callers than a pool has threads, all blocked in `sync` onto one queue: progress must not
// need a free worker, whatever else the queue holds.
TEST(DQQueue, ManySyncCallersOntoOneSerialQueueAllFinish)
{
    constexpr int kCallers = 500;
    auto shared = DQQueue::createSerial("test.sync.shared");
    std::atomic<int> asyncRan{0};
    int syncRan = 0; // only touched on `shared`
    std::vector<std::shared_ptr<DQQueue>> callers;
    DQGroup group;
    for (int index = 0; index < kCallers; ++index) {
        // A serial queue for each caller lets the callers block at the same time instead of taking
        // turns.
        callers.push_back(DQQueue::createSerial("test.sync.caller"));
        group.async(callers.back(), [&, index] {
            if (index % 3 == 0) {
                // Blocks queued between the waiters must run too.
                shared->async([&] { ++asyncRan; });
            }
            shared->sync([&] { ++syncRan; });
        });
    }
    ASSERT_TRUE(group.wait(20));
    EXPECT_EQ(shared->sync([&] { return syncRan; }), kCallers);
    // Indices 0, 3, up to 498 queue an extra block, which is (500 + 2) / 3 = 167 in integer
    // division. Each was queued ahead of its caller's sync on the same serial queue, so they have
    // all run once the group is done.
    EXPECT_EQ(asyncRan.load(), (kCallers + 2) / 3);
}

// More pool threads wait in `sync` than a pool runs at once, while the block they wait for
// itself waits for a job on that pool: the waiting threads must leave room for that job.
TEST(DQQueue, BlocksWaitingInSyncLeaveRoomForTheWorkTheyWaitFor)
{
    constexpr int kCallers = 100;
    auto shared = DQQueue::createSerial("test.sync.room", DQQueuePriorityLow);
    DQSemaphore entering(0);
    std::atomic<bool> jobRan{false};
    std::atomic<int> allEntered{-1};
    shared->async([&] {
        bool all = true;
        for (int i = 0; i < kCallers && all; ++i) {
            // Collects one signal from each caller and stops at the first timeout. Callers signal
            // just before their sync, so by the end they are waiting on this block or about to.
            all = entering.wait(10);
        }
        allEntered = all ? 1 : 0;
        DQSemaphore done(0);
        // Uses the same low priority global queue as the callers, so this job competes with them
        // for threads.
        DQQueue::global(DQQueuePriorityLow)->async([&] {
            jobRan = true;
            done.signal();
        });
        (void)done.wait(10);
    });
    DQGroup callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.async(DQQueue::global(DQQueuePriorityLow), [&] {
            entering.signal();
            shared->sync([] {});
        });
    }
    ASSERT_TRUE(callers.wait(30));
    EXPECT_EQ(allEntered.load(), 1);
    EXPECT_TRUE(jobRan.load());
}

TEST(DQQueue, CurrentLabelAndIsCurrentFollowNestedQueues)
{
    auto outer = DQQueue::createSerial("test.label.outer");
    auto inner = DQQueue::createConcurrent("test.label.inner");
    std::string seenOuter, seenInner, seenAfter;
    bool outerCurrentInside = false;
    // The flags start at the opposite of the expected values, so a block that never ran cannot
    // pass the checks.
    bool innerCurrentOutside = true;
    outer->sync([&] {
        seenOuter = DQQueue::currentLabel();
        innerCurrentOutside = inner->isCurrent();
        inner->sync([&] {
            seenInner = DQQueue::currentLabel();
            // An enclosing queue still counts as current inside a nested sync, while the label
            // names the innermost queue.
            outerCurrentInside = outer->isCurrent();
        });
        seenAfter = DQQueue::currentLabel();
    });
    EXPECT_EQ(seenOuter, "test.label.outer");
    EXPECT_EQ(seenInner, "test.label.inner");
    EXPECT_EQ(seenAfter, "test.label.outer");
    EXPECT_TRUE(outerCurrentInside);
    EXPECT_FALSE(innerCurrentOutside);
    EXPECT_FALSE(outer->isCurrent());
    EXPECT_EQ(DQQueue::currentLabel(), "main");

    std::string onPlainThread = "unset";
    // A thread started outside the queues has no label. The "unset" start value tells an empty
    // result apart from no result.
    std::thread([&] { onPlainThread = DQQueue::currentLabel(); }).join();
    EXPECT_EQ(onPlainThread, "");

    EXPECT_EQ(DQQueue::global(DQQueuePriorityLow)->sync([] { return DQQueue::currentLabel(); }), "global.low");
}

TEST(DQQueue, ServesAsAnExecutor)
{
    auto queue = DQQueue::createSerial("test.executor");
    BSExecutor& executor = *queue;
    std::atomic<bool> ran{false};
    // Storing isCurrent rather than true makes the wait below prove both that the block ran and
    // that it ran on this queue.
    executor.execute([&] { ran = queue->isCurrent(); });
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return ran.load(); }, 5));
}

TEST(DQQueue, PendingBlocksKeepADroppedQueueAlive)
{
    std::atomic<int> ran{0};
    {
        // The only handle in the test goes at the end of this scope, possibly with blocks still
        // pending. The counter lives outside it, so late blocks have something valid to increment.
        auto queue = DQQueue::createSerial("test.dropped");
        for (int index = 0; index < 100; ++index) {
            queue->async([&] { ++ran; });
        }
    }
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return ran == 100; }, 5));
}

class DQQueueAfterTest : public ::testing::Test {
protected:
    // Runs even when an assertion ends the test early, so a controlled clock does not carry over
    // into later tests.
    void TearDown() override { BSClock::useSystemClock(); }
};

TEST_F(DQQueueAfterTest, DelayedBlocksRunInTheOrderOfTheirTimes)
{
    for (const auto& queue : {DQQueue::main(), DQQueue::createSerial("test.after.serial")}) {
        // On the serial queue the blocks append from a worker thread while the main thread polls
        // the size, so both sides take the lock.
        std::mutex mutex;
        std::vector<std::string> order;
        auto record = [&](std::string name) {
            // The name is captured by copy because the parameter is gone once record returns;
            // order and mutex outlive the blocks and are taken by reference.
            return [&, name] {
                std::lock_guard lock(mutex);
                order.push_back(name);
            };
        };
        // Submitted out of time order, so a queue that went by submission would give "c" first.
        queue->after(0.06, record("c"));
        queue->after(0.02, record("a"));
        queue->after(0.04, record("b"));
        queue->after(0, record("now"));
        ASSERT_TRUE(BSRunLoop::main().runUntil(
            [&] {
                std::lock_guard lock(mutex);
                return order.size() == 4;
            },
            5))
            << queue->label();
        EXPECT_EQ(order, (std::vector<std::string>{"now", "a", "b", "c"})) << queue->label();
    }
}

TEST_F(DQQueueAfterTest, UnderAControlledClockNothingFiresUntilTheClockIsAdvanced)
{
    // With the clock at 1000 the blocks are due at 1030, 1010, 1020 and 1020. Advancing by 9.5
    // gives 1009.5, just short of the first; another 0.5 makes exactly that one due.
    BSClock::setControlled(1000);
    std::vector<std::string> order;
    DQQueue::main()->after(30, [&] { order.push_back("30"); });
    DQQueue::main()->after(10, [&] { order.push_back("10"); });
    DQQueue::main()->after(20, [&] { order.push_back("20"); });
    DQQueue::main()->after(20, [&] { order.push_back("20 again"); });

    EXPECT_EQ(BSRunLoop::main().runOnce(), 0u);
    BSClock::advance(9.5);
    EXPECT_EQ(BSRunLoop::main().runOnce(), 0u);
    EXPECT_TRUE(order.empty());

    // Due blocks are on the queue by the time advance returns.
    BSClock::advance(0.5);
    EXPECT_EQ(BSRunLoop::main().runOnce(), 1u);
    EXPECT_EQ(order, (std::vector<std::string>{"10"}));

    BSClock::advance(100);
    EXPECT_EQ(BSRunLoop::main().runOnce(), 3u);
    // The clock is now far past the remaining times, yet the blocks run by due time, and the two
    // due at 1020 keep their submission order.
    EXPECT_EQ(order, (std::vector<std::string>{"10", "20", "20 again", "30"}));
}

TEST_F(DQQueueAfterTest, AFarDeadlineDoesNotHoldUpANearOne)
{
    // The far block outlives the test unrun; it owns what it touches.
    auto far = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> near{false};
    DQQueue::global()->after(1.0e10, [far] { *far = true; });
    DQQueue::global()->after(0.01, [&near] { near = true; });
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return near.load(); }, 5));
    EXPECT_FALSE(*far);
    DQSemaphore semaphore;
    DQQueue::global()->async([&semaphore] { semaphore.signal(); });
    // The signal should arrive quickly; the huge timeout checks that a deadline so far away is not
    // taken for one already past.
    EXPECT_TRUE(semaphore.wait(1.0e10));
}
