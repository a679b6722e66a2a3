/*
 * Draws bars from a minimum to a maximum into small test images and checks them in two ways: by
 * the points the series reports and by whether chosen pixels are painted. A point passes through
 * render, which hands it to the series with the drawing area and bounds; enumerate then reads back
 * what the series made of it, so rendering has to come first. Bars are looked for in the fill
 * layer and markers in the chart layer. The expected heights follow from 50 units spread over 100
 * points, with larger values nearer the top.
 */
#include "KZMinMaxSeries.h"

#include "KZChartPointDictionary.h"
#include "KZChartTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The x value 1 lies halfway between the x bounds 0 and 2 that render passes, so in its 20 wide
// image the bar is centred on x 10.
KZChartPointRef range(double min, double max)
{
    return KZChartPointDictionary::chartPointWithXValue(BSDate(1), {{"min", min}, {"max", max}});
}

// The maximum's style comes first. Both parameters have the same type, so swapped arguments would
// still compile. The point radius stays at its default of 5, on which the pixel positions in the
// tests depend.
std::shared_ptr<KZMinMaxSeries> series(KZChartPointMarkerStyle maxStyle, KZChartPointMarkerStyle minStyle)
{
    auto result = std::make_shared<KZMinMaxSeries>();
    result->setMaxPointStyle(maxStyle);
    result->setMinPointStyle(minStyle);
    result->setFillColor(TKColor::whiteColor());
    return result;
}

// A drawing area 20 wide and 100 high without insets, y bounds 50 to 100, x in the middle.
TKImageRef render(KZMinMaxSeries& minMax, KZTestLayer layer, const KZChartPointArray& points)
{
    // With these bounds a value v lands at y = (100 - v) * 2, so 60 is at y 80, 80 at y 40 and 100
    // at the top edge.
    return KZRenderSeriesLayer(minMax, layer, {20, 100}, 50, 100, 0, 2, points);
}

// A point with two separate ends is reported in ranges, one whose ends fall too close together in
// centres. For a single point the sizes of the two lists therefore tell which way it went.
struct Enumerated {
    std::vector<std::tuple<uint64_t, TKPoint, TKPoint>> ranges;
    std::vector<std::pair<uint64_t, TKPoint>> centres;
};

Enumerated enumerate(const KZMinMaxSeries& minMax)
{
    Enumerated result;
    minMax._enumerateChartPointsWithMinMaxHandler(
        [&](uint64_t options, TKPoint min, TKPoint max) { result.ranges.emplace_back(options, min, max); },
        [&](uint64_t options, TKPoint mid) { result.centres.emplace_back(options, mid); });
    return result;
}

} // namespace

TEST(KZMinMaxSeries, Defaults)
{
    KZMinMaxSeries minMax;
    EXPECT_EQ(minMax.maxPointStyle(), KZChartPointMarkerStyleFilledCircle);
    EXPECT_EQ(minMax.minPointStyle(), KZChartPointMarkerStyleFilledCircle);
    EXPECT_EQ(minMax.pointRadius(), 5);
    EXPECT_DOUBLE_EQ(minMax.fillColor()->alpha(), 0.5);
}

// Clamping counts before closeness does: 110 to 190 is 80 units long, yet both ends land on the
// upper bound and one centre is left. 80 to 120 keeps two ends, at y 40 and y 0. The options tell
// what was clamped: 2 for the maximum, 3 for both ends.
TEST(KZMinMaxSeries, RangesCentresAndClamping)
{
    struct Case {
        const char* name;
        KZChartPointRef point;
        std::size_t ranges, centres;
        // The two y fields are image positions, not values, so the minimum has the larger number.
        // They are compared only where a range is expected; in the other rows the zeros are
        // fillers.
        uint64_t options;
        double minY, maxY;
    };
    const Case cases[] = {
        {"range", range(60, 80), 1, 0, 0, 80, 40},
        {"too close for two markers", range(70, 71), 0, 1, 0, 0, 0},
        {"equal values", range(75, 75), 0, 1, 0, 0, 0},
        {"maximum above the bound", range(80, 120), 1, 0, 2, 40, 0},
        {"both above the bound", range(110, 190), 0, 1, 3, 0, 0},
        {"numeric point: the same value under every key", KZTestPoint(1, 60), 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The image is thrown away here. The render call matters because it gives the series the
        // point and the bounds that enumerate works from.
        auto minMax = series(KZChartPointMarkerStyleRing, KZChartPointMarkerStyleRing);
        (void)render(*minMax, KZTestLayerChart, {c.point});
        Enumerated found = enumerate(*minMax);
        // ASSERT leaves the test on a wrong count, so the lookups of element 0 below are not
        // reached with an empty list.
        ASSERT_EQ(found.ranges.size(), c.ranges) << c.name;
        ASSERT_EQ(found.centres.size(), c.centres) << c.name;
        if (c.ranges) {
            EXPECT_EQ(std::get<0>(found.ranges[0]), c.options) << c.name;
            EXPECT_EQ(std::get<1>(found.ranges[0]).y, c.minY) << c.name;
            EXPECT_EQ(std::get<2>(found.ranges[0]).y, c.maxY) << c.name;
        } else {
            EXPECT_EQ(found.centres[0].first, c.options) << c.name;
        }
    }
}

TEST(KZMinMaxSeries, MidpointOfCloseValues)
{
    auto minMax = series(KZChartPointMarkerStyleRing, KZChartPointMarkerStyleRing);
    (void)render(*minMax, KZTestLayerChart, {range(70, 72)});
    Enumerated found = enumerate(*minMax);
    ASSERT_EQ(found.centres.size(), 1u);
    // 70 at y 60, 72 at y 56.
    EXPECT_EQ(found.centres[0].second, (TKPoint{10, 58}));
    // A pair this close gets no bar at all, only the midpoint marker in the chart layer.
    EXPECT_EQ(KZCountPaintedPixels(render(*minMax, KZTestLayerFill, {range(70, 72)})), 0);
}

TEST(KZMinMaxSeries, BarIsCutUnderRingMarkers)
{
    auto minMax = series(KZChartPointMarkerStyleRing, KZChartPointMarkerStyleRing);
    auto fill = render(*minMax, KZTestLayerFill, {range(60, 80)});
    KZKeepImageForViewing(fill, "minmax-ring-fill");
    EXPECT_FALSE(KZIsTransparent(fill, 10, 60));
    // The bar is twice the radius of 5 wide and covers x 5 to 15, so 6 is inside it and 3 outside.
    EXPECT_FALSE(KZIsTransparent(fill, 6, 60)); // 10 wide
    EXPECT_TRUE(KZIsTransparent(fill, 3, 60));
    EXPECT_TRUE(KZIsTransparent(fill, 10, 80)); // under the minimum's circle
    EXPECT_TRUE(KZIsTransparent(fill, 10, 42)); // under the maximum's circle
    // The cut ends with the marker: y 73 is 7 points from the minimum's centre at y 80 and belongs
    // to the bar again.
    EXPECT_FALSE(KZIsTransparent(fill, 10, 73));
    EXPECT_TRUE(KZIsTransparent(fill, 10, 86)); // flat caps: nothing past the ends
    auto chart = render(*minMax, KZTestLayerChart, {range(60, 80)});
    // Rings sit where the bar was cut.
    EXPECT_FALSE(KZIsTransparent(chart, 10, 76));
    EXPECT_TRUE(KZIsTransparent(chart, 10, 60));
}

TEST(KZMinMaxSeries, ChevronEndsAreCutAsTriangles)
{
    // The maximum's chevron points down and the minimum's points up, so both tips reach into the
    // bar from its ends.
    auto minMax = series(KZChartPointMarkerStyleDownwardChevron, KZChartPointMarkerStyleUpwardChevron);
    auto fill = render(*minMax, KZTestLayerFill, {range(60, 80)});
    KZKeepImageForViewing(fill, "minmax-chevron-fill");
    // The bar runs from y 82 up to y 38, its ends notched by the triangles' bases.
    EXPECT_FALSE(KZIsTransparent(fill, 6, 79));
    EXPECT_TRUE(KZIsTransparent(fill, 6, 83));
    EXPECT_FALSE(KZIsTransparent(fill, 6, 41));
    EXPECT_TRUE(KZIsTransparent(fill, 6, 37));
    // A triangle from the base at 38 to its tip at 43 cuts the top end in the middle ...
    EXPECT_TRUE(KZIsTransparent(fill, 10, 40));
    EXPECT_FALSE(KZIsTransparent(fill, 10, 45));
    // ... and one from 82 up to 77 the bottom end.
    EXPECT_TRUE(KZIsTransparent(fill, 10, 80));
    EXPECT_FALSE(KZIsTransparent(fill, 10, 75));
}

TEST(KZMinMaxSeries, ClampedMaximumShowsTheChevronUncut)
{
    auto minMax = series(KZChartPointMarkerStyleRing, KZChartPointMarkerStyleRing);
    auto fill = render(*minMax, KZTestLayerFill, {range(80, 120)});
    // No cut at the top edge, a cut around the minimum at y 40.
    EXPECT_FALSE(KZIsTransparent(fill, 10, 1));
    EXPECT_TRUE(KZIsTransparent(fill, 10, 40));
    auto chart = render(*minMax, KZTestLayerChart, {range(80, 120)});
    KZKeepImageForViewing(chart, "minmax-clamped-chart");
    EXPECT_GT(KZCountPaintedPixels(chart), 0);
}

TEST(KZMinMaxSeries, NoMaximumMarkerMeansRoundCapsAndNoCuts)
{
    // The missing maximum marker changes the minimum's end too: it keeps its bar uncut, although
    // its ring is still drawn in the chart layer.
    auto minMax = series(KZChartPointMarkerStyleNone, KZChartPointMarkerStyleRing);
    auto fill = render(*minMax, KZTestLayerFill, {range(60, 80)});
    EXPECT_FALSE(KZIsTransparent(fill, 10, 80));
    EXPECT_FALSE(KZIsTransparent(fill, 10, 84)); // the round cap reaches past the end
    auto chart = render(*minMax, KZTestLayerChart, {range(60, 80)});
    EXPECT_TRUE(KZIsTransparent(chart, 10, 36)); // no maximum ring
    EXPECT_FALSE(KZIsTransparent(chart, 10, 76)); // the minimum ring

    // One unit apart is 2 points, close enough for a single midpoint marker. The minimum's ring
    // style alone does not bring that marker out.
    auto close = render(*minMax, KZTestLayerChart, {range(70, 71)});
    EXPECT_EQ(KZCountPaintedPixels(close), 0); // no midpoint marker either

    auto none = series(KZChartPointMarkerStyleNone, KZChartPointMarkerStyleNone);
    EXPECT_EQ(KZCountPaintedPixels(render(*none, KZTestLayerChart, {range(60, 80)})), 0);
}

TEST(KZMinMaxSeries, CopyCarriesStyles)
{
    auto minMax = series(KZChartPointMarkerStyleDownwardChevron, KZChartPointMarkerStyleUpwardChevron);
    // A radius other than the default of 5, so that a copy which merely starts with defaults fails
    // below.
    minMax->setPointRadius(3);
    auto copy = std::dynamic_pointer_cast<KZMinMaxSeries>(minMax->copyWithZone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->maxPointStyle(), KZChartPointMarkerStyleDownwardChevron);
    EXPECT_EQ(copy->minPointStyle(), KZChartPointMarkerStyleUpwardChevron);
    EXPECT_EQ(copy->pointRadius(), 3);
    EXPECT_EQ(copy->fillColor(), minMax->fillColor());
}

TEST(KZMinMaxSeries, MixedMarkerStylesAreAllCut)
{
    // A circle at the maximum and a triangle at the minimum, in two points: both kinds of cut.
    auto minMax = series(KZChartPointMarkerStyleRing, KZChartPointMarkerStyleUpwardChevron);
    KZChartPointArray points
        = {range(60, 80), KZChartPointDictionary::chartPointWithXValue(BSDate(1.5), {{"min", 60}, {"max", 80}})};
    // Twice the width over the same x bounds makes 20 points per unit, so the x values 1 and 1.5
    // land at 20 and 30. The bars are 10 wide and meet at x 25 without covering each other's
    // middle.
    auto fill = KZRenderSeriesLayer(*minMax, KZTestLayerFill, {40, 100}, 50, 100, 0, 2, points);
    for (int x : {20, 30}) {
        EXPECT_TRUE(KZIsTransparent(fill, x, 80)) << x; // the triangle at the minimum
        EXPECT_TRUE(KZIsTransparent(fill, x, 40)) << x; // the circle at the maximum
        EXPECT_FALSE(KZIsTransparent(fill, x, 60)) << x;
    }
}
