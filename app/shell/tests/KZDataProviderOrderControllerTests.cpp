/*
 * Checks that the controller reads the order of data sources from a health store, announces a
 * stored order once on the main thread and announces nothing when the store refuses the write.
 * Store answers come through callbacks, so the tests wait on atomic flags with KZRunUntil and then
 * drain the main queue before they count announcements.
 */
#include "KZDataProviderOrderController.h"

#include "KZShellTestSupport.h"
#include "QSError.h"

#include <cstdlib>
#include <fstream>

namespace {

struct OrderObserver final : KZDataProviderOrderObserver {
    std::vector<std::vector<QSSource>> orders;
    bool onMain = true;
    void dataProviderOrderUpdatedWithOrder(const std::vector<QSSource>& sources, const QSObjectTypeRef&) override
    {
        // One call off the main thread leaves this false for good, whatever later calls do.
        onMain = onMain && BSRunLoop::isMainThread();
        orders.push_back(sources);
    }
};

using KZDataProviderOrderControllerTest = KZShellStoreTest;

TEST_F(KZDataProviderOrderControllerTest, StoredOrderIsAnnouncedOnceOnTheMainQueue)
{
    // The saved steps give the step type a source; the test needs a non-empty order to write back.
    KZSaveSteps(*store, 1);
    auto controller = std::make_shared<KZDataProviderOrderController>(store);
    auto observer = std::make_shared<OrderObserver>();
    controller->addObserver(observer);

    std::optional<std::vector<QSSource>> sources;
    std::atomic<bool> read{false};
    controller->getOrderedDataProviderSourcesForDataType(
        KZStepCountType(), [&](const auto& answer, const QSObjectTypeRef& type) {
            EXPECT_EQ(type, KZStepCountType());
            sources = answer;
            read = true;
        });
    ASSERT_TRUE(KZRunUntil([&] { return read.load(); }));
    ASSERT_TRUE(sources);
    ASSERT_FALSE(sources->empty());

    controller->setOrderedDataProviderSources(*sources, KZStepCountType());
    ASSERT_TRUE(KZRunUntil([&] { return observer->orders.size() == 1; }));
    // Waiting for the first announcement would not reveal a second one, so the queue is drained
    // before the count is checked again.
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(observer->orders.size(), 1u);
    EXPECT_TRUE(observer->onMain);
    EXPECT_EQ(observer->orders[0], *sources);
}

TEST_F(KZDataProviderOrderControllerTest, RefusedWriteIsNotAnnounced)
{
    // A store whose profile cannot exist refuses every write.
    BSTestTemporaryDirectory directory;
    // The profile path runs through a regular file, so its folder cannot be created.
    const auto blocker = directory.path() / "not-a-folder";
    {
        std::ofstream(blocker) << "x";
    }
    auto broken = std::make_shared<QSHealthStore>((blocker / "profile").string());
    auto controller = std::make_shared<KZDataProviderOrderController>(broken);
    auto observer = std::make_shared<OrderObserver>();
    controller->addObserver(observer);
    std::atomic<bool> refused{false};
    // Writing to the store directly first proves that it refuses, so the silence checked below is
    // not just a write that went through unannounced.
    broken->updateOrderedSources(
        {QSSource::defaultSource()}, KZStepCountType(), [&](bool success, const BSErrorRef&) { refused = !success; });
    ASSERT_TRUE(KZRunUntil([&] { return refused.load(); }));

    controller->setOrderedDataProviderSources({QSSource::defaultSource()}, KZStepCountType());
    std::atomic<bool> read{false};
    // Starts as an empty list, not as no value, so the check below passes only if the callback
    // really answered with no value.
    std::optional<std::vector<QSSource>> sources{std::vector<QSSource>{}};
    controller->getOrderedDataProviderSourcesForDataType(
        KZStepCountType(), [&](const auto& answer, const QSObjectTypeRef&) {
            sources = answer;
            read = true;
        });
    ASSERT_TRUE(KZRunUntil([&] { return read.load(); }));
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_FALSE(sources);
    EXPECT_TRUE(observer->orders.empty());
}

TEST_F(KZDataProviderOrderControllerTest, NoCompletionNoStoreCall)
{
    // A controller on no store at all: asking it anything would crash at once, on this thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process that reaches _Exit(0) only if the call returns without
    // using the null store. A crash ends the child with another status and fails the test.
    EXPECT_EXIT(
        {
            auto controller = std::make_shared<KZDataProviderOrderController>(nullptr);
            controller->getOrderedDataProviderSourcesForDataType(KZStepCountType(), nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
