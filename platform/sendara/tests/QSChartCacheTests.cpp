/*
 * Checks the chart cache, and the series data source built on it, against a fake source whose
 * values show which block was read. The fixture joins source, cache and operation manager; a
 * request goes to the cache, which has the source make an operation, and the result comes back
 * while the test turns the main run loop. The source's count of operations made tells hits from
 * refetches. The tests use it to cover misses, buffering, invalidation and a change of preferred
 * units.
 */
#include "QSChartCache.h"

#include "BSRunLoop.h"
#include "QSCacheBackedChartSeriesDataSource.h"
#include "QSFetchOperation.h"
#include "QSOutstandingFetchOperationManager.h"
#include "QSUnitController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

namespace {

// Blocks whose points are made on a fetch queue: one point per block, its value the block index
// plus what the test set as the store's "contents", read when the fetch runs.
class CountingSource final : public QSChartCacheDataSource {
public:
    struct Operation final : QSFetchOperation {
        // main() must complete with a QSGraphSeriesPointArrayRef, because std::any_cast wants the
        // exact stored type and throws std::bad_any_cast for anything else.
        Operation(CountingSource& source, QSGraphSeriesDataBlockPath path, BlockCompletion completion)
            : QSFetchOperation(
                [completion](const std::shared_ptr<QSFetchOperation>&, const std::any& result,
                    const BSErrorRef& error) { completion(std::any_cast<QSGraphSeriesPointArrayRef>(result), error); })
            , _source(source)
            , _path(path)
        {
        }
        void main() override
        {
            QSGraphSeriesPoint point;
            // The zoom plays no part in the value: {7, 3} and {7, 2} both give 7 while contents is
            // 0, and {4, 1} gives 54 once contents is 50.
            point.value = static_cast<double>(_path.index) + _source.contents.load();
            completedWithResults(
                std::make_shared<const QSGraphSeriesPointArray>(QSGraphSeriesPointArray{point}), nullptr);
        }
        CountingSource& _source;
        QSGraphSeriesDataBlockPath _path;
    };

    std::shared_ptr<QSFetchOperation> fetchOperationForBlockPath(
        const QSGraphSeriesDataBlockPath& path, BlockCompletion completion) override
    {
        // Counts operations made, not operations run, so a fetch that is still buffered is already
        // included.
        ++made;
        return std::make_shared<Operation>(*this, path, std::move(completion));
    }
    BSDateComponents pointIntervalComponentsForZoom(int64_t) const override
    {
        BSDateComponents day;
        day.setDay(1);
        return day;
    }

    // Atomic because the test writes it while an operation may be reading it on a fetch queue.
    std::atomic<double> contents{0};
    int made = 0;
};

struct Observer final : QSChartCacheObserver {
    int updates = 0;
    void chartCacheDidUpdateResults(QSChartCache&) override { ++updates; }
};

// Results are delivered through the main run loop, so a test has to turn it while it waits;
// blocking the thread would hold back the very callback it needs.
bool runUntil(const std::function<bool()>& condition) { return BSRunLoop::main().runUntil(condition, 5.0); }

struct Fixture {
    std::shared_ptr<CountingSource> source = std::make_shared<CountingSource>();
    std::shared_ptr<QSChartCache> cache = QSChartCache::create();
    std::shared_ptr<QSOutstandingFetchOperationManager> manager
        = QSOutstandingFetchOperationManager::initWithMaxConcurrentFetchOperations(2);
    Fixture()
    {
        cache->setDataSource(source);
        cache->setOperationManager(manager);
    }
    // Serves both as a read from the cache and as a fetch, whichever the cache needs. The callback
    // writes to a local variable, so the method waits for it before returning. The result -1
    // stands for no points and cannot be mistaken for a block value, as the blocks read here have
    // indexes from 1 up.
    double valueOf(const QSGraphSeriesDataBlockPath& path)
    {
        QSGraphSeriesPointArrayRef points;
        cache->fetchResultsForBlockPath(
            path, [&](QSGraphSeriesPointArrayRef result, const BSErrorRef&) { points = result; });
        EXPECT_TRUE(runUntil([&] { return points != nullptr; }));
        return points && !points->empty() ? points->front().value : -1;
    }
};

} // namespace

TEST(QSChartCache, AMissFetchesOnceAndLaterRequestsHit)
{
    Fixture f;
    const QSGraphSeriesDataBlockPath path{7, 3};
    // The second argument asks for a fetch on a miss. With false, as in later tests, the call only
    // looks.
    EXPECT_EQ(f.cache->cachedResultsForBlockPath(path, true), nullptr);
    // A second miss while the first fetch runs does not fetch again.
    EXPECT_EQ(f.cache->cachedResultsForBlockPath(path, true), nullptr);
    // This request joins the fetch the first lookup started, which is why made is still 1
    // afterwards.
    EXPECT_EQ(f.valueOf(path), 7);
    EXPECT_EQ(f.source->made, 1);
    ASSERT_NE(f.cache->cachedResultsForBlockPath(path, true), nullptr);
    EXPECT_EQ(f.source->made, 1);
    // Another zoom is another block.
    EXPECT_EQ(f.valueOf({7, 2}), 7);
    EXPECT_EQ(f.source->made, 2);
}

TEST(QSChartCache, BufferedFetchesWaitUntilBufferingStops)
{
    Fixture f;
    f.cache->setShouldBufferFetchOperations(true);
    bool delivered = false;
    f.cache->fetchResultsForBlockPath({1, 0}, [&](QSGraphSeriesPointArrayRef, const BSErrorRef&) { delivered = true; });
    (void)f.cache->cachedResultsForBlockPath({2, 0}, true);
    // Both ways of asking are buffered: the fetch with a completion and the lookup that misses.
    EXPECT_EQ(f.cache->_bufferedFetchCount(), 2u);
    // Nothing reached the manager.
    EXPECT_EQ(f.manager->runningFetchOperationCount() + f.manager->waitingFetchOperationCount(), 0);
    EXPECT_FALSE(delivered);
    f.cache->setShouldBufferFetchOperations(false);
    EXPECT_EQ(f.cache->_bufferedFetchCount(), 0u);
    EXPECT_TRUE(runUntil([&] { return delivered && f.cache->_cachedBlockCount() == 2; }));
}

TEST(QSChartCache, InvalidatingGivenBlocksRefetchesOnlyThem)
{
    Fixture f;
    auto observer = std::make_shared<Observer>();
    f.cache->addObserver(observer);
    EXPECT_EQ(f.valueOf({1, 3}), 1);
    EXPECT_EQ(f.valueOf({2, 3}), 2);
    f.source->contents = 100;
    // The two fetches above may already have notified the observer, so only the increase counts.
    const int before = observer->updates;
    // Block {9, 3} was never cached; naming it must not disturb the blocks that were.
    f.cache->invalidateResultsForIdentifiers({valueWithQSGraphSeriesDataBlockPath({2, 3}), {9, 3}});
    EXPECT_GT(observer->updates, before);
    EXPECT_NE(f.cache->cachedResultsForBlockPath({1, 3}, false), nullptr);
    EXPECT_EQ(f.cache->cachedResultsForBlockPath({2, 3}, false), nullptr);
    // Still 1 although contents is now 100, so this came from the cache. Block {2, 3} was dropped
    // and is read again as 2 + 100 = 102.
    EXPECT_EQ(f.valueOf({1, 3}), 1);
    EXPECT_EQ(f.valueOf({2, 3}), 102);
    // Invalidating everything drops every block.
    f.cache->invalidateCache();
    EXPECT_EQ(f.cache->_cachedBlockCount(), 0u);
    EXPECT_EQ(f.valueOf({1, 3}), 101);
}

TEST(QSChartCache, AResultReadBeforeAnInvalidationIsNotKept)
{
    Fixture f;
    // The fetch is made (and reads the store) before the change; the change invalidates the
    // block while the fetch waits in the buffer.
    f.cache->setShouldBufferFetchOperations(true);
    (void)f.cache->cachedResultsForBlockPath({4, 1}, true);
    f.cache->invalidateResultsForIdentifiers({{4, 1}});
    f.source->contents = 50;
    f.cache->setShouldBufferFetchOperations(false);
    EXPECT_TRUE(runUntil([&] { return f.cache->_cachedBlockCount() == 1; }));
    EXPECT_EQ(f.cache->cachedResultsForBlockPath({4, 1}, false)->front().value, 54);
    // One operation for the first request and one more because the invalidation came before its
    // result. A count of 1 would mean the outdated operation's result had been kept.
    EXPECT_EQ(f.source->made, 2);
}

TEST(QSCacheBackedChartSeriesDataSource, HandsOutCachedBlocksAndTellsWhenMoreArrive)
{
    Fixture f;
    auto source = std::make_shared<QSCacheBackedChartSeriesDataSource>();
    source->setChartCache(f.cache);
    int changes = 0;
    source->setDataDidChangeHandler([&] { ++changes; });
    const BSDate start(795'225'600);
    // Two day blocks: nothing at hand at first, both fetched.
    EXPECT_TRUE(source->blocksForDateRange(start, start + 86400 + 60, 3, true).empty());
    EXPECT_TRUE(runUntil([&] { return f.cache->_cachedBlockCount() == 2; }));
    // At least one call, not exactly two: the test leaves open whether both arrivals are told
    // separately.
    EXPECT_GE(changes, 1);
    const auto blocks = source->blocksForDateRange(start, start + 86400 + 60, 3, true);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].blockIndex, blocks[0].blockIndex + 1);
    EXPECT_EQ(source->pointIntervalComponentsForZoom(3).day(), 1);
}

TEST(QSChartCache, AChangedPreferredUnitDropsEveryBlock)
{
    Fixture f;
    EXPECT_EQ(f.valueOf({1, 2}), 1);
    BSNotificationCenter::defaultCenter().post(QSUnitControllerUnitPreferencesDidChangeNotification);
    // The drop is awaited on the run loop, so it need not have happened by the time post returns.
    EXPECT_TRUE(runUntil([&] { return f.cache->_cachedBlockCount() == 0; }));
}
