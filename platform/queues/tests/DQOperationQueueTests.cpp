/*
 * Drives DQOperationQueue through its concurrency limit, ordering, cancellation and refusal of bad
 * calls. Operations record what happened in locals captured by reference, so a test waits for the
 * queue to finish before it reads them or lets them go out of scope. Where order or cancellation
 * matters, the queue is first suspended or its single slot blocked, so that nothing under test
 * starts too early.
 */
#include "DQOperationQueue.h"

#include "BSRunLoop.h"
#include "DQSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

TEST(DQOperationQueue, NeverRunsMoreThanTheMaximumAtOnce)
{
    for (const long maximum : {1L, 3L}) {
        auto queue = DQOperationQueue::create();
        queue->setMaxConcurrentOperationCount(maximum);
        std::atomic<long> running{0};
        std::atomic<long> peak{0};
        for (int index = 0; index < 40; ++index) {
            queue->addOperation([&] {
                const long now = ++running;
                long seen = peak.load();
                // Raises the peak to this operation's count. A failed exchange reloads seen, so
                // the loop ends once the stored peak is at least now: with now 3 and a peak of 1
                // it writes 3, but if another thread stored 3 first it stops.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) { }
                // Give the others a chance to overlap if the limit were broken.
                DQSemaphore pause;
                (void)pause.wait(0.001);
                --running;
            });
        }
        queue->waitUntilAllOperationsAreFinished();
        EXPECT_EQ(queue->operationCount(), 0u);
        EXPECT_LE(peak.load(), maximum);
        EXPECT_GE(peak.load(), 1);
    }
}

TEST(DQOperationQueue, UnlimitedQueueRunsOperationsInParallel)
{
    auto queue = DQOperationQueue::create();
    EXPECT_EQ(queue->maxConcurrentOperationCount(), DQOperationQueueDefaultMaxConcurrentOperationCount);
    DQSemaphore first;
    DQSemaphore second;
    std::atomic<int> met{0};
    queue->addOperation([&] {
        first.signal();
        // Each operation signals before it waits, so two that overlap both succeed. Run one after
        // the other, the first would time out after 5 seconds and only the second would find its
        // signal, leaving met at 1.
        met += second.wait(5) ? 1 : 0;
    });
    queue->addOperation([&] {
        second.signal();
        met += first.wait(5) ? 1 : 0;
    });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(met, 2);
}

TEST(DQOperationQueue, DependenciesAndPrioritiesDecideTheOrder)
{
    auto queue = DQOperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    // Holds the queue until the four operations are in it. Otherwise "low" could start as soon as
    // it was added, before there was anything of higher priority to choose.
    queue->setSuspended(true);
    std::mutex mutex;
    std::vector<std::string> order;
    auto make = [&](std::string name, DQOperationQueuePriority priority) {
        auto operation = DQOperation::create([&, name] {
            std::lock_guard lock(mutex);
            order.push_back(name);
        });
        operation->setQueuePriority(priority);
        return operation;
    };
    auto low = make("low", DQOperationQueuePriorityLow);
    auto normal = make("normal", DQOperationQueuePriorityNormal);
    auto high = make("high", DQOperationQueuePriorityVeryHigh);
    auto needsLow = make("needs low", DQOperationQueuePriorityVeryHigh);
    needsLow->addDependency(low);
    EXPECT_FALSE(needsLow->isReady());
    queue->addOperations({low, normal, high, needsLow}, false);
    // The dependencies of an operation are fixed once it is queued, and an operation can be queued
    // only once; the two calls report this with different exception types.
    EXPECT_THROW(needsLow->addDependency(high), std::logic_error);
    EXPECT_THROW(queue->addOperation(low), std::invalid_argument);
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    // With one slot, priority decides among the ready operations: high, normal, low. The dependent
    // has the top priority too, but it is not ready until "low" has finished, so it comes last.
    EXPECT_EQ(order, (std::vector<std::string>{"high", "normal", "low", "needs low"}));
    EXPECT_TRUE(needsLow->isFinished());
    EXPECT_FALSE(needsLow->isExecuting());
}

TEST(DQOperationQueue, CancelledOperationsFinishWithoutRunning)
{
    auto queue = DQOperationQueue::create();
    queue->setName("test.operations");
    queue->setMaxConcurrentOperationCount(1);
    DQSemaphore release;
    std::atomic<int> ran{0};
    std::atomic<int> completions{0};
    std::string label;
    // Occupies the single slot, so the operations queued behind it have not started when they are
    // cancelled.
    auto blocker = queue->addOperation([&] {
        label = DQQueue::currentLabel();
        (void)release.wait(5);
        ++ran;
    });
    std::vector<std::shared_ptr<DQOperation>> waiting;
    for (int index = 0; index < 5; ++index) {
        auto operation = DQOperation::create([&] { ++ran; });
        operation->setCompletionBlock([&] { ++completions; });
        waiting.push_back(operation);
    }
    // A dependent of a cancelled operation still runs.
    auto dependent = DQOperation::create([&] { ++ran; });
    dependent->addDependency(waiting.front());
    queue->addOperations(waiting, false);
    queue->addOperation(dependent);
    for (const auto& operation : waiting) {
        operation->cancel();
    }
    release.signal();
    queue->waitUntilAllOperationsAreFinished();
    // The blocker and the dependent make up the 2. The five cancelled operations add nothing here,
    // yet their completion blocks still run.
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(completions, 5);
    EXPECT_EQ(label, "test.operations");
    for (const auto& operation : waiting) {
        EXPECT_TRUE(operation->isCancelled());
        EXPECT_TRUE(operation->isFinished());
    }
    EXPECT_FALSE(blocker->isCancelled());
}

TEST(DQOperationQueue, CancelAllOperationsAndBadLimits)
{
    auto queue = DQOperationQueue::create(DQQueuePriorityLow);
    // Keeps the ten operations pending, so the count is exact and the cancel reaches them before
    // any has run.
    queue->setSuspended(true);
    std::atomic<int> ran{0};
    for (int index = 0; index < 10; ++index) {
        queue->addOperation([&] { ++ran; });
    }
    EXPECT_EQ(queue->operationCount(), 10u);
    queue->cancelAllOperations();
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran, 0);
    EXPECT_THROW(queue->setMaxConcurrentOperationCount(0), std::invalid_argument);
}

TEST(DQOperationQueue, WaitingFromItsOwnOperationIsAProgrammingError)
{
    auto queue = DQOperationQueue::create();
    queue->setName("test.self.wait");
    std::atomic<bool> refused{false};
    queue->addOperation([&] {
        try {
            // The calling operation is itself unfinished, so this wait could never end; the queue
            // is expected to throw instead of hanging.
            queue->waitUntilAllOperationsAreFinished();
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(refused);
}
