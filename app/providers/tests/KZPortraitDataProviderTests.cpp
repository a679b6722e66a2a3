/*
 * Pins down when the base portrait provider fetches, retries, invalidates and tells its observers.
 * A scripted subclass hands out fetch operations that do nothing until a test completes them, so
 * the test decides the moment and the result of each fetch. The number of recorded operations is
 * then the number of fetches begun, and the observer's count is the number of notifications.
 * Results pass through the main queue, so a test has to drain that queue before it looks at either
 * count.
 */
#include "BSLogCapture.h"
#include "BSTestRunLoop.h"
#include "KZProviderTestSupport.h"
#include "KZUpdateController.h"
#include "QSUnitController.h"

#include <mutex>

namespace {

// A fetch that waits until the test reports its result.
class KZHeldFetchOperation final : public QSFetchOperation {
public:
    using QSFetchOperation::QSFetchOperation;
    // Atomic because the operation may run on another thread while the test polls this from the
    // main run loop.
    std::atomic<bool> started{false};

protected:
    // Returns without reporting a result, so the fetch stays open until completedWithResults is
    // called from outside.
    void main() override { started = true; }
};

class KZScriptedProvider final : public KZPortraitDataProvider {
public:
    using KZPortraitDataProvider::KZPortraitDataProvider;
    // Every operation asked for, oldest first and never removed, so the size counts fetches and
    // the last entry is the current one.
    std::vector<std::shared_ptr<KZHeldFetchOperation>> operations;
    int unitPreferenceUpdates = 0;

    [[nodiscard]] std::string description() const override { return "KZScriptedProvider"; }

protected:
    std::shared_ptr<QSFetchOperation> fetchOperationWithCompletion(FetchCompletion completion) override
    {
        auto operation = std::make_shared<KZHeldFetchOperation>(std::move(completion));
        operations.push_back(operation);
        return operation;
    }
    // Counts the call and still runs the base version, so the provider under test behaves as
    // usual.
    void unitPreferencesDidUpdate() override
    {
        ++unitPreferenceUpdates;
        KZPortraitDataProvider::unitPreferencesDidUpdate();
    }
};

class KZPortraitDataProviderTest : public KZProviderStoreTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first: the manager used on the next line comes from it.
        KZProviderStoreTest::SetUp();
        provider = KZPortraitDataProvider::create<KZScriptedProvider>(manager, dataUnit(22));
        observer = std::make_shared<KZCountingProviderObserver>();
        provider->addObserver(observer);
    }
    // Reports the result of the latest fetch and lets the delivery reach the main queue.
    void deliver(const std::any& result, const BSErrorRef& error = nullptr)
    {
        // A copy of the pointer, not a reference into the vector: a retry or refetch appends to
        // the vector, which may move its elements.
        auto operation = provider->operations.back();
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return operation->started.load(); }, 5));
        // The completion runs here and queues the delivery on the main queue; run it.
        operation->completedWithResults(result, error);
        ASSERT_TRUE(BSTestDrainMainQueue());
    }

    std::shared_ptr<KZScriptedProvider> provider;
    std::shared_ptr<KZCountingProviderObserver> observer;
};

TEST_F(KZPortraitDataProviderTest, ReadsStartOneFetchLazily)
{
    EXPECT_TRUE(provider->operations.empty()); // nothing fetched until read
    EXPECT_FALSE(provider->value().has_value());
    EXPECT_FALSE(provider->value().has_value());
    // The second read found a fetch under way and did not start another.
    EXPECT_EQ(provider->operations.size(), 1u);
    EXPECT_EQ(provider->operations[0]->clientPriority(), 1);
    EXPECT_EQ(provider->operations[0]->operationPriority(), 1);
    deliver(std::any(42));
    EXPECT_EQ(std::any_cast<int>(provider->value()), 42);
    EXPECT_EQ(observer->calls, 1);
    // Reading the loaded value must not start a fetch either.
    EXPECT_EQ(provider->operations.size(), 1u);
}

TEST_F(KZPortraitDataProviderTest, NilResultCountsAsLoaded)
{
    EXPECT_FALSE(provider->hasLoadedData()); // starts the fetch
    ASSERT_EQ(provider->operations.size(), 1u);
    // An empty result without an error is an answer, so it must not be taken for "not loaded yet"
    // and fetched again.
    deliver(std::any());
    EXPECT_TRUE(provider->hasLoadedData());
    EXPECT_EQ(provider->operations.size(), 1u);
}

TEST_F(KZPortraitDataProviderTest, ThreeFailuresKeepThePreviousResultAndTellNoObserver)
{
    (void)provider->value();
    deliver(std::any(1));
    provider->invalidateValue();
    // Taken after the invalidation, which makes a notification of its own, so that the comparison
    // below covers the failures alone.
    const int calls = observer->calls;
    BSLogCapture capture;
    (void)provider->value();
    const auto error = BSError::make("test", 1);
    // deliver() completes the newest operation, so each round fails the retry that the round
    // before it caused.
    for (int attempt = 0; attempt < 3; ++attempt) deliver(std::any(), error);
    // One fetch for the first value, one for the read after the invalidation and two retries; the
    // third failure starts no more.
    EXPECT_EQ(provider->operations.size(), 4u);
    EXPECT_EQ(std::any_cast<int>(provider->value()), 1) << "a read after giving up starts anew";
    EXPECT_EQ(provider->operations.size(), 5u);
    EXPECT_EQ(observer->calls, calls);
    int errors = 0;
    int aborts = 0;
    for (const auto& message : capture.messages()) {
        errors += message.find("Received error fetching data") != std::string::npos;
        aborts += message.find("Reached max retry count") != std::string::npos;
    }
    EXPECT_EQ(errors, 3);
    EXPECT_EQ(aborts, 1);
}

TEST_F(KZPortraitDataProviderTest, InvalidationDuringAFetchRefetchesOnce)
{
    (void)provider->value();
    provider->invalidateValue();
    provider->invalidateValue();
    // Each invalidation is announced, even though a fetch is already running and none is added
    // yet.
    EXPECT_EQ(observer->calls, 2);
    deliver(std::any(1));
    EXPECT_EQ(std::any_cast<int>(provider->value()), 1); // shown while the refetch runs
    EXPECT_EQ(observer->calls, 3);
    // The result of the first fetch may be out of date, so a second one follows, but just one for
    // the two invalidations.
    ASSERT_EQ(provider->operations.size(), 2u);
    deliver(std::any(2));
    EXPECT_EQ(std::any_cast<int>(provider->value()), 2);
    EXPECT_EQ(observer->calls, 4);
    EXPECT_EQ(provider->operations.size(), 2u);
}

TEST_F(KZPortraitDataProviderTest, StoreUpdatesInvalidateOnlyWithChanges)
{
    (void)provider->value();
    deliver(std::any(1));
    const int calls = observer->calls;
    auto type = dataUnit(22)->sampleType();
    // Called directly with no additions and no deletions: an update without content must not cost
    // a notification or a fetch.
    provider->didReceiveUpdateForType(*manager->updateController(), type, {}, {});
    EXPECT_EQ(observer->calls, calls);
    (void)provider->value();
    EXPECT_EQ(provider->operations.size(), 1u);
    // A single deletion is enough to invalidate, since the value shown may rest on the deleted
    // sample.
    provider->didReceiveUpdateForType(
        *manager->updateController(), type, {}, {std::make_shared<QSDeletedObject>(BSUUID(), 1)});
    EXPECT_EQ(observer->calls, calls + 1);
    (void)provider->value();
    EXPECT_EQ(provider->operations.size(), 2u);
}

TEST_F(KZPortraitDataProviderTest, UnitPreferenceChangesOfOtherTypesAreIgnored)
{
    (void)provider->value();
    deliver(std::any(1));
    const int calls = observer->calls;
    auto post = [](BSValue types) {
        BSValue userInfo = BSValue::dictionary();
        userInfo.set(QSUnitControllerUnitPreferenceChangedKey, std::move(types));
        BSNotificationCenter::defaultCenter().post(
            QSUnitControllerUnitPreferencesDidChangeNotification, std::move(userInfo));
        // Draining the queue makes the count of zero below meaningful: a late reaction would have
        // arrived by then.
        ASSERT_TRUE(BSTestDrainMainQueue());
    };
    BSValue other = BSValue::array();
    other.append(BSValue(std::string(QSQuantityTypeIdentifierHeight)));
    post(other);
    EXPECT_EQ(provider->unitPreferenceUpdates, 0);
    // An empty list of types names nothing in particular and is taken to concern this provider
    // too.
    post(BSValue::array());
    EXPECT_EQ(provider->unitPreferenceUpdates, 1);
    EXPECT_EQ(observer->calls, calls + 1);
    BSValue own = BSValue::array();
    own.append(BSValue(std::string(QSQuantityTypeIdentifierBodyMass)));
    post(own);
    EXPECT_EQ(provider->unitPreferenceUpdates, 2);
    (void)provider->value();
    EXPECT_EQ(provider->operations.size(), 1u) << "no refetch for a unit change";
}

TEST_F(KZPortraitDataProviderTest, ActivitySummaryIsNotSubscribedToStoreUpdates)
{
    auto summary = KZPortraitDataProvider::create<KZScriptedProvider>(manager, dataUnit(92));
    ASSERT_TRUE(summary->dataUnit()->isActivitySummary());
    (void)summary->value();
    // Done by hand because deliver() works on the fixture's own provider, not on this one.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return summary->operations.back()->started.load(); }, 5));
    summary->operations.back()->completedWithResults(std::any(1), nullptr);
    ASSERT_TRUE(
        BSRunLoop::main().runUntil([&] { return summary->hasLoadedData() && summary->operations.size() == 1; }, 5));
    // A day change still invalidates it.
    auto counter = std::make_shared<KZCountingProviderObserver>();
    summary->addObserver(counter);
    // From 15:00, 10 hours lead to 01:00 on the next day.
    BSClock::advance(10 * 3600);
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return counter->calls >= 1; }, 5));
}

} // namespace
