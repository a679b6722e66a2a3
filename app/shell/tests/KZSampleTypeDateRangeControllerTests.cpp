/*
 * Runs the date range controller against the fixture's store and follows two paths: ranges that
 * arrive and reach observers, and a query that keeps failing until the controller stops retrying.
 * Waiting is done by running KZRunUntil on a condition, and the main queue is drained before a
 * count that must not grow any further. The failure path is followed through captured log lines.
 */
#include "KZSampleTypeDateRangeController.h"

#include "BSLogCapture.h"
#include "KZShellTestSupport.h"
#include "QSError.h"

#include <string>

namespace {

struct RangeObserver final : KZSampleTypeDateRangeControllerObserver {
    int calls = 0;
    void didUpdateDateRanges(
        KZSampleTypeDateRangeController&, const KZSampleTypeDateRangeController::DateRanges&) override
    {
        ++calls;
    }
};

// How many captured lines begin with `prefix`.
int countLines(const BSLogCapture& capture, const std::string& prefix)
{
    int n = 0;
    // Searching back from position 0 can match only at the start, so a line adds 1 when it begins
    // with the prefix and 0 otherwise.
    for (const auto& line : capture.messages()) n += line.rfind(prefix, 0) == 0;
    return n;
}

using KZSampleTypeDateRangeControllerTest = KZShellStoreTest;

TEST_F(KZSampleTypeDateRangeControllerTest, RangesArriveAndNewObserverHearsOnce)
{
    auto controller = KZSampleTypeDateRangeController::create(store);
    EXPECT_FALSE(controller->dateRangeForSampleType(KZStepCountType()).minValue());
    auto early = std::make_shared<RangeObserver>();
    controller->addObserver(early);
    ASSERT_TRUE(KZRunUntil([&] { return controller->dateRangesBySampleType().has_value(); }));
    KZSaveSteps(*store, 2);
    ASSERT_TRUE(
        KZRunUntil([&] { return controller->dateRangeForSampleType(KZStepCountType()).minValue().has_value(); }));
    auto late = std::make_shared<RangeObserver>();
    controller->addObserver(late);
    // Still 0 because the call for a new observer is not made inside addObserver.
    EXPECT_EQ(late->calls, 0);
    ASSERT_TRUE(KZRunUntil([&] { return late->calls == 1; }));
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(late->calls, 1);
    EXPECT_GE(early->calls, 2);
}

TEST_F(KZSampleTypeDateRangeControllerTest, FourFailuresThenGiveUp)
{
    // Has to exist before the controller does, so that the first error line is captured too.
    BSLogCapture capture;
    _QSTestingFailNextQueries("_QSDateRangeQuery", 5, qs_error(QSErrorCodeInvalidArgument, "broken"));
    auto controller = KZSampleTypeDateRangeController::create(store);
    ASSERT_TRUE(KZRunUntil([&] { return countLines(capture, "[KZDRC] Max retry count hit") == 1; }));
    ASSERT_TRUE(BSTestDrainMainQueue());
    EXPECT_EQ(countLines(capture, "[KZDRC] Received error from date range query"), 4);
    EXPECT_FALSE(controller->dateRangesBySampleType());
}

} // namespace
