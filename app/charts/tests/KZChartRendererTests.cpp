/*
 * Runs chart requests against a fake source and checks the images, bounds and completion results
 * that come back. A request returns at once; its reload step runs later on the client queue, here
 * the main queue, and takes the points and bounds from the source. Copies of the series are then
 * drawn, and the images are stored in the renderer and passed to the completion. Tests therefore
 * have to run the main run loop while they wait. Gated series hold drawings back so that
 * overlapping requests, clearing and the loss of the renderer can be tested in a fixed order.
 */
#include "KZChartRenderer.h"

#include "BSRunLoop.h"
#include "DQQueue.h"
#include "KZBarSeries.h"
#include "KZChartTestSupport.h"
#include "KZDailySleepSeries.h"
#include "KZLineSeries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <mutex>

namespace {

struct Result {
    TKImageRef chart, fill, secondaryFill;
    bool finishedLoading = false;
};

// Results of completions in the order they arrive.
struct Completions {
    std::vector<Result> results;

    // The callback captures this, so the object must stay in place and outlive the requests it was
    // given to.
    KZChartRenderer::Completion collector()
    {
        return [this](TKImageRef chart, TKImageRef fill, TKImageRef secondary, bool finished) {
            results.push_back({std::move(chart), std::move(fill), std::move(secondary), finished});
        };
    }
    // Runs the main run loop instead of blocking, since the reload step needs that loop to make
    // progress. The count is a total since the start of the test: after a second request, wait for
    // 2, not 1. The wait is limited, so a completion that does not come fails the test instead of
    // hanging it.
    bool waitFor(std::size_t count)
    {
        return BSRunLoop::main().runUntil([&] { return results.size() >= count; }, 10);
    }
};

// Top and bottom colour of the fill are the same red, so a filled pixel has one exact colour at
// any height. Without markers, nothing but line and fill is painted.
std::shared_ptr<KZLineSeries> whiteLineWithFill()
{
    auto line = std::make_shared<KZLineSeries>();
    line->setLineColor(TKColor::whiteColor());
    line->setPointStyle(KZChartPointMarkerStyleNone);
    line->setPointRadius(0);
    line->setFillGradient(KZGradientObject::gradientWithTopColor(TKColor::redColor(), TKColor::redColor()));
    return line;
}

struct KZChartRendererTest : ::testing::Test {
    std::shared_ptr<KZTestRendererSource> source = std::make_shared<KZTestRendererSource>();
    std::shared_ptr<KZChartRenderer> renderer = KZChartRenderer::create(DQQueue::main(), source);
    Completions completions;

    // With x from 0 to 2 and no insets, an image 100 wide puts x = 1 at column 50, which is where
    // many of the pixel checks look.
    void SetUp() override
    {
        renderer->setMinXValue(BSDate(0));
        renderer->setMaxXValue(BSDate(2));
    }
};

// A series whose every copy, in the order they are made, waits for its own gate before it
// draws, so that a test decides in which order drawings finish.
class GatedSeries final : public KZBarSeries {
public:
    // Shared by the original series and its copies. The lock guards the list, and the copy count
    // is atomic so that a test can poll it while copies are being made.
    struct Gates {
        std::mutex mutex;
        std::vector<std::shared_ptr<std::promise<void>>> gates;
        std::atomic<int> copies{0};

        // Creates gates up to the index on demand. A promise hands out its future once and throws
        // on a second request, so an index may be asked for one time; the unique copy numbers
        // ensure that.
        std::shared_future<void> gate(std::size_t index)
        {
            std::lock_guard lock(mutex);
            while (gates.size() <= index) {
                gates.push_back(std::make_shared<std::promise<void>>());
            }
            return gates[index]->get_future().share();
        }
        // Throws if the gate does not exist yet or was opened before, so open each gate once, and
        // after its copy was made.
        void open(std::size_t index)
        {
            std::lock_guard lock(mutex);
            gates.at(index)->set_value();
        }
    };

    // The original keeps index -1 and has no gate; copies get numbers from 0 upwards.
    explicit GatedSeries(std::shared_ptr<Gates> gates, int index = -1)
        : _gates(std::move(gates))
        , _index(index)
    {
        setFillColor(TKColor::whiteColor());
        setLineCapStyle(TKLineCapButt);
    }

    // Takes the next number from the shared counter, so the first copy waits at gate 0 and the
    // second at gate 1. Colour and cap style come from the constructor; other settings made on the
    // original are not carried over.
    std::shared_ptr<KZChartSeries> copyWithZone() const override
    {
        const int index = _gates->copies++;
        auto copy = std::make_shared<GatedSeries>(_gates, index);
        copy->_future = _gates->gate(static_cast<std::size_t>(index));
        return copy;
    }
    void renderFillInContext(TKGraphicsContext& context) override
    {
        // Waiting on a future without shared state is not allowed, and the original has none,
        // hence the check. The limit of 10 seconds lets a drawing go on even if its gate stays
        // closed.
        if (_future.valid()) {
            (void)_future.wait_for(std::chrono::seconds(10));
        }
        KZBarSeries::renderFillInContext(context);
    }

private:
    std::shared_ptr<Gates> _gates;
    int _index;
    std::shared_future<void> _future;
};

} // namespace

TEST_F(KZChartRendererTest, FillsLieUnderTheLinesInOneImage)
{
    source->series = {whiteLineWithFill()};
    // Equal values make lower and upper bound both 5, which puts the line at half height: row 25
    // of 50.
    source->points = {KZTestPoints({5, 5, 5})};
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    ASSERT_TRUE(completions.waitFor(1));
    const Result& result = completions.results[0];
    ASSERT_TRUE(result.chart);
    EXPECT_FALSE(result.fill);
    EXPECT_FALSE(result.secondaryFill);
    EXPECT_TRUE(result.finishedLoading);
    // The line over the red fill, the fill below it.
    EXPECT_EQ(result.chart->pixelAt(50, 25), (TKPixel{255, 255, 255, 255}));
    EXPECT_EQ(result.chart->pixelAt(50, 40), (TKPixel{255, 0, 0, 255}));
    EXPECT_TRUE(KZIsTransparent(result.chart, 50, 10));
    EXPECT_EQ(renderer->chartImage(), result.chart);
    EXPECT_EQ(renderer->dataState(), 2);
    EXPECT_EQ(renderer->minYValue(), 5);
    EXPECT_EQ(renderer->maxYValue(), 5);
}

TEST_F(KZChartRendererTest, SeparateFillsLeaveTheChartImageWithoutFill)
{
    source->series = {whiteLineWithFill()};
    source->points = {KZTestPoints({0, 10, 0})};
    source->adjustedMin = 0;
    source->adjustedMax = 10;
    // At scale 2 the image has 200 x 100 pixels, so pixel (100, 80) below is the point (50, 40),
    // straight under the peak at x = 1.
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 2, true, completions.collector());
    ASSERT_TRUE(completions.waitFor(1));
    const Result& result = completions.results[0];
    ASSERT_TRUE(result.chart && result.fill && result.secondaryFill);
    EXPECT_EQ(result.chart->scale(), 2);
    // Under the peak: the chart image is empty there, the fill image red.
    EXPECT_TRUE(KZIsTransparent(result.chart, 100, 80));
    EXPECT_EQ(result.fill->pixelAt(100, 80), (TKPixel{255, 0, 0, 255}));
    // With separate fills the secondary image is delivered even though this series paints nothing
    // into it.
    EXPECT_EQ(KZCountPaintedPixels(result.secondaryFill), 0);
    EXPECT_EQ(renderer->chartFillImage(), result.fill);
}

TEST_F(KZChartRendererTest, BoundsComeFromTheSource)
{
    source->series = {whiteLineWithFill()};
    source->points = {KZTestPoints({2, 8})};
    // The data span 2 to 8 and the source widens that to 0 to 10. The renderer reports the widened
    // bounds, but keeps the largest data value, 8, separately.
    source->adjustedMin = 0;
    source->adjustedMax = 10;
    source->precision = 1;
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    ASSERT_TRUE(completions.waitFor(1));
    EXPECT_EQ(renderer->minYValue(), 0);
    EXPECT_EQ(renderer->maxYValue(), 10);
    EXPECT_EQ(renderer->maxYValueInData(), 8);
    EXPECT_EQ(renderer->decimalPrecision(), 1);

    // Points without values: no bounds; the rest stays.
    source->points = {KZTestPoints({std::nullopt, std::nullopt})};
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    ASSERT_TRUE(completions.waitFor(2));
    EXPECT_FALSE(renderer->minYValue());
    EXPECT_FALSE(renderer->maxYValue());
    EXPECT_EQ(renderer->maxYValueInData(), 8);
    EXPECT_EQ(renderer->decimalPrecision(), 1);
    // Still 1, from the first request: without values there are no bounds to adjust, and the
    // source is not asked.
    EXPECT_EQ(source->adjustCalls, 1);
    EXPECT_EQ(renderer->dataState(), 3);

    // NaN bounds become none.
    source->points = {KZTestPoints({2, 8})};
    // In the test source a NaN here means "leave the bound alone". Without this reset, the 0 and
    // 10 set earlier would overwrite the NaN bounds that forceNaN writes.
    source->adjustedMin = source->adjustedMax = std::numeric_limits<double>::quiet_NaN();
    source->forceNaN = true;
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    ASSERT_TRUE(completions.waitFor(3));
    EXPECT_FALSE(renderer->minYValue());
    EXPECT_FALSE(renderer->maxYValue());
}

TEST_F(KZChartRendererTest, ZeroSizeDrawsNothingButCompletes)
{
    source->series = {whiteLineWithFill()};
    source->points = {KZTestPoints({1, 2})};
    source->finishedLoading = false;
    renderer->renderChartWithSize({0, 0}, TKEdgeInsetsZero, 1, true, completions.collector());
    // The completion runs even if there is no area to draw in, so a caller can count on an answer
    // to its request.
    ASSERT_TRUE(completions.waitFor(1));
    EXPECT_FALSE(completions.results[0].chart);
    EXPECT_FALSE(completions.results[0].fill);
    EXPECT_FALSE(completions.results[0].finishedLoading);
    // The state follows the data, not the drawing: it is 2, as for a drawn chart, although no
    // image was made.
    EXPECT_EQ(renderer->dataState(), 2);
}

TEST_F(KZChartRendererTest, EmptyGroupDrawsNothing)
{
    source->series = {whiteLineWithFill()};
    // The source now reports no points for its one series. The state becomes 3, as it does for
    // points without values.
    source->points = {{}};
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    ASSERT_TRUE(completions.waitFor(1));
    EXPECT_FALSE(completions.results[0].chart);
    EXPECT_EQ(renderer->dataState(), 3);
}

TEST_F(KZChartRendererTest, SourceGoneMeansNothingToDraw)
{
    source->series = {whiteLineWithFill()};
    source->points = {KZTestPoints({1, 2})};
    // This was the last owner, as the renderer does not keep its source alive. From here on its
    // questions get defaults: no inversion, no unit, no data sets and loading not finished,
    // although the source had said it was.
    source.reset();
    EXPECT_FALSE(renderer->shouldInvertAxis());
    EXPECT_FALSE(renderer->dataUnit());
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    ASSERT_TRUE(completions.waitFor(1));
    EXPECT_FALSE(completions.results[0].chart);
    EXPECT_FALSE(completions.results[0].finishedLoading);
    EXPECT_EQ(renderer->dataGroup()->numberOfDataSets(), 0u);
}

TEST_F(KZChartRendererTest, RequestReturnsBeforeAnythingIsTaken)
{
    source->series = {whiteLineWithFill()};
    source->points = {KZTestPoints({1, 2})};
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    // Nothing was reloaded yet: the reload step runs later on the client queue.
    EXPECT_EQ(renderer->dataGroup()->numberOfDataSets(), 0u);
    EXPECT_TRUE(completions.results.empty());
    // The reload step gets its turn once the main run loop runs, which happens inside this wait.
    ASSERT_TRUE(completions.waitFor(1));
    EXPECT_EQ(renderer->dataGroup()->numberOfDataSets(), 1u);
}

TEST_F(KZChartRendererTest, InsetsAddUp)
{
    auto bars = std::make_shared<KZBarSeries>();
    bars->setFillColor(TKColor::whiteColor());
    // A butt cap ends exactly at the bar's end. A cap that extends past it would paint above row
    // 10 and spoil the check of row 9.
    bars->setLineCapStyle(TKLineCapButt);
    bars->setBarWidth(2);
    source->series = {bars};
    source->points = {{KZTestPoint(0, 10)}};
    source->adjustedMin = 0;
    source->adjustedMax = 10;
    // These insets are added to those of the request: top 5 + 5 = 10, left 10 + 20 = 30.
    renderer->setChartInsets(TKEdgeInsetsMake(5, 10, 0, 0));
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsMake(5, 20, 0, 0), 1, false, completions.collector());
    ASSERT_TRUE(completions.waitFor(1));
    const TKImageRef& image = completions.results[0].chart;
    // The bar at the left edge of the data area (x 30) reaching up to its top (y 10).
    EXPECT_FALSE(KZIsTransparent(image, 30, 11));
    EXPECT_TRUE(KZIsTransparent(image, 30, 9));
    EXPECT_TRUE(KZIsTransparent(image, 25, 30));
}

TEST_F(KZChartRendererTest, MissingSeriesShortensTheList)
{
    auto bars = std::make_shared<KZBarSeries>();
    bars->setFillColor(TKColor::whiteColor());
    source->series = {nullptr, bars};
    // The two sets differ in x alone, so the column where the bar appears shows which set was
    // used: x = 0 is column 0, x = 2 is column 100.
    source->points = {{KZTestPoint(0, 10)}, {KZTestPoint(2, 10)}};
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    ASSERT_TRUE(completions.waitFor(1));
    // The bar series is drawn with data set 0, its position in the list: at x 0, not at x 100.
    EXPECT_FALSE(KZIsTransparent(completions.results[0].chart, 1, 40));
    EXPECT_TRUE(KZIsTransparent(completions.results[0].chart, 98, 40));
}

TEST_F(KZChartRendererTest, InvertedAxisFollowsTheFirstSeries)
{
    source->series = {std::make_shared<KZDailySleepSeries>(), std::make_shared<KZBarSeries>()};
    // No request is needed, because the series list is read from the source at the time of the
    // call. Changing the list below changes the answer at once.
    EXPECT_TRUE(renderer->shouldInvertAxis());
    source->series = {std::make_shared<KZBarSeries>(), std::make_shared<KZDailySleepSeries>()};
    EXPECT_FALSE(renderer->shouldInvertAxis());
    source->series.clear();
    EXPECT_FALSE(renderer->shouldInvertAxis());
}

TEST_F(KZChartRendererTest, OlderDrawingFinishingLastDoesNotReplaceTheNewer)
{
    auto gates = std::make_shared<GatedSeries::Gates>();
    source->series = {std::make_shared<GatedSeries>(gates)};
    source->points = {{KZTestPoint(1, 2)}};
    source->adjustedMin = 0;
    source->adjustedMax = 10;

    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    // The first request must have read its point before the source is changed. A copy having been
    // made shows that it got that far.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return gates->copies >= 1; }, 10));
    // With bounds 0 to 10 over 50 rows, a bar of 9 reaches up to about row 5 and one of 2 to about
    // row 40, so row 10 is painted by the newer drawing alone.
    source->points = {{KZTestPoint(1, 9)}};
    source->finishedLoading = false;
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return gates->copies >= 2; }, 10));

    // The newer drawing finishes first and is shown.
    gates->open(1);
    ASSERT_TRUE(completions.waitFor(1));
    const TKImageRef newer = completions.results[0].chart;
    ASSERT_TRUE(newer);
    EXPECT_FALSE(KZIsTransparent(newer, 50, 10)); // the tall bar
    EXPECT_FALSE(completions.results[0].finishedLoading);

    // The older one finishes later: both completions ran, the newer images stay.
    gates->open(0);
    ASSERT_TRUE(completions.waitFor(2));
    // An outdated drawing is dropped: its completion gets the images stored at that moment, not
    // its own. The loading flag is the newer request's too, false, although the source said true
    // when the older one was made.
    EXPECT_EQ(completions.results[1].chart, newer);
    EXPECT_FALSE(completions.results[1].finishedLoading);
    EXPECT_EQ(renderer->chartImage(), newer);
    EXPECT_FALSE(renderer->finishedLoadingData());
}

TEST_F(KZChartRendererTest, DrawingsInOrderEachReplaceTheImages)
{
    source->series = {whiteLineWithFill()};
    source->points = {KZTestPoints({1, 2})};
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    // Requested before the run loop runs, so both may be under way together. A drawing overtaken
    // by a newer one is answered with the stored images, so the last result matches the stored
    // chart in either order.
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    ASSERT_TRUE(completions.waitFor(2));
    EXPECT_TRUE(completions.results[0].chart);
    EXPECT_TRUE(completions.results[1].chart);
    // Whichever finished last, what is stored is the newest request's drawing.
    EXPECT_EQ(renderer->chartImage(), completions.results[1].chart);
}

TEST_F(KZChartRendererTest, ClearingDropsDrawingsRequestedBefore)
{
    auto gates = std::make_shared<GatedSeries::Gates>();
    source->series = {std::make_shared<GatedSeries>(gates)};
    source->points = {{KZTestPoint(1, 2)}};

    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return gates->copies >= 1; }, 10));
    // The time scope changes: the old drawing must not come back.
    renderer->_clearCachedImages();
    EXPECT_FALSE(renderer->chartImage());
    // The held drawing now finishes, but it was requested before the clearing. Its completion
    // still runs, with no chart, and nothing is stored.
    gates->open(0);
    ASSERT_TRUE(completions.waitFor(1));
    EXPECT_FALSE(completions.results[0].chart);
    EXPECT_FALSE(renderer->chartImage());
    EXPECT_FALSE(renderer->finishedLoadingData());

    // Clearing affects earlier requests alone. This one makes the second copy, which waits at gate
    // 1, and its drawing is stored as usual.
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return gates->copies >= 2; }, 10));
    gates->open(1);
    ASSERT_TRUE(completions.waitFor(2));
    EXPECT_TRUE(completions.results[1].chart);
    EXPECT_EQ(renderer->chartImage(), completions.results[1].chart);
}

TEST_F(KZChartRendererTest, CompletionRunsWhenTheRendererIsGone)
{
    auto gates = std::make_shared<GatedSeries::Gates>();
    source->series = {std::make_shared<GatedSeries>(gates)};
    source->points = {{KZTestPoint(1, 2)}};
    renderer->renderChartWithSize({100, 50}, TKEdgeInsetsZero, 1, false, completions.collector());
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return gates->copies >= 1; }, 10));
    // Gives up the test's reference while the drawing is held at its gate. The completion must
    // still run, and it receives the finished chart.
    renderer.reset();
    gates->open(0);
    ASSERT_TRUE(completions.waitFor(1));
    EXPECT_TRUE(completions.results[0].chart);
}
