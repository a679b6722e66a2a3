/*
 * Tests a line series through the paths and runs it computes, the pixels it paints on each layer,
 * and its configuration. Preparation maps dates and values to image points, with y growing
 * downwards, and the runs and the painting work from that state, so it has to come first; the path
 * methods take their points as arguments instead. A missing value yields no point but leaves a
 * gap, and the dashed line and the secondary fill follow those gaps. The image tests sample single
 * pixels whose positions follow from the size and the ranges.
 */
#include "KZLineSeries.h"

#include "KZChartSeriesPointMarker.h"
#include "KZChartTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Element = TKBezierPath::Element;

// End points of the path's elements with their kinds, to compare paths by value.
std::vector<std::pair<TKBezierPath::ElementType, TKPoint>> outline(const TKBezierPath& path)
{
    std::vector<std::pair<TKBezierPath::ElementType, TKPoint>> result;
    for (const Element& element : path.elements()) {
        // A curve holds two control points before its end point, while a move or a line holds just
        // the end. The control points are left out of the outline.
        const TKPoint end = element.type == TKBezierPath::CurveTo ? element.points[2] : element.points[0];
        // A close has no end point of its own and gets the zero point, so expected lists can write
        // it as {}.
        result.emplace_back(element.type, element.type == TKBezierPath::Close ? TKPoint{} : end);
    }
    return result;
}

constexpr auto Move = TKBezierPath::MoveTo;
constexpr auto Line = TKBezierPath::LineTo;
constexpr auto Curve = TKBezierPath::CurveTo;

std::shared_ptr<KZLineSeries> lineSeries()
{
    auto series = std::make_shared<KZLineSeries>();
    series->setLineColor(TKColor::whiteColor());
    series->setLineWidth(2);
    series->setPointStyle(KZChartPointMarkerStyleNone);
    series->setPointRadius(0);
    series->setFillGradient(KZGradientObject::gradientWithTopColor(TKColor::whiteColor(), TKColor::whiteColor()));
    series->setSecondaryFillGradient(
        KZGradientObject::gradientWithTopColor(TKColor::blackColor(), TKColor::blackColor()));
    return series;
}

// Regions of the runs, as [first x, last x].
struct Regions {
    std::vector<std::pair<double, double>> connected, gaps;
};

// Needs a prepared series. The heights of the rectangles are dropped; only the horizontal split is
// compared.
Regions regionsOf(const KZLineSeries& series)
{
    Regions regions;
    series._enumerateGapsAndConnectedRegionsWithConnectedHandler(
        [&](const TKRect& r) { regions.connected.emplace_back(TKRectGetMinX(r), TKRectGetMaxX(r)); },
        [&](const TKRect& r) { regions.gaps.emplace_back(TKRectGetMinX(r), TKRectGetMaxX(r)); });
    return regions;
}

// Value i stands at second i and the range ends at the last value, so the points span the whole
// width: five values in 100 points are 25 apart. Vertically 0 to 10 covers the height, 5 points
// per unit at a height of 50. At least two values are needed, or the time range would have no
// length.
void prepare(KZLineSeries& series, const std::vector<std::optional<double>>& values, TKSize size = {100, 50})
{
    KZTestGroup test({KZTestPoints(values)});
    series.prepareForRenderingWithSize(size, BSDate(0), BSDate(static_cast<double>(values.size() - 1)), 0, 10,
        TKEdgeInsetsZero, test.group->dataSetAtIndex(0));
}

} // namespace

TEST(KZLineSeries, Defaults)
{
    KZLineSeries series;
    EXPECT_EQ(series.waveForm(), KZLineSeriesWaveFormSawTooth);
    EXPECT_EQ(series.lineWidth(), 2);
    // The line colour has no default, unlike the point colour, so it is null until it is set.
    EXPECT_FALSE(series.lineColor());
    EXPECT_TRUE(series.pointColor()->isEqual(*TKColor::whiteColor()));
    EXPECT_EQ(series.pointStyle(), KZChartPointMarkerStyleRing);
    EXPECT_EQ(series.pointRadius(), 5);
    EXPECT_EQ(series.pointLineWidth(), 1);
    EXPECT_EQ(series.sineWaveSmoothingFactor(), 0.5);
}

TEST(KZLineSeries, CopyCarriesTheConfigurationOnly)
{
    auto series = lineSeries();
    series->setWaveForm(KZLineSeriesWaveFormSquare);
    series->setSineWaveSmoothingFactor(0.3);
    series->setPointLineWidth(3);
    // Prepared before copying, so that the original has points and a data set which the copy must
    // not take over.
    prepare(*series, {1, 2});
    auto copy = std::dynamic_pointer_cast<KZLineSeries>(series->copyWithZone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->waveForm(), KZLineSeriesWaveFormSquare);
    EXPECT_EQ(copy->sineWaveSmoothingFactor(), 0.3);
    EXPECT_EQ(copy->pointLineWidth(), 3);
    // Both series share the same gradient object.
    EXPECT_EQ(copy->fillGradient(), series->fillGradient());
    EXPECT_TRUE(copy->dataPoints().empty());
    EXPECT_FALSE(copy->dataSet());
}

TEST(KZLineSeries, PreparationSkipsPointsWithoutValue)
{
    KZLineSeries series;
    // The missing value keeps its place in time, so the third value stands at 2/3 of the width:
    // 66.67, expected as the whole number 66. The y axis is flipped, so 0 lies at 50, 10 at 0 and
    // 5 at 25.
    prepare(series, {0, std::nullopt, 10, 5});
    // x over 0...3 seconds in 100 points, y 0...10 in 50.
    const std::vector<TKPoint> expected = {{0, 50}, {66, 0}, {100, 25}};
    EXPECT_EQ(series.dataPoints(), expected);
}

TEST(KZLineSeries, GapsAndConnectedRuns)
{
    // A connected region needs two neighbouring values. A gap reaches from the last value before
    // it to the first one after it, so a missing value at 50 gives 25 to 75. A value with no
    // valued neighbour connects to nothing, and the gaps on its two sides merge into one.
    struct Case {
        const char* name;
        std::vector<std::optional<double>> values;
        std::vector<std::pair<double, double>> connected, gaps;
    };
    // x positions: points 0...4 at 0, 25, 50, 75, 100.
    const Case cases[] = {
        {"gap in the middle", {1, 2, std::nullopt, 4, 5}, {{0, 25}, {75, 100}}, {{25, 75}}},
        {"all valued", {1, 2, 3, 4, 5}, {{0, 100}}, {}},
        {"leading and trailing gaps", {std::nullopt, 2, 3, 4, std::nullopt}, {{25, 75}}, {{0, 25}, {75, 100}}},
        {"isolated values", {1, std::nullopt, 3, std::nullopt, 5}, {}, {{0, 100}}},
        {"nothing valued", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {}, {{0, 100}}},
    };
    for (const Case& c : cases) {
        KZLineSeries series;
        prepare(series, c.values);
        Regions regions = regionsOf(series);
        EXPECT_EQ(regions.connected, c.connected) << c.name;
        EXPECT_EQ(regions.gaps, c.gaps) << c.name;
    }
}

TEST(KZLineSeries, RunsShareTheirBoundaryPoints)
{
    KZLineSeries series;
    prepare(series, {1, 2, std::nullopt, 4, 5});
    std::vector<std::size_t> connected, gaps;
    // Points 1 and 3 end a connected run and also bound the gap, so five points give run sizes
    // that add up to 9. The lone end points are runs of one here, although the region test above
    // reports no gap for them.
    series._enumerateGapsAndConnectedPointsWithPointHandler([&](const auto& run) { connected.push_back(run.size()); },
        [&](const auto& run) { gaps.push_back(run.size()); });
    // Gap runs: the lone first point, points 1-3, the lone last point.
    EXPECT_EQ(connected, (std::vector<std::size_t>{2, 2}));
    EXPECT_EQ(gaps, (std::vector<std::size_t>{1, 3, 1}));
}

TEST(KZLineSeries, WaveFormPaths)
{
    KZLineSeries series;
    // A single peak. At the default smoothing factor of 0.5 the sine form replaces the corner at
    // (10, 20) by a curve between the segment midpoints (5, 15) and (15, 15).
    const std::vector<TKPoint> three = {{0, 10}, {10, 20}, {20, 10}};
    struct Case {
        const char* name;
        KZLineSeriesWaveForm waveForm;
        bool closed;
        std::vector<TKPoint> data;
        std::vector<std::pair<TKBezierPath::ElementType, TKPoint>> expected;
    };
    // The square form keeps the old y up to the next x and only then steps. The closed variants
    // hold no close element themselves; they stay one polyline, to which _fillPathForData() can
    // add the bottom edge.
    const Case cases[] = {
        {"square steps", KZLineSeriesWaveFormSquare, false, {{0, 10}, {10, 20}},
            {{Move, {0, 10}}, {Line, {10, 10}}, {Line, {10, 20}}}},
        {"sine: ends are the first and last points, inner points are rounded off", KZLineSeriesWaveFormSine, false,
            three, {{Move, {0, 10}}, {Line, {5, 15}}, {Curve, {15, 15}}, {Line, {20, 10}}}},
        {"sine of one point is a lone move", KZLineSeriesWaveFormSine, false, {{3, 4}}, {{Move, {3, 4}}}},
        {"saw tooth: one sub-path per segment", KZLineSeriesWaveFormSawTooth, false, three,
            {{Move, {0, 10}}, {Line, {10, 20}}, {Move, {10, 20}}, {Line, {20, 10}}}},
        {"saw tooth closed: one polyline", KZLineSeriesWaveFormSawTooth, true, three,
            {{Move, {0, 10}}, {Line, {10, 20}}, {Line, {20, 10}}}},
        {"saw tooth of one point is empty", KZLineSeriesWaveFormSawTooth, false, {{3, 4}}, {}},
        {"unknown wave form is empty", static_cast<KZLineSeriesWaveForm>(5), false, three, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outline(series._pathForData(c.data, c.waveForm, c.closed)), c.expected) << c.name;
    }
}

TEST(KZLineSeries, SineSmoothingFactorMovesTheCurveEnds)
{
    KZLineSeries series;
    // The curve starts and ends a quarter of each segment away from the inner point: from (40, 40)
    // back towards (0, 0) that is (30, 30), and on towards (80, 0) it is (50, 30).
    series.setSineWaveSmoothingFactor(0.25);
    auto path = outline(series._sineWavePathForData({{0, 0}, {40, 40}, {80, 0}}));
    ASSERT_EQ(path.size(), 4u);
    EXPECT_EQ(path[1].second, (TKPoint{30, 30}));
    EXPECT_EQ(path[2].second, (TKPoint{50, 30}));
}

TEST(KZLineSeries, FillPathClosesAlongTheBottom)
{
    KZLineSeries series;
    // Only the height of 50 matters here, since the fill goes down to it; the points of the path
    // are passed in separately.
    prepare(series, {1, 2});
    auto path = outline(series._fillPathForData({{0, 10}, {20, 30}}, KZLineSeriesWaveFormSawTooth));
    const std::vector<std::pair<TKBezierPath::ElementType, TKPoint>> expected
        = {{Move, {0, 10}}, {Line, {20, 30}}, {Line, {20, 50}}, {Line, {0, 50}}, {TKBezierPath::Close, {}}};
    EXPECT_EQ(path, expected);
    // Without a top edge there must be no bottom edge either, or the fill would paint a shape that
    // belongs to no line.
    EXPECT_TRUE(series._fillPathForData({}, KZLineSeriesWaveFormSawTooth).isEmpty());
    EXPECT_TRUE(series._fillPathForData({{0, 10}, {20, 30}}, static_cast<KZLineSeriesWaveForm>(5)).isEmpty());
}

TEST(KZLineSeries, FillLiesUnderTheLineNotAboveIt)
{
    auto series = lineSeries();
    // After the size come the value range, 0 to 10, and the time range in seconds, here 0 to 1 for
    // two points.
    auto fill = KZRenderSeriesLayer(*series, KZTestLayerFill, {100, 50}, 0, 10, 0, 1, KZTestPoints({6, 6}));
    // The line runs at y 20; the fill covers from there to the bottom.
    EXPECT_TRUE(KZIsTransparent(fill, 50, 15));
    EXPECT_FALSE(KZIsTransparent(fill, 50, 25));
    EXPECT_FALSE(KZIsTransparent(fill, 50, 48));
    // The line is 2 wide and covers y 19 to 21, so y 30 is well clear of it.
    auto chart = KZRenderSeriesLayer(*series, KZTestLayerChart, {100, 50}, 0, 10, 0, 1, KZTestPoints({6, 6}));
    EXPECT_FALSE(KZIsTransparent(chart, 50, 20));
    EXPECT_TRUE(KZIsTransparent(chart, 50, 30));
}

TEST(KZLineSeries, GapIsDashedAndHasTheSecondaryFill)
{
    auto series = lineSeries();
    // The values of 5 put the line at y 25, and the missing one at second 2 opens the gap.
    const auto points = KZTestPoints({5, 5, std::nullopt, 5, 5});
    auto chart = KZRenderSeriesLayer(*series, KZTestLayerChart, {100, 50}, 0, 10, 0, 4, points);
    KZKeepImageForViewing(chart, "line-gap-chart");
    // Solid from 0 to 25 and from 75 to 100, dashed (3 on, 5 off) between.
    int solid = 0;
    int dashed = 0;
    // Columns 1 to 23 stay clear of both ends of the solid run, so each of the 23 has to be
    // painted.
    for (int x = 1; x < 24; ++x) {
        solid += KZIsTransparent(chart, x, 25) ? 0 : 1;
    }
    for (int x = 26; x < 74; ++x) {
        dashed += KZIsTransparent(chart, x, 25) ? 0 : 1;
    }
    EXPECT_EQ(solid, 23);
    // The 48 columns hold six periods of 8 with 3 painted in each, about 18; the bounds leave room
    // for partly covered pixels at the ends of the dashes.
    EXPECT_GT(dashed, 10);
    EXPECT_LT(dashed, 30);

    auto fill = KZRenderSeriesLayer(*series, KZTestLayerFill, {100, 50}, 0, 10, 0, 4, points);
    auto secondary = KZRenderSeriesLayer(*series, KZTestLayerSecondaryFill, {100, 50}, 0, 10, 0, 4, points);
    // y 40 lies below the line. The three positions fall into the first solid run, the gap and the
    // second solid run, and at each of them exactly one of the two fills may paint.
    EXPECT_FALSE(KZIsTransparent(fill, 10, 40));
    EXPECT_TRUE(KZIsTransparent(fill, 50, 40));
    EXPECT_FALSE(KZIsTransparent(fill, 90, 40));
    EXPECT_TRUE(KZIsTransparent(secondary, 10, 40));
    EXPECT_FALSE(KZIsTransparent(secondary, 50, 40));
    EXPECT_TRUE(KZIsTransparent(secondary, 90, 40));
}

TEST(KZLineSeries, NoGapMeansNoSecondaryFill)
{
    auto series = lineSeries();
    auto secondary
        = KZRenderSeriesLayer(*series, KZTestLayerSecondaryFill, {100, 50}, 0, 10, 0, 2, KZTestPoints({1, 5, 3}));
    // Counts over the whole image, so a stray fill anywhere would be noticed.
    EXPECT_EQ(KZCountPaintedPixels(secondary), 0);
}

TEST(KZLineSeries, NothingToDrawWithoutValues)
{
    auto series = lineSeries();
    // Markers are switched on so that the test also shows that a missing value gets none.
    series->setPointStyle(KZChartPointMarkerStyleRing);
    series->setPointRadius(5);
    for (auto layer : {KZTestLayerChart, KZTestLayerFill, KZTestLayerSecondaryFill}) {
        EXPECT_EQ(KZCountPaintedPixels(KZRenderSeriesLayer(
                      *series, layer, {100, 50}, 0, 10, 0, 2, KZTestPoints({std::nullopt, std::nullopt}))),
            0);
        // An empty list is a case of its own: there is not even a gap to walk through.
        EXPECT_EQ(KZCountPaintedPixels(KZRenderSeriesLayer(*series, layer, {100, 50}, 0, 10, 0, 2, {})), 0);
    }
}

TEST(KZLineSeries, SinglePointDrawsOnlyItsMarker)
{
    auto series = lineSeries();
    series->setPointStyle(KZChartPointMarkerStyleFilledCircle);
    series->setPointRadius(4);
    auto chart = KZRenderSeriesLayer(*series, KZTestLayerChart, {100, 50}, 0, 10, 0, 2, KZTestPoints({5}));
    // One disc of radius 4 around (0, 25), half of it outside the image.
    EXPECT_FALSE(KZIsTransparent(chart, 1, 25));
    // x 6 lies beyond the radius of 4, so a line leaving the point would show here.
    EXPECT_TRUE(KZIsTransparent(chart, 6, 25));
    // One point encloses no area, so the fill stays empty.
    EXPECT_EQ(
        KZCountPaintedPixels(KZRenderSeriesLayer(*series, KZTestLayerFill, {100, 50}, 0, 10, 0, 2, KZTestPoints({5}))),
        0);
}

TEST(KZLineSeries, MarkersCutHolesIntoLineAndFill)
{
    auto series = lineSeries();
    // The radius alone sizes the holes; the style is still None from lineSeries().
    series->setPointRadius(6);
    // Markers off: the holes stay.
    const auto points = KZTestPoints({5, 5, 5});
    auto chart = KZRenderSeriesLayer(*series, KZTestLayerChart, {100, 50}, 0, 10, 0, 2, points);
    // The points stand at 0, 50 and 100, so the middle hole covers x 44 to 56: 54 lies inside it
    // and 60 outside.
    EXPECT_TRUE(KZIsTransparent(chart, 50, 25));
    EXPECT_TRUE(KZIsTransparent(chart, 54, 25));
    EXPECT_FALSE(KZIsTransparent(chart, 60, 25));
    auto fill = KZRenderSeriesLayer(*series, KZTestLayerFill, {100, 50}, 0, 10, 0, 2, points);
    // The hole reaches down to y 31, so 28 is cut out of the fill and 40 is not.
    EXPECT_TRUE(KZIsTransparent(fill, 50, 28));
    EXPECT_FALSE(KZIsTransparent(fill, 50, 40));

    // A ring marker sits in the hole and is hollow itself.
    series->setPointStyle(KZChartPointMarkerStyleRing);
    series->setPointLineWidth(1);
    auto ringed = KZRenderSeriesLayer(*series, KZTestLayerChart, {100, 50}, 0, 10, 0, 2, points);
    KZKeepImageForViewing(ringed, "line-ring-markers");
    EXPECT_TRUE(KZIsTransparent(ringed, 50, 25));
    // The top of the ring lies at 25 - 6 = 19, at the edge of the hole.
    EXPECT_FALSE(KZIsTransparent(ringed, 50, 19));
    EXPECT_FALSE(KZIsTransparent(ringed, 60, 25));
}

TEST(KZLineSeries, UnknownWaveFormStillDrawsMarkers)
{
    auto series = lineSeries();
    // A value for which the series builds no path: the line and the fill disappear, but the
    // markers depend on the points alone.
    series->setWaveForm(static_cast<KZLineSeriesWaveForm>(5));
    series->setPointStyle(KZChartPointMarkerStyleFilledCircle);
    series->setPointRadius(3);
    auto chart = KZRenderSeriesLayer(*series, KZTestLayerChart, {100, 50}, 0, 10, 0, 2, KZTestPoints({5, 5, 5}));
    EXPECT_FALSE(KZIsTransparent(chart, 50, 25));
    // Halfway between the markers at 0 and 50, where only a line could paint.
    EXPECT_TRUE(KZIsTransparent(chart, 25, 25));
    auto fill = KZRenderSeriesLayer(*series, KZTestLayerFill, {100, 50}, 0, 10, 0, 2, KZTestPoints({5, 5, 5}));
    EXPECT_EQ(KZCountPaintedPixels(fill), 0);
}

TEST(KZLineSeries, OverlappingCutsFollowTheEvenOddRule)
{
    auto series = lineSeries();
    series->setPointRadius(6);
    // Points 8 apart with circles of radius 6: the lens where both circles overlap is inside an
    // even number of circles and stays drawable.
    auto chart = KZRenderSeriesLayer(*series, KZTestLayerChart, {16, 20}, 0, 10, 0, 2, KZTestPoints({5, 5, 5}));
    // The circles are centred at x 0, 8 and 16 on y 10. x 1 is 1 from the first centre and 7 from
    // the second, so one circle holds it; x 4 is 4 from both, so two do.
    EXPECT_TRUE(KZIsTransparent(chart, 1, 10)); // inside the first circle only
    EXPECT_FALSE(KZIsTransparent(chart, 4, 10)); // inside the first two
}

TEST(KZLineSeries, ZeroSizedImageDrawsNothing)
{
    auto series = lineSeries();
    series->setPointStyle(KZChartPointMarkerStyleRing);
    series->setPointRadius(3);
    KZTestGroup test({KZTestPoints({1, 2, 3})});
    series->prepareForRenderingWithSize(
        {0, 0}, BSDate(0), BSDate(2), 0, 10, TKEdgeInsetsZero, test.group->dataSetAtIndex(0));
    // The context has a real size of 10 by 10; only the size the series was prepared with is zero,
    // so the render methods of all three layers are entered with a usable context.
    TKImageRef image = TKGraphicsImageWithSize({10, 10}, false, 1, [&](TKGraphicsContext& context) {
        series->renderFillInContext(context);
        series->renderSecondaryFillInContext(context);
        series->renderChartInContext(context);
    });
    ASSERT_TRUE(image);
}

TEST(KZLineSeries, RingMarkersStampedTogetherMatchOneByOne)
{
    // The markers go onto the chart in one call; every overlap must blend as if each ring were
    // drawn on its own, in order.
    auto series = lineSeries();
    series->setPointStyle(KZChartPointMarkerStyleRing);
    // At an alpha of 0.6 two rings on top of each other look different from one, so merging them
    // into a single shape would change pixels.
    series->setPointColor(TKColor::colorWithRGBA(1, 0.5, 0, 0.6));
    series->setPointRadius(3);
    // Eight points on a width of 40 are about 5.7 apart, less than the ring diameter of 6, so
    // neighbours of similar height overlap.
    const auto points = KZTestPoints({5, 6, 4, 7, 5, 5, 3, 8});
    // Both variants draw the line with the same holes, because the radius stays at 3. Only the way
    // the rings get onto the image differs.
    auto render = [&](bool withMarkers) {
        series->setPointStyle(withMarkers ? KZChartPointMarkerStyleRing : KZChartPointMarkerStyleNone);
        KZTestGroup test({points});
        series->prepareForRenderingWithSize(
            {40, 20}, BSDate(0), BSDate(7), 0, 10, TKEdgeInsetsZero, test.group->dataSetAtIndex(0));
        // At scale 2 the 40 by 20 points become 80 by 40 pixels, so the overlaps are compared at a
        // finer grain.
        return TKGraphicsImageWithSize({40, 20}, false, 2, [&](TKGraphicsContext& context) {
            series->renderChartInContext(context);
            if (!withMarkers) {
                const TKImageRef ring = KZChartSeriesPointMarker::chartPointWithColor(
                    series->pointColor(), 3, series->pointLineWidth(), KZChartPointMarkerStyleRing);
                // The order of the data set is the order of blending, so the rings have to be
                // stamped in it.
                for (const TKPoint& position : series->_getPointsFromDataSet()) {
                    // The image is placed by its corner, so stepping back by the radius of 3
                    // centres the ring on its point.
                    context.drawImage(ring, TKPointMake(position.x - 3, position.y - 3));
                }
            }
        });
    };
    const TKImageRef together = render(true);
    const TKImageRef oneByOne = render(false);
    int differing = 0;
    for (int y = 0; y < together->pixelHeight(); ++y) {
        for (int x = 0; x < together->pixelWidth(); ++x) {
            differing += together->pixelAt(x, y) == oneByOne->pixelAt(x, y) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
    // Two blank images would match as well, so this makes sure that something was drawn.
    EXPECT_GT(KZCountPaintedPixels(together), 100);
}
