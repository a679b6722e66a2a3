/*
 * Tests how a manager limits and orders fetch operations, and how a query-backed operation reports
 * its result. The first two tests use an operation that stays running until the test finishes it,
 * so the number and order of starts can be observed step by step. Starts are recorded in a shared
 * state whose waiter both guards the updates and wakes the waiting test. The later tests run the
 * real query operation, once against a store with one saved sample and once with no queries at
 * all.
 */
#include "QSOutstandingFetchOperationManager.h"
#include "QSQuantitySample.h"
#include "QSSampleQuery.h"
#include "QSSendaraTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace {

// An operation the test finishes by hand; it records how many run at once.
class ManualFetchOperation final : public QSFetchOperation {
public:
    // State common to all operations of one test. The started list owns the operations and each
    // operation owns this state, a cycle that a test has to break by clearing the list at its end.
    struct Shared {
        QSSendaraWaiter waiter;
        int running = 0;
        int maximumRunning = 0;
        std::vector<std::shared_ptr<ManualFetchOperation>> started;
    };
    ManualFetchOperation(std::shared_ptr<Shared> shared, Completion completion, int index = 0)
        : QSFetchOperation(std::move(completion))
        , index(index)
        , _shared(std::move(shared))
    {
    }
    const int index;
    // The running count drops before completion is reported. Reporting frees the slot, so a
    // waiting operation may start straight away; counted the other way round, it could raise the
    // count to 6 under a limit of 5.
    void finish(int result)
    {
        _shared->waiter.update([&] { --_shared->running; });
        completedWithResults(result, nullptr);
    }

protected:
    // Records the start and returns without completing, so the operation keeps its slot until
    // finish() is called. Because shared_from_this() is used, the operation must be owned by a
    // shared_ptr.
    void main() override
    {
        auto self = std::static_pointer_cast<ManualFetchOperation>(shared_from_this());
        _shared->waiter.update([&] {
            ++_shared->running;
            _shared->maximumRunning = std::max(_shared->maximumRunning, _shared->running);
            _shared->started.push_back(self);
        });
    }

private:
    std::shared_ptr<Shared> _shared;
};

} // namespace

TEST(QSOutstandingFetchOperationManager, TwelveOperationsRunAtMostFiveAtOnceAndEachCompletesOnce)
{
    const auto manager = QSOutstandingFetchOperationManager::initWithMaxConcurrentFetchOperations(5);
    const auto shared = std::make_shared<ManualFetchOperation::Shared>();
    std::map<int, int> completions;
    for (int index = 0; index < 12; ++index) {
        // The index is captured by value because each completion runs after its loop step is over,
        // while the waiter and the counts are reached by reference.
        manager->addFetchOperation(std::make_shared<ManualFetchOperation>(
            shared,
            [&, index](const std::shared_ptr<QSFetchOperation>&, const std::any& result, const BSErrorRef& error) {
                EXPECT_FALSE(error);
                EXPECT_EQ(std::any_cast<int>(result), index);
                shared->waiter.update([&] { ++completions[index]; });
            },
            index));
    }
    for (int finished = 0; finished < 12; ++finished) {
        // Each finished operation lets one more start until all twelve have: 0 finished gives 5
        // started, 3 gives 8, and from 7 on the number stays at 12.
        const size_t expectedStarted = std::min<size_t>(12, static_cast<size_t>(finished) + 5);
        ASSERT_TRUE(shared->waiter.waitUntil([&] { return shared->started.size() == expectedStarted; }));
        EXPECT_LE(shared->running, 5);
        std::shared_ptr<ManualFetchOperation> next;
        // Takes the operations in the order they started, so this one is the oldest still running.
        shared->waiter.update([&] { next = shared->started[static_cast<size_t>(finished)]; });
        next->finish(next->index);
        // If this report got through, the completion would see -1 instead of its index and its
        // count would rise to 2.
        next->completedWithResults(-1, nullptr); // a second report is ignored
    }
    ASSERT_TRUE(shared->waiter.waitUntil([&] { return completions.size() == 12; }));
    for (const auto& [index, count] : completions) {
        EXPECT_EQ(count, 1) << index;
    }
    // Equality shows that the limit was also reached, not just respected; a manager running one
    // operation at a time would fail here.
    EXPECT_EQ(shared->maximumRunning, 5);
    EXPECT_EQ(manager->runningFetchOperationCount(), 0);
    EXPECT_EQ(manager->waitingFetchOperationCount(), 0);
    shared->started.clear(); // the operations hold `shared`
}

TEST(QSOutstandingFetchOperationManager, HigherPrioritiesStartFirst)
{
    const auto manager = QSOutstandingFetchOperationManager::initWithMaxConcurrentFetchOperations(1);
    const auto shared = std::make_shared<ManualFetchOperation::Shared>();
    // Holds the single slot while the four others are added, so that their priorities and not
    // their time of arrival decide who starts next.
    auto blocker = std::make_shared<ManualFetchOperation>(shared, nullptr);
    manager->addFetchOperation(blocker);
    ASSERT_TRUE(shared->waiter.waitUntil([&] { return shared->started.size() == 1; }));
    // Pairs of client priority and operation priority. The client priority decides first and the
    // operation priority settles ties: {1, 5} goes before {1, 0}, and {0, 9} still comes after
    // both.
    const std::pair<int64_t, int64_t> priorities[] = {{0, 0}, {1, 0}, {1, 5}, {0, 9}};
    std::vector<std::shared_ptr<ManualFetchOperation>> operations;
    for (const auto& [client, operation] : priorities) {
        auto fetch = std::make_shared<ManualFetchOperation>(shared, nullptr);
        fetch->setClientPriority(client);
        fetch->setOperationPriority(operation);
        operations.push_back(fetch);
        manager->addFetchOperation(fetch);
    }
    const std::vector<size_t> expectedOrder = {2, 1, 3, 0};
    blocker->finish(0);
    for (size_t step = 0; step < expectedOrder.size(); ++step) {
        // The list also holds the blocker, so at step 0 the first prioritised operation makes it
        // two entries long.
        ASSERT_TRUE(shared->waiter.waitUntil([&] { return shared->started.size() == step + 2; }));
        std::shared_ptr<ManualFetchOperation> started;
        shared->waiter.update([&] { started = shared->started.back(); });
        EXPECT_EQ(started, operations[expectedOrder[step]]) << step;
        started->finish(0);
    }
    shared->started.clear();
}

TEST(QSHealthQueryFetchOperation, RunsItsQueryOnTheStoreAndCompletesWithTheReportedResult)
{
    QSSendaraTestProfile profile;
    const auto store = profile.makeStore();
    const auto type = QSObjectType::quantityTypeForIdentifier(QSQuantityTypeIdentifierBodyMass);
    QSSendaraWaiter waiter;
    bool saved = false;
    store->saveObject(QSQuantitySample::quantitySampleWithType(
                          type, QSQuantity(QSUnit::unitFromString("kg"), 70), BSDate(1000), BSDate(1000)),
        [&](bool success, const BSErrorRef&) { waiter.update([&] { saved = success; }); });
    // The query must not run before the sample is stored, or it could report 0 samples.
    ASSERT_TRUE(waiter.waitUntil([&] { return saved; }));

    const auto manager = QSOutstandingFetchOperationManager::initWithMaxConcurrentFetchOperations(1);
    std::optional<size_t> delivered;
    int completions = 0;
    auto operation = std::make_shared<QSHealthQueryFetchOperation>(
        store, [&](const std::shared_ptr<QSFetchOperation>&, const std::any& result, const BSErrorRef& error) {
            EXPECT_FALSE(error);
            waiter.update([&] {
                ++completions;
                // The cast needs the exact type that was put in: samples.size() is a size_t, and
                // asking for an int would throw.
                delivered = std::any_cast<size_t>(result);
            });
        });
    // The operation owns its queries and a query keeps its handler, so a strong pointer in the
    // handler would keep the operation alive in a cycle. The operation also has to exist before
    // its queries can refer to it.
    const std::weak_ptr<QSHealthQueryFetchOperation> weakOperation = operation;
    operation->setQueries({std::make_shared<QSSampleQuery>(type, nullptr, 0, std::vector<QSSortDescriptor>{},
        [weakOperation](
            const std::shared_ptr<QSSampleQuery>&, const std::vector<QSSampleRef>& samples, const BSErrorRef& error) {
            if (auto strongOperation = weakOperation.lock()) {
                strongOperation->completedWithResults(samples.size(), error);
            }
        })});
    manager->addFetchOperation(operation);
    ASSERT_TRUE(waiter.waitUntil([&] { return delivered.has_value(); }));
    EXPECT_EQ(*delivered, 1u);
    EXPECT_EQ(completions, 1);
    // The slot is free again: a next operation runs.
    bool nextRan = false;
    // Without queries this operation completes by itself, but under a limit of 1 it cannot start
    // until the first has released its slot.
    manager->addFetchOperation(std::make_shared<QSHealthQueryFetchOperation>(
        store, [&](const std::shared_ptr<QSFetchOperation>&, const std::any&, const BSErrorRef&) {
            waiter.update([&] { nextRan = true; });
        }));
    EXPECT_TRUE(waiter.waitUntil([&] { return nextRan; }));
}

TEST(QSHealthQueryFetchOperation, WithoutQueriesCompletesAtOnce)
{
    QSSendaraWaiter waiter;
    bool completed = false;
    const auto manager = QSOutstandingFetchOperationManager::initWithMaxConcurrentFetchOperations(1);
    // The null store does no harm here because there is no query to run on it; the completion then
    // receives an empty result.
    manager->addFetchOperation(std::make_shared<QSHealthQueryFetchOperation>(
        nullptr, [&](const std::shared_ptr<QSFetchOperation>&, const std::any& result, const BSErrorRef&) {
            EXPECT_FALSE(result.has_value());
            waiter.update([&] { completed = true; });
        }));
    EXPECT_TRUE(waiter.waitUntil([&] { return completed; }));
}
