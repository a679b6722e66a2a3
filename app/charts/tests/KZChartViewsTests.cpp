/*
 * Lays out or reloads chart views and then reads back their frames, subviews, alphas and images.
 * The axis tests run the layout directly, with a descriptor of fixed texts and a controlled clock,
 * so that a fade can be read at an exact moment. The chart tests feed a renderer from a test
 * source and pump the main run loop until a condition on the views holds, because a drawing
 * arrives later than the call that asks for it. There the order counts: fill the source, install
 * the renderer, reload, then wait.
 */
#include "KZChartViews.h"

#include "BSClock.h"
#include "BSRunLoop.h"
#include "DQQueue.h"
#include "KZActivitySummaryChartRenderer.h"
#include "KZCachedAxisDescriptor.h"
#include "KZChartBackgroundView.h"
#include "KZChartRenderer.h"
#include "KZChartTestSupport.h"
#include "KZLineSeries.h"
#include "TKAttributedString.h"
#include "TKImageView.h"
#include "TKLabel.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Labels with fixed texts spread evenly over the bounds (or at fixed positions).
class KZFixedAxisDescriptor final : public KZCachedAxisDescriptor {
public:
    // Read only when labels are generated, so a change shows up after invalidateCache().
    std::vector<std::string> texts;
    // Fractions of the range from the minimum to the maximum; below 0 or above 1 they give dates
    // outside it. When not empty it needs at least as many entries as texts, since it is indexed
    // without a check.
    std::vector<double> fractions; // where each label stands; evenly spread when empty

protected:
    // The minimum and maximum are dereferenced without a check, so both must be set when this
    // runs.
    std::optional<KZAxisLabelArray> generateAxisLabels() override
    {
        KZAxisLabelArray labels;
        const double min = minValue()->timeIntervalSinceReferenceDate();
        const double span = maxValue()->timeIntervalSinceReferenceDate() - min;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Without fractions a label stands in the middle of its equal share of the range: four
            // texts give 0.125, 0.375, 0.625 and 0.875, which over 0 to 700 are the dates 87.5,
            // 262.5, 437.5 and 612.5.
            const double fraction = fractions.empty() ? (i + 0.5) / static_cast<double>(texts.size()) : fractions[i];
            labels.push_back(
                labelWithText(texts[i], BSDate::dateWithTimeIntervalSinceReferenceDate(min + span * fraction), false));
        }
        return labels;
    }
};

// Fixture with an axis chart 300 points wide over the dates 0 to 700, so a label at fraction f is
// expected at x = 300 * f.
class KZChartWithXAxisTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock now stands still until a test advances it, which lets a fade be read at its
        // very start.
        BSClock::setControlled(800000000);
        chart->setFrame(TKRectMake(0, 0, 300, 100));
        descriptor->setMinValue(BSDate::dateWithTimeIntervalSinceReferenceDate(0));
        descriptor->setMaxValue(BSDate::dateWithTimeIntervalSinceReferenceDate(700));
        chart->setXAxisDescriptor(descriptor);
    }
    // The controlled clock would outlive the fixture. TearDown() also runs after a failed ASSERT,
    // so later tests get the system clock back in that case too.
    void TearDown() override { BSClock::useSystemClock(); }
    // Puts new texts through a complete layout. The descriptor has to drop its cached labels, and
    // the chart has to be told that its axis is out of date, because the bounds stay the same from
    // call to call and would not cause a new layout by themselves.
    void showLabels(std::vector<std::string> texts)
    {
        descriptor->texts = std::move(texts);
        descriptor->invalidateCache();
        chart->setNeedsLayoutAxis();
        chart->layoutXAxisLabels();
    }
    std::shared_ptr<KZChartWithXAxis> chart = std::make_shared<KZChartWithXAxis>();
    std::shared_ptr<KZFixedAxisDescriptor> descriptor = std::make_shared<KZFixedAxisDescriptor>();
};

TEST_F(KZChartWithXAxisTest, FirstLayoutIsNotAnimatedLaterOnesAre)
{
    showLabels({"a", "b", "c"});
    ASSERT_EQ(chart->xAxisLabelViews().size(), 3u);
    // The clock has not moved, so a running fade would still read 0 here; 1 means that none was
    // started.
    for (const auto& view : chart->xAxisLabelViews()) {
        EXPECT_EQ(view->_presentationAlpha(), 1);
    }
    showLabels({"a", "b", "c", "d"});
    const auto& added = chart->xAxisLabelViews().back();
    // The model value jumps to its end at once, while the presentation value follows the clock.
    EXPECT_EQ(added->alpha(), 1);
    EXPECT_EQ(added->_presentationAlpha(), 0) << "fades in over a quarter second";
    BSClock::advance(0.3);
    EXPECT_EQ(added->_presentationAlpha(), 1);
}

TEST_F(KZChartWithXAxisTest, LabelViewsComeAndGoAtAlternateEnds)
{
    showLabels({"1", "2", "3", "4", "5", "6", "7"});
    // A copy, so the first views can still be compared after later layouts have changed the
    // chart's own list.
    const auto seven = chart->xAxisLabelViews();
    // Going from seven to three takes off the indices 6, 0, 5 and 1, which leaves 2, 3 and 4.
    showLabels({"1", "2", "3"});
    // Taken off from the end, the front, the end, the front: the middle three stay.
    const std::vector<std::shared_ptr<TKLabel>> middle(seven.begin() + 2, seven.begin() + 5);
    // Shared pointers compare by identity: the same views must have stayed, not merely as many.
    EXPECT_EQ(chart->xAxisLabelViews(), middle);
    showLabels({"1", "2", "3", "4", "5", "6", "7"});
    // Added at the end, the front, the end, the front: the three sit in the middle again.
    const auto& again = chart->xAxisLabelViews();
    ASSERT_EQ(again.size(), 7u);
    EXPECT_EQ(std::vector<std::shared_ptr<TKLabel>>(again.begin() + 2, again.begin() + 5), middle);
    // Views taken off remain subviews while they fade out. The clock has to pass the end of the
    // fade and the run loop has to get a turn before the count falls to seven.
    BSClock::advance(1);
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return chart->subviews().size() == 7; }, 5))
        << "the views faded out are removed";
}

TEST_F(KZChartWithXAxisTest, WideLabelsShrinkEveryFontAlike)
{
    const std::string text = "Wednesday";
    // Measured instead of written down, so the cases do not depend on the metrics of the system
    // font.
    const double width = TKStringSizeWithAttributes(text, TKTextAttributes(TKFont::systemFontOfSize(10))).width;
    struct Case {
        const char* name;
        double columnWidth;
        double ratio;
    };
    // A text more than ten points wide loses over a point at nine tenths of its size, so 0.9 is
    // enough for the second case.
    const Case cases[] = {
        {"fits", width + 1, 1.0},
        {"one point too wide", width - 1, 0.9},
        // The smallest ratio tried still does not fit: the labels stay at it instead of vanishing.
        {"never fits", 1, 0.1},
    };
    for (const auto& c : cases) {
        // Two labels share the width, so each column gets half of it.
        chart->setFrame(TKRectMake(0, 0, 2 * c.columnWidth, 100));
        // Only the first text is wide; the second shows that a short label shrinks along with it.
        showLabels({text, "1"});
        const auto labels = *descriptor->axisLabels();
        const auto context = chart->_xAxisLabelLayoutContextWithLabelObjects(labels, 80);
        EXPECT_NEAR(context.fontRatio, c.ratio, 1e-6) << c.name;
        for (const auto& view : chart->xAxisLabelViews()) {
            EXPECT_NEAR(view->font()->pointSize(), 10 * c.ratio, 1e-5) << c.name;
        }
    }
}

TEST_F(KZChartWithXAxisTest, LabelsOutsideTheRangeAreNotClamped)
{
    // Over 0 to 700 these are the dates -350, 350 and 1050; on 300 points they belong at -150, 150
    // and 450.
    descriptor->fractions = {-0.5, 0.5, 1.5};
    showLabels({"before", "middle", "after"});
    const auto& views = chart->xAxisLabelViews();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_NEAR(TKRectGetMidX(views[0]->frame()), -150, 0.5);
    EXPECT_NEAR(TKRectGetMidX(views[1]->frame()), 150, 0.5);
    EXPECT_NEAR(TKRectGetMidX(views[2]->frame()), 450, 0.5);
    // The strip takes the bottom 33 points, so its centre lies at 100 - 16.5 = 83.5.
    EXPECT_NEAR(TKRectGetMidY(views[1]->frame()), 100 - 33.0 / 2, 0.5) << "centred in the label strip";
}

TEST_F(KZChartWithXAxisTest, NoLabelsEmptiesTheStripAndTriesAgain)
{
    showLabels({"a", "b"});
    descriptor->setMaxValue(std::nullopt);
    // Needed because the layout of the two labels is already recorded for these bounds; the retry
    // below does without it.
    chart->setNeedsLayoutAxis();
    chart->layoutXAxisLabels();
    EXPECT_TRUE(chart->xAxisLabelViews().empty());
    // The clock stands still, so views that were fading out would still be counted here: the strip
    // is emptied without a fade.
    EXPECT_TRUE(chart->subviews().empty());
    descriptor->setMaxValue(BSDate::dateWithTimeIntervalSinceReferenceDate(700));
    chart->layoutXAxisLabels(); // the same bounds: nothing was recorded, so it lays out again
    EXPECT_EQ(chart->xAxisLabelViews().size(), 2u);
}

TEST_F(KZChartWithXAxisTest, NewDescriptorTakesOverTheBounds)
{
    auto next = std::make_shared<KZFixedAxisDescriptor>();
    // next was given no bounds here, so matching values have to come from the descriptor it
    // replaces.
    chart->setXAxisDescriptor(next);
    EXPECT_EQ(next->minValue(), descriptor->minValue());
    EXPECT_EQ(next->maxValue(), descriptor->maxValue());
}

// Fixture with a 320 by 150 chart over a dotted background. The chart has no renderer until a test
// calls useRenderer().
class KZChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        chart->setChartBackgroundView(background);
        chart->setFrame(TKRectMake(0, 0, 320, 150));
    }
    // Builds a new renderer over the shared source and installs it in place of the previous one.
    // Data is only added: after a call with withData the source keeps its series and points.
    void useRenderer(bool withData, bool finished)
    {
        source->finishedLoading = finished;
        if (withData) {
            source->series = {std::make_shared<KZLineSeries>()};
            source->points = {KZTestPoints({3, 5, 4, 8, 6})};
        }
        renderer = KZChartRenderer::create(DQQueue::main(), source);
        renderer->setMinXValue(BSDate::dateWithTimeIntervalSinceReferenceDate(0));
        // Five values, one per second from 0, fill the range 0 to 4 exactly.
        renderer->setMaxXValue(BSDate::dateWithTimeIntervalSinceReferenceDate(4));
        chart->setChartRenderer(renderer);
    }
    std::shared_ptr<KZChart> chart = KZChart::create();
    std::shared_ptr<KZDottedAverageBackgroundView> background = KZDottedAverageBackgroundView::create();
    std::shared_ptr<KZTestRendererSource> source = std::make_shared<KZTestRendererSource>();
    std::shared_ptr<KZChartRenderer> renderer;
};

TEST_F(KZChartTest, Geometry)
{
    chart->layoutIfNeeded();
    // Taking the divider's own height as the pixel size keeps the expected frames independent of
    // the screen scale.
    const double onePixel = chart->topDividerView()->frame().size.height;
    EXPECT_EQ(chart->topDividerView()->frame(), TKRectMake(10, 0, 300, onePixel));
    // Counted from the bottom: 33 points of label strip, then the divider. The inset of 10 on both
    // sides leaves 320 - 20 = 300.
    EXPECT_EQ(chart->bottomDividerView()->frame(), TKRectMake(10, 150 - onePixel - 33, 300, onePixel));
    EXPECT_EQ(background->frame(), TKRectMake(10, 0, 300, 150 - onePixel - 33));
    // The canvas reaches 3 points beyond the 117 above the strip, at the top and at the bottom: it
    // starts at -3, is 123 high and ends at 120.
    EXPECT_EQ(chart->chartCanvas()->frame(), TKRectMake(0, -3, 320, 150 - 33 + 6));
    EXPECT_EQ(chart->subviews().front(), background) << "the background lies behind everything";
}

// Counts what the chart sends it after each drawing.
class KZCountingBackground final : public KZChartBackgroundView {
public:
    // Not reset between reloads; a test compares it with the value it read before.
    int updates = 0;
    void setMinValue(std::optional<double> minValue, std::optional<double> maxValue, std::optional<double> averageValue,
        std::optional<double> maxDataValue, int64_t decimalPrecision, std::shared_ptr<const QSDataUnit> dataUnit,
        std::shared_ptr<const QSUnitController> unitController) override
    {
        // The call is passed on as well, so the background keeps working like a plain one while it
        // is counted.
        ++updates;
        KZChartBackgroundView::setMinValue(minValue, maxValue, averageValue, maxDataValue, decimalPrecision,
            std::move(dataUnit), std::move(unitController));
    }
};

TEST_F(KZChartTest, NoDataLabelOnlyOnceLoadingHasFinishedWithNothing)
{
    auto counting = std::make_shared<KZCountingBackground>();
    chart->setChartBackgroundView(counting);
    struct Case {
        bool withData, finished, noDataLabel;
    };
    // The case with data has to come last, because useRenderer() does not take data away again.
    for (const auto& c : {Case{false, false, false}, Case{false, true, true}, Case{true, true, false}}) {
        useRenderer(c.withData, c.finished);
        const int before = counting->updates;
        chart->reloadData(false); // the images shown now, then those of the drawing
        // Waiting for the second update makes sure that the label is read after the drawing has
        // reported, not after the first, immediate update.
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return counting->updates >= before + 2; }, 10));
        EXPECT_EQ(counting->showNoDataLabel(), c.noDataLabel) << c.withData << c.finished;
    }
}

TEST_F(KZChartTest, AnimatedReloadWithoutCrossFadeSwapsImagesAtOnce)
{
    // With the clock standing still a cross-fade could not finish, so its extra views would still
    // be there to be counted.
    BSClock::setControlled(800000000);
    useRenderer(true, true);
    chart->reloadData(true);
    // The first image has to be in place before the second reload, or there would be nothing to
    // fade from.
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return chart->chartCanvas()->image() != nullptr; }, 10));
    const auto first = chart->chartCanvas()->image();
    const auto subviews = chart->subviews().size();
    chart->reloadData(true);
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return chart->chartCanvas()->image() != first; }, 10));
    EXPECT_EQ(chart->subviews().size(), subviews) << "no cross-fade views";
    EXPECT_EQ(chart->chartCanvas()->_presentationAlpha(), 1);
    EXPECT_EQ(background->maxValue(), renderer->maxYValue());

    // Style 1 cross-fades; the default style used so far swaps the images.
    chart->setAnimationStyle(1);
    chart->reloadData(true);
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return chart->subviews().size() > subviews; }, 10))
        << "new image views fade in over the old ones";
    BSClock::useSystemClock();
}

TEST_F(KZChartTest, DrawingOfAReplacedRendererChangesNothing)
{
    useRenderer(true, true);
    const auto first = renderer;
    chart->reloadData(false);
    // The drawing asked for by the reload may still be under way. It belongs to a renderer the
    // chart no longer has, so its images must be dropped when they arrive.
    chart->setChartRenderer(nullptr);
    bool drawn = false;
    // A second, tiny drawing marks the point at which the first one must be done. This relies on
    // the renderer finishing its drawings in the order they were asked for; the hop to the main
    // queue puts the flag behind work already posted there.
    first->renderChartWithSize(TKSizeMake(1, 1), TKEdgeInsetsZero, 1, true,
        [&](TKImageRef, TKImageRef, TKImageRef, bool) { DQQueue::main()->async([&] { drawn = true; }); });
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return drawn; }, 10));
    EXPECT_EQ(chart->chartCanvas()->image(), nullptr);
}

// Data source and delegate in one. It has no points in either state, so only the loading flag
// tells waiting for data from having none.
class KZEmptyActivitySource final : public KZActivitySummaryChartRendererDataSource,
                                    public KZActivitySummaryChartDelegate {
public:
    bool loading = false;
    // The reported visibilities in order of arrival.
    std::vector<bool> told;

    bool activitySummaryDataSourceIsLoadingForRenderer(const KZActivitySummaryChartRenderer&) override
    {
        return loading;
    }
    std::vector<std::shared_ptr<KZActivitySummaryChartPointSet>> activitySummaryChartPointsForRenderer(
        const KZActivitySummaryChartRenderer&) override
    {
        return {};
    }
    int64_t activitySummaryTimeScopeForRenderer(const KZActivitySummaryChartRenderer&) override { return 2; }
    void activitySummaryChartDidToggleNoDataVisibility(KZActivitySummaryChart&, bool visible) override
    {
        told.push_back(visible);
    }
};

TEST(KZActivitySummaryChartTest, EmptyChartHidesTheRowDividersAndTellsTheDelegate)
{
    auto source = std::make_shared<KZEmptyActivitySource>();
    auto renderer = KZActivitySummaryChartRenderer::create(DQQueue::main(), source);
    auto chart = KZActivitySummaryChart::create();
    // The delegate has to be set before the layout below starts the first drawing, whose outcome
    // it is told.
    chart->setDelegate(source);
    chart->setChartRenderer(renderer);
    chart->setFrame(TKRectMake(0, 0, 320, 150));
    chart->layoutIfNeeded(); // the canvas size changed: draws without animation
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return !source->told.empty(); }, 10));
    EXPECT_EQ(source->told.back(), true);
    EXPECT_TRUE(chart->exerciseDividerView()->isHidden());
    EXPECT_TRUE(chart->standDividerView()->isHidden());
    EXPECT_EQ(chart->chartCanvas()->frame(), TKRectMake(0, 0, 320, 150 - 33));
    // The divider stands a third of the way down the canvas: 117 / 3 = 39.
    EXPECT_NEAR(chart->exerciseDividerView()->frame().origin.y, 39, 0.5);

    // There are still no points, but while loading that does not count as no data: the chart
    // reports false and the dividers come back.
    source->loading = true;
    // Cleared so that the wait ends on a report from this reload and not on the earlier one.
    source->told.clear();
    chart->reloadData(false);
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return !source->told.empty(); }, 10));
    EXPECT_EQ(source->told.back(), false);
    EXPECT_FALSE(chart->exerciseDividerView()->isHidden());
}

} // namespace
