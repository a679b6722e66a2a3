/*
 * Tests how the activity summary renderer answers requests: when it completes without an image,
 * which row maxima it works out, and which image wins when drawings overlap. A stub data source
 * supplies the point sets, and its points can hold up a drawing thread until the test opens a
 * gate. Completions arrive through the main queue, so each test runs the main loop until the
 * expected number of results is there.
 */
#include "KZActivitySummaryChartRenderer.h"

#include "BSRunLoop.h"
#include "DQQueue.h"
#include "KZChartPointNumeric.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

namespace {

// A value point that, away from the main queue (on a drawing thread), waits for its gate.
class GatedPoint final : public KZChartPointNumeric {
public:
    GatedPoint(BSDate x, double y, std::shared_future<void> gate)
        : KZChartPointNumeric(x, y)
        , _gate(std::move(gate))
    {
    }
    [[nodiscard]] BSDate xValue() const override
    {
        // The main thread must not wait, because it is the one that opens the gates later. The
        // valid check lets points without a gate pass, as waiting on an empty shared_future is
        // undefined.
        if (!BSRunLoop::isMainThread() && _gate.valid()) _gate.wait();
        return KZChartPointNumeric::xValue();
    }

private:
    std::shared_future<void> _gate;
};

class Source final : public KZActivitySummaryChartRendererDataSource {
public:
    bool activitySummaryDataSourceIsLoadingForRenderer(const KZActivitySummaryChartRenderer&) override
    {
        return loading;
    }
    std::vector<std::shared_ptr<KZActivitySummaryChartPointSet>> activitySummaryChartPointsForRenderer(
        const KZActivitySummaryChartRenderer&) override
    {
        return sets;
    }
    int64_t activitySummaryTimeScopeForRenderer(const KZActivitySummaryChartRenderer&) override { return timeScope; }

    bool loading = false;
    int64_t timeScope = 2;
    std::vector<std::shared_ptr<KZActivitySummaryChartPointSet>> sets;
};

// Builds the six points of one day, all sharing one gate, so a single set_value releases them
// together. Without a gate the drawing never waits.
std::shared_ptr<KZActivitySummaryChartPointSet> day(
    double x, double move, double goal, std::shared_future<void> gate = {})
{
    auto point = [&](double y) { return std::make_shared<GatedPoint>(BSDate(x), y, gate); };
    auto set = std::make_shared<KZActivitySummaryChartPointSet>();
    set->setActiveEnergyBurnedChartPoint(point(move));
    set->setActiveEnergyGoalChartPoint(point(goal));
    // Exercise follows from the move value, so a move of 500 gives an exercise of 50, above its
    // goal of 30.
    set->setExerciseTimeChartPoint(point(move / 10));
    set->setExerciseTimeGoalChartPoint(point(30));
    set->setStandHoursChartPoint(point(8));
    set->setStandHoursGoalChartPoint(point(12));
    return set;
}

struct Result {
    TKImageRef image;
    bool finished = false;
};

class KZActivitySummaryChartRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = std::make_shared<Source>();
        renderer = KZActivitySummaryChartRenderer::create(DQQueue::main(), source);
        // The range 0 to 100 holds the days at 25, 50 and 75 that the tests use.
        renderer->setMinXValue(BSDate(0));
        renderer->setMaxXValue(BSDate(100));
    }
    // The completion keeps a reference to the results, so a test has to wait for its completions
    // before the vector goes out of scope.
    void request(std::vector<Result>& results, TKSize size = TKSizeMake(120, 90))
    {
        renderer->renderChartWithSize(size, 4, 2, 1, [&results](TKImageRef image, bool finished) {
            results.push_back({image, finished});
        });
    }
    std::shared_ptr<Source> source;
    KZActivitySummaryChartRendererRef renderer;
};

TEST_F(KZActivitySummaryChartRendererTest, NothingToDrawCompletesWithoutAnImage)
{
    struct Case {
        bool loading;
        bool withSets;
        TKSize size;
        bool finished;
    };
    // No sets and a zero width both count as finished, since there is nothing to draw. While the
    // source is loading the result is unfinished, even though sets are present.
    const Case cases[] = {{false, false, TKSizeMake(120, 90), true}, {true, true, TKSizeMake(120, 90), false},
        {false, true, TKSizeMake(0, 90), true}};
    for (const auto& test : cases) {
        source->loading = test.loading;
        source->sets = test.withSets ? std::vector{day(50, 300, 400)}
                                     : std::vector<std::shared_ptr<KZActivitySummaryChartPointSet>>{};
        std::vector<Result> results;
        request(results, test.size);
        EXPECT_TRUE(results.empty()); // always later
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return results.size() == 1; }, 5));
        EXPECT_FALSE(results[0].image);
        EXPECT_EQ(results[0].finished, test.finished);
        // The cases share one renderer, so this also shows that no earlier case has marked the
        // data as loaded.
        EXPECT_FALSE(renderer->dataGroupLoaded());
    }
}

TEST_F(KZActivitySummaryChartRendererTest, RowMaximaCoverValuesAndGoals)
{
    source->sets = {day(25, 300, 400), day(75, 500, 400)};
    std::vector<Result> results;
    request(results);
    // The maxima are ready as soon as the request returns, before the image exists. Move takes 500
    // from the second day's value, exercise takes 50 from 500 / 10, and stand takes 12 from the
    // goal, as the value is only 8.
    EXPECT_EQ(renderer->maxMoveValue(), 500);
    EXPECT_EQ(renderer->maxExerciseValue(), 50);
    EXPECT_EQ(renderer->maxStandValue(), 12);
    EXPECT_FALSE(renderer->minMoveValue());
    EXPECT_TRUE(renderer->dataGroupLoaded());
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return results.size() == 1; }, 5));
    ASSERT_TRUE(results[0].image);
    EXPECT_TRUE(results[0].finished);
    EXPECT_EQ(renderer->cachedImage(), results[0].image);
    // Three rows of bars: something is drawn in each third of the image.
    const auto& image = *results[0].image;
    // The image is 90 high, so each row takes 30 lines. One pixel that is not fully transparent is
    // enough, which keeps the test free of exact bar shapes.
    for (int row = 0; row < 3; ++row) {
        int drawn = 0;
        for (int y = row * 30; y < row * 30 + 30; ++y) {
            for (int x = 0; x < 120; ++x) drawn += image.pixelAt(x, y).alpha > 0 ? 1 : 0;
        }
        EXPECT_GT(drawn, 0) << "row " << row;
    }
}

TEST_F(KZActivitySummaryChartRendererTest, OlderDrawingFinishingLastDoesNotReplaceTheNewer)
{
    // Separate gates let the test choose the order in which the two drawings finish, whatever the
    // thread timing.
    std::promise<void> olderGate;
    std::promise<void> newerGate;
    std::vector<Result> results;
    source->sets = {day(50, 300, 400, olderGate.get_future().share())};
    request(results);
    // Replacing the sets gives the second request its own points and gate, while the first drawing
    // is still held by the older gate.
    source->sets = {day(50, 600, 400, newerGate.get_future().share())};
    request(results);
    // The newer drawing finishes first and is shown.
    newerGate.set_value();
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return results.size() == 1; }, 5));
    const TKImageRef newer = results[0].image;
    ASSERT_TRUE(newer);
    // Opened only after the newer image has arrived, so the older drawing is certain to finish
    // last.
    olderGate.set_value();
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return results.size() == 2; }, 5));
    EXPECT_EQ(renderer->cachedImage(), newer);
    // The older request still gets its completion, but with the newer image and not its own
    // outdated one.
    EXPECT_EQ(results[1].image, newer);
}

} // namespace
