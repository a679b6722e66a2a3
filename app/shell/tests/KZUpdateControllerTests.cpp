/*
 * Tests how the update controller serves several observers of one sample type, retries a failing
 * query and drops it when the last observer leaves. The recording observer keeps the added and
 * removed counts of each call, which makes empty calls and duplicate reports visible. Failures are
 * injected through a testing hook; the tests then wait on the query state or the recorded calls,
 * and drain the main queue before checking that nothing more came.
 */
#include "KZUpdateController.h"

#include "KZShellTestSupport.h"
#include "QSError.h"

namespace {

struct RecordingObserver final : KZUpdateControllerObserver {
    std::vector<std::pair<size_t, size_t>> calls; // added, removed per call
    void didReceiveUpdateForType(KZUpdateController&, const QSSampleTypeRef&, const std::vector<QSSampleRef>& added,
        const std::vector<QSDeletedObjectRef>& removed) override
    {
        calls.emplace_back(added.size(), removed.size());
    }
    // Sums over the calls, so a test need not assume that saved samples arrive in a single call.
    // Empty calls add 0.
    size_t addedTotal() const
    {
        size_t total = 0;
        for (auto [a, r] : calls) total += a;
        return total;
    }
};

using KZUpdateControllerTest = KZShellStoreTest;

TEST_F(KZUpdateControllerTest, FirstReportReachesObserverAndLaterSavesFollow)
{
    auto controller = std::make_shared<KZUpdateController>(store);
    auto observer = std::make_shared<RecordingObserver>();
    controller->addObserver(observer, KZStepCountType());
    ASSERT_TRUE(KZRunUntil([&] { return observer->calls.size() == 1; }));
    // No steps have been saved yet, and the first report is delivered all the same, with nothing
    // added and nothing removed.
    EXPECT_EQ(observer->calls[0], std::make_pair(size_t(0), size_t(0)));
    EXPECT_EQ(controller->_queryStateForType(KZStepCountType()), KZUpdateControllerQueryStateActive);

    KZSaveSteps(*store, 3);
    ASSERT_TRUE(KZRunUntil([&] { return observer->addedTotal() == 3; }));
    controller->removeObserver(observer, KZStepCountType());
}

TEST_F(KZUpdateControllerTest, SecondObserverGetsOneEmptyCall)
{
    auto controller = std::make_shared<KZUpdateController>(store);
    auto first = std::make_shared<RecordingObserver>();
    auto second = std::make_shared<RecordingObserver>();
    controller->addObserver(first, KZStepCountType());
    ASSERT_TRUE(KZRunUntil([&] { return first->calls.size() == 1; }));
    controller->addObserver(second, KZStepCountType());
    EXPECT_TRUE(second->calls.empty()); // never synchronously
    ASSERT_TRUE(KZRunUntil([&] { return second->calls.size() == 1; }));
    // Gives a surplus call the chance to arrive; without the drain, the two exact counts below
    // could pass too early.
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(second->calls, (std::vector<std::pair<size_t, size_t>>{{0, 0}}));
    EXPECT_EQ(first->calls.size(), 1u);
    controller->removeObserver(first, KZStepCountType());
    controller->removeObserver(second, KZStepCountType());
}

TEST_F(KZUpdateControllerTest, RemovingLastObserverStopsTheQuery)
{
    auto controller = std::make_shared<KZUpdateController>(store);
    auto observer = std::make_shared<RecordingObserver>();
    controller->addObserver(observer, KZStepCountType());
    ASSERT_TRUE(KZRunUntil([&] { return observer->calls.size() == 1; }));
    controller->removeObserver(observer, KZStepCountType());
    // No run loop turn lies between the removal and these checks, so both the state and the query
    // have to be cleared inside removeObserver.
    EXPECT_EQ(controller->_queryStateForType(KZStepCountType()), KZUpdateControllerQueryStateNone);
    EXPECT_EQ(controller->_outstandingQueryForType(KZStepCountType()), nullptr);
    KZSaveSteps(*store, 1);
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(observer->calls.size(), 1u);
}

// One run of the retry test: how many queries are made to fail, the state in which the controller
// should settle, and the number of calls the observer has had by then.
struct RetryCase {
    int failures;
    KZUpdateControllerQueryState state;
    size_t calls;
};

class KZUpdateControllerRetryTest : public KZShellStoreTest, public ::testing::WithParamInterface<RetryCase> { };

TEST_P(KZUpdateControllerRetryTest, FourAttemptsThenFailed)
{
    const RetryCase c = GetParam();
    // Armed before the observer is added, so that the first query is already affected. With 3
    // failures the fourth attempt succeeds and brings one call; with 4 the attempts are used up
    // and the observer hears nothing.
    _QSTestingFailNextQueries("QSAnchoredObjectQuery", c.failures, qs_error(QSErrorCodeDatabaseInaccessible, "locked"));
    auto controller = std::make_shared<KZUpdateController>(store);
    auto observer = std::make_shared<RecordingObserver>();
    controller->addObserver(observer, KZStepCountType());
    // Waits for either final state rather than for c.state, so that a wrong outcome shows up in
    // the comparison below and not as a timeout.
    ASSERT_TRUE(KZRunUntil([&] {
        auto state = controller->_queryStateForType(KZStepCountType());
        return state == KZUpdateControllerQueryStateActive || state == KZUpdateControllerQueryStateFailed;
    }));
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(controller->_queryStateForType(KZStepCountType()), c.state);
    EXPECT_EQ(observer->calls.size(), c.calls);
    if (c.state == KZUpdateControllerQueryStateFailed) {
        // The failed query is gone; the next subscription starts a fresh chain.
        EXPECT_EQ(controller->_outstandingQueryForType(KZStepCountType()), nullptr);
        // The same observer is added again without having been removed, and this has to start a
        // query. The four armed failures are spent by now, so the new chain succeeds at once.
        controller->addObserver(observer, KZStepCountType());
        ASSERT_TRUE(KZRunUntil([&] { return observer->calls.size() == 1; }));
        EXPECT_EQ(controller->_queryStateForType(KZStepCountType()), KZUpdateControllerQueryStateActive);
    }
    // Every replaced query was stopped: a save is reported once, not once per attempt.
    KZSaveSteps(*store, 2);
    ASSERT_TRUE(KZRunUntil([&] { return observer->addedTotal() == 2; }));
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(observer->addedTotal(), 2u);
    controller->removeObserver(observer, KZStepCountType());
}

// The values sit around the limit: no failure, the last count that still recovers (3), and the
// first that does not (4).
INSTANTIATE_TEST_SUITE_P(RetryLimits, KZUpdateControllerRetryTest,
    ::testing::Values(RetryCase{0, KZUpdateControllerQueryStateActive, 1},
        RetryCase{3, KZUpdateControllerQueryStateActive, 1}, RetryCase{4, KZUpdateControllerQueryStateFailed, 0}));

TEST_F(KZUpdateControllerTest, UpdateErrorStartsNewChainWithoutDuplicates)
{
    auto controller = std::make_shared<KZUpdateController>(store);
    auto observer = std::make_shared<RecordingObserver>();
    controller->addObserver(observer, KZStepCountType());
    ASSERT_TRUE(KZRunUntil([&] { return observer->calls.size() == 1; }));
    // Kept for comparison. The controller is still active when the wait below begins, so waiting
    // for the active state alone would end before the failure had any effect.
    auto before = controller->_outstandingQueryForType(KZStepCountType());
    // Aimed at the update phase: the query that is already running fails on the next save, after
    // its first report went through.
    _QSTestingFailNextQueries(
        "QSAnchoredObjectQuery", 1, qs_error(QSErrorCodeDatabaseInaccessible, "locked"), QSQueryFailurePhaseUpdates);
    KZSaveSteps(*store, 1);
    ASSERT_TRUE(KZRunUntil([&] {
        auto now = controller->_outstandingQueryForType(KZStepCountType());
        return now && now != before
            && controller->_queryStateForType(KZStepCountType()) == KZUpdateControllerQueryStateActive;
    }));
    // The sample saved during the failure may or may not have been counted by now. Taking the
    // current total as the baseline leaves that open and still demands that the next save adds
    // exactly 1.
    const size_t seen = observer->addedTotal();
    KZSaveSteps(*store, 1);
    ASSERT_TRUE(KZRunUntil([&] { return observer->addedTotal() == seen + 1; }));
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(observer->addedTotal(), seen + 1);
    controller->removeObserver(observer, KZStepCountType());
}

} // namespace
