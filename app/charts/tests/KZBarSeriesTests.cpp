/*
 * Checks where bars and sleep intervals land in an image, as coordinates and as painted pixels.
 * Coordinate tests call prepare, which fits a series to a size, insets and value bounds, and then
 * segmentsOf, which collects the vertical segments that result; the order matters because the
 * segments depend on the preparation. Paint tests render the fill layer and read pixels from it.
 * Except in the time scope test, images are 100 by 100 with x running from 0 to 2, so a point at x
 * 1 sits at 50, and y counts downwards from the top.
 */
#include "KZBarSeries.h"

#include "KZChartTestSupport.h"
#include "KZDailySleepSeries.h"
#include "KZDailySleepSeriesChartPoint.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Segments = std::vector<std::pair<TKPoint, TKPoint>>;

// Keeps the pairs in the order the series hands them out. For bars the first point of a pair is
// the base and the second the top; for sleep they are the start and the end.
Segments segmentsOf(const KZVerticalSegmentSeries& series)
{
    Segments segments;
    series._enumerateChartPointsWithHandler([&](TKPoint a, TKPoint b) { segments.emplace_back(a, b); });
    return segments;
}

// The group exists only during this call, while segmentsOf enumerates later, so the series has to
// hold on to whatever it needs from the data set.
void prepare(KZChartSeries& series, const KZChartPointArray& points, TKSize size, TKEdgeInsets insets,
    std::optional<double> minY, std::optional<double> maxY, double maxX = 2)
{
    KZTestGroup test({points});
    series.prepareForRenderingWithSize(
        size, BSDate(0), BSDate(maxX), minY, maxY, insets, test.group->dataSetAtIndex(0));
}

// A fill style of one opaque colour.
class SolidFillStyle final : public KZChartFillStyle {
public:
    TKImageRef fillImageWithHeight(double height) const override
    {
        // The image is wider than the 100-point charts it fills, and its height follows whatever
        // the series asks for.
        return TKGraphicsImageWithSize(TKSizeMake(200, height), false, 1, [&](TKGraphicsContext& context) {
            context.setFillColor(TKColor::redColor());
            context.fillRect(TKRectMake(0, 0, 200, height));
        });
    }
};

std::shared_ptr<KZDailySleepSeriesChartPoint> sleepDay(double endOfDaySeconds, std::vector<double> offsets)
{
    auto point = std::make_shared<KZDailySleepSeriesChartPoint>();
    point->setXValue(BSDate(endOfDaySeconds));
    point->setTimeIntervalOffsets(std::move(offsets));
    return point;
}

} // namespace

TEST(KZBarSeries, Defaults)
{
    KZBarSeries bars;
    EXPECT_EQ(bars.lineCapStyle(), TKLineCapRound);
    EXPECT_EQ(bars.barWidth(), 10);
    EXPECT_EQ(bars.bottomPadding(), 0);
    EXPECT_DOUBLE_EQ(bars.fillColor()->alpha(), 0.5);
    EXPECT_FALSE(bars.fillStyle());
}

TEST(KZBarSeries, BarsRunFromTheBaselineToTheValue)
{
    struct Case {
        const char* name;
        double value;
        double bottomInset, bottomPadding, baselineAdjustment;
        double baseY, topY;
    };
    // Image 100 high, top inset 10, y bounds 0 to 10.
    const Case cases[] = {
        {"upper bound", 10, 20, 8, 0, 92, 10},
        {"lower bound", 0, 20, 8, 0, 92, 80},
        {"below the base: lifted to it", 0, 5, 8, 0, 92, 92},
        {"baseline adjustment moves top and base", 10, 20, 8, 6, 86, 4},
        {"no padding", 5, 0, 0, 0, 100, 55},
    };
    // The base is 100 less padding and adjustment: 100 - 8 = 92, or 86 with an adjustment of 6.
    // The top is the value scaled between the insets, less the adjustment, so 5 with insets 10 and
    // 0 gives 10 + 90 / 2 = 55. With a bottom inset of 5 the value 0 would fall at 95, under the
    // base, and is raised to 92 so that the bar doesn't hang downwards.
    for (const Case& c : cases) {
        KZBarSeries bars;
        bars.setBottomPadding(c.bottomPadding);
        bars.setBaselineAdjustment(c.baselineAdjustment);
        prepare(bars, {KZTestPoint(1, c.value)}, {100, 100}, TKEdgeInsetsMake(10, 0, c.bottomInset, 0), 0, 10);
        Segments segments = segmentsOf(bars);
        // Must end the test on a wrong count, since the next lines index the first segment.
        ASSERT_EQ(segments.size(), 1u) << c.name;
        EXPECT_EQ(segments[0].first, (TKPoint{50, c.baseY})) << c.name;
        EXPECT_EQ(segments[0].second, (TKPoint{50, c.topY})) << c.name;
    }
}

TEST(KZBarSeries, PointWithoutValueIsABarAtZero)
{
    KZBarSeries bars;
    // With bounds of -10 and 10, zero lies halfway at y 50 while the lower bound lies at 100, so
    // the expected 50 shows that a missing value counts as 0 and not as the minimum.
    prepare(bars, {KZTestPoint(1, std::nullopt)}, {100, 100}, TKEdgeInsetsZero, -10, 10);
    Segments segments = segmentsOf(bars);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].second.y, 50);
}

TEST(KZBarSeries, ZeroLengthBarWithRoundCapsIsADot)
{
    KZBarSeries bars;
    bars.setFillColor(TKColor::whiteColor());
    bars.setBarWidth(6);
    bars.setBottomPadding(8);
    // The value 0 falls at y 95 and is lifted to the base at 92, which leaves a segment of no
    // length. Two round caps of radius 3 turn it into a dot from about 89 to 95 and from x 47 to
    // 53, so y 96 and x 54 are just outside.
    auto image = KZRenderSeriesLayer(
        bars, KZTestLayerFill, {100, 100}, 0, 10, 0, 2, {KZTestPoint(1, 0)}, TKEdgeInsetsMake(10, 0, 5, 0));
    EXPECT_FALSE(KZIsTransparent(image, 50, 92));
    EXPECT_FALSE(KZIsTransparent(image, 48, 91));
    EXPECT_TRUE(KZIsTransparent(image, 50, 96));
    EXPECT_TRUE(KZIsTransparent(image, 54, 92));
    // Butt caps add nothing beyond the ends of a segment, so the same zero-length bar now paints
    // no pixel.
    bars.setLineCapStyle(TKLineCapButt);
    EXPECT_EQ(KZCountPaintedPixels(KZRenderSeriesLayer(
                  bars, KZTestLayerFill, {100, 100}, 0, 10, 0, 2, {KZTestPoint(1, 0)}, TKEdgeInsetsMake(10, 0, 5, 0))),
        0);
}

TEST(KZBarSeries, BarWidthsAtEachTimeScope)
{
    struct Scope {
        const char* name;
        double intervalSeconds;
        int intervals;
    };
    // A dashboard chart of each time scope: one bar per interval, x at the interval's middle.
    const Scope scopes[] = {
        {"year", 30.4 * 86400, 12},
        {"month", 86400, 31},
        {"week", 86400, 7},
        {"day", 3600, 24},
        {"hour", 300, 12},
    };
    const double scale = 2;
    // The insets leave 343 - 16 = 327 points for the bars. The month is the tightest case: 327 /
    // 31 is about 10.5 points a day, so bars 5 wide still have clear pixels between them and can
    // be told apart.
    for (const Scope& scope : scopes) {
        KZBarSeries bars;
        bars.setBarWidth(5);
        bars.setLineCapStyle(TKLineCapButt);
        bars.setFillColor(TKColor::whiteColor());
        KZChartPointArray points;
        // The value equals the upper bound, so each bar spans nearly the full height and the row
        // sampled below crosses all of them.
        for (int i = 0; i < scope.intervals; ++i) {
            points.push_back(KZTestPoint((i + 0.5) * scope.intervalSeconds, 10));
        }
        KZTestGroup test({points});
        bars.prepareForRenderingWithSize({343, 120}, BSDate(0), BSDate(scope.intervals * scope.intervalSeconds), 0, 10,
            TKEdgeInsetsMake(4, 8, 0, 8), test.group->dataSetAtIndex(0));
        TKImageRef image = TKGraphicsImageWithSize(
            {343, 120}, false, scale, [&](TKGraphicsContext& context) { bars.renderFillInContext(context); });
        KZKeepImageForViewing(image, std::string("bars-") + scope.name);
        // Along one row: as many runs of paint as bars, each 5 points wide.
        const int row = static_cast<int>(60 * scale);
        std::vector<int> runs;
        int run = 0;
        for (int x = 0; x < image->pixelWidth(); ++x) {
            // Half coverage is the limit. If a bar's edge falls between pixels, it covers say 70
            // percent of one pixel and 30 percent of another, and only the first is counted, so
            // the width still comes to 10.
            if (image->pixelAt(x, row).alpha >= 128) {
                ++run;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
        // A bar touching the right edge has no clear pixel after it to close its run.
        if (run > 0) {
            runs.push_back(run);
        }
        ASSERT_EQ(runs.size(), static_cast<std::size_t>(scope.intervals)) << scope.name;
        for (int width : runs) {
            EXPECT_EQ(width, static_cast<int>(5 * scale)) << scope.name;
        }
    }
}

TEST(KZBarSeries, FillStyleShowsThroughTheBarOutline)
{
    KZBarSeries bars;
    bars.setFillStyle(std::make_shared<SolidFillStyle>());
    bars.setFillAlpha(1);
    bars.setBarWidth(6);
    bars.setLineCapStyle(TKLineCapButt);
    auto image = KZRenderSeriesLayer(bars, KZTestLayerFill, {100, 100}, 0, 10, 0, 2, {KZTestPoint(1, 5)});
    KZKeepImageForViewing(image, "bar-fill-style");
    // The bar from y 100 to 50, 6 wide around x 50, shows the red image; nothing else does.
    EXPECT_EQ(image->pixelAt(50, 70), (TKPixel{255, 0, 0, 255}));
    // The left edge of the bar is at 50 - 3 = 47, so this is its outermost column.
    EXPECT_EQ(image->pixelAt(47, 70).red, 255);
    EXPECT_TRUE(KZIsTransparent(image, 45, 70));
    EXPECT_TRUE(KZIsTransparent(image, 50, 45));

    // Round caps move the image down by 3: the top 3 points of a bar reaching the top stay empty.
    bars.setLineCapStyle(TKLineCapRound);
    // The 3 is half the bar width of 6. The bar reaches y 0, but the image starts at y 3, so y 1
    // is clear and y 4 painted.
    auto rounded = KZRenderSeriesLayer(bars, KZTestLayerFill, {100, 100}, 0, 10, 0, 2, {KZTestPoint(1, 10)});
    EXPECT_TRUE(KZIsTransparent(rounded, 50, 1));
    EXPECT_FALSE(KZIsTransparent(rounded, 50, 4));

    // A copy carries no fill style and draws plain coloured bars.
    auto copy = std::dynamic_pointer_cast<KZBarSeries>(bars.copyWithZone());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->fillStyle());
    EXPECT_EQ(copy->fillAlpha(), 0);
    copy->setFillColor(TKColor::whiteColor());
    auto plain = KZRenderSeriesLayer(*copy, KZTestLayerFill, {100, 100}, 0, 10, 0, 2, {KZTestPoint(1, 5)});
    EXPECT_EQ(plain->pixelAt(50, 70), (TKPixel{255, 255, 255, 255}));
}

TEST(KZBarSeries, BaselineAdjustmentMovesTheFillImageUp)
{
    KZBarSeries bars;
    bars.setFillStyle(std::make_shared<SolidFillStyle>());
    bars.setFillAlpha(0.4);
    bars.setBarWidth(6);
    bars.setLineCapStyle(TKLineCapButt);
    bars.setBaselineAdjustment(6);
    auto image = KZRenderSeriesLayer(bars, KZTestLayerFill, {100, 100}, 0, 10, 0, 2, {KZTestPoint(1, 5)});
    // Base at 94, top at 44.
    EXPECT_TRUE(KZIsTransparent(image, 50, 96));
    EXPECT_FALSE(KZIsTransparent(image, 50, 93));
    // The fill alpha alone sets the strength, about 102 of 255. The default fill colour has an
    // alpha of 0.5, and multiplying by it as well would give about 51.
    EXPECT_NEAR(image->pixelAt(50, 60).alpha, 0.4 * 255, 2);
}

TEST(KZDailySleepSeries, IntervalsFromStartDownToEnd)
{
    KZDailySleepSeries sleep;
    EXPECT_TRUE(sleep.shouldInvertAxis());
    // The padding must not affect intervals, which have no baseline: the expected positions use
    // the full height of 100.
    sleep.setBottomPadding(8);
    // y bounds: 0 to 86400 seconds of the sleep day in a drawing area 100 high.
    prepare(sleep, {sleepDay(1, {1000, 8000, 9000, 20000, 30000})}, {100, 100}, TKEdgeInsetsZero, 0, 86400);
    Segments segments = segmentsOf(sleep);
    ASSERT_EQ(segments.size(), 2u); // the unpaired last offset is dropped
    // Positions are rounded down to whole points: 1000 gives 1.16 and so 1, 8000 gives 9, 9000
    // gives 10 and 20000 gives 23.
    auto y = [](double offset) { return std::floor(100 * offset / 86400); };
    EXPECT_EQ(segments[0].first, (TKPoint{50, y(1000)}));
    EXPECT_EQ(segments[0].second, (TKPoint{50, y(8000)}));
    EXPECT_EQ(segments[1].first, (TKPoint{50, y(9000)}));
    EXPECT_EQ(segments[1].second, (TKPoint{50, y(20000)}));
    // On the inverted axis later times lie further down.
    EXPECT_LT(segments[0].first.y, segments[1].second.y);
}

TEST(KZDailySleepSeries, NoPointsDrawNothing)
{
    KZDailySleepSeries sleep;
    EXPECT_EQ(KZCountPaintedPixels(KZRenderSeriesLayer(sleep, KZTestLayerFill, {100, 100}, 0, 86400, 0, 2, {})), 0);
    // The inverted axis has to survive copying.
    auto copy = sleep.copyWithZone();
    EXPECT_TRUE(copy->shouldInvertAxis());
}
