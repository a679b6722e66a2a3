/*
 * Checks the geometry that turns chart values into pixels, and the small images and gradients used
 * for drawing. A value first becomes a relative position between its bounds, then a whole pixel
 * offset within the drawing area, and last gets the inset added. A series can do this once it has
 * been prepared with image size, bounds, insets and a data set. The marker tests look at sizes and
 * at single pixels, scaled to the image's own resolution.
 */
#include "KZChartSeries.h"

#include "KZChartMath.h"
#include "KZChartSeriesPointMarker.h"
#include "KZChartTestSupport.h"
#include "KZGradientObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Image 100 x 50, insets top 10, left 5, bottom 10, right 5: a drawing area of 90 x 30.
struct PreparedSeries {
    // Declared before the series, so the group and its source exist when the series is prepared
    // and outlive it.
    KZTestGroup test;
    KZChartSeries series;

    // The single point merely provides a data set to prepare with; the tests pass their own values
    // to the series.
    PreparedSeries(double minX, double maxX, std::optional<double> minY, std::optional<double> maxY)
        : test({KZTestPoints({1})})
    {
        series.prepareForRenderingWithSize(TKSizeMake(100, 50), BSDate(minX), BSDate(maxX), minY, maxY,
            TKEdgeInsetsMake(10, 5, 10, 5), test.group->dataSetAtIndex(0));
    }
};

} // namespace

TEST(KZChartMath, RelativePositions)
{
    EXPECT_DOUBLE_EQ(KZRelativePositionForValue(2.5, 0, 10), 0.25);
    // Equal bounds leave no span to divide by, so the position is fixed at the middle.
    EXPECT_DOUBLE_EQ(KZRelativePositionForValue(3, 3, 3), 0.5);
    // Rows count downwards, so the normal axis flips the position: 25 of 100 is 0.25 from the
    // bottom and 1 - 0.25 = 0.75 from the top. The inverted axis keeps 0.25.
    EXPECT_DOUBLE_EQ(KZRelativeYPositionForValue(false, 25, 0, 100), 0.75);
    EXPECT_DOUBLE_EQ(KZRelativeYPositionForValue(true, 25, 0, 100), 0.25);
    EXPECT_DOUBLE_EQ(KZRelativeYPositionForValue(false, 7, 7, 7), 0.5);
    EXPECT_DOUBLE_EQ(KZRelativeYPositionForValue(true, 7, 7, 7), 0.5);
}

TEST(KZChartMath, PixelOffsets)
{
    struct Case {
        double relative, length, floored, clamped;
    };
    const Case cases[] = {
        {0.25, 90, 22, 22},
        {-0.5, 30, -15, 0},
        {1.5, 30, 45, 30},
        {1.0, 30, 30, 30},
    };
    // Both functions round down: 0.25 * 90 = 22.5 gives 22. The floored one may leave the range,
    // as with 1.5 * 30 = 45, while the clamped one stops at 0 or at the length, here 30.
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(KZFlooredPixelOffset(c.relative, c.length), c.floored) << c.relative;
        EXPECT_DOUBLE_EQ(KZClampedPixelOffset(c.relative, c.length), c.clamped) << c.relative;
    }
    // NaN ends up at the full length, which is the lower edge of the drawing area, so no NaN
    // coordinate reaches the drawing code.
    EXPECT_DOUBLE_EQ(KZClampedPixelOffset(std::numeric_limits<double>::quiet_NaN(), 30), 30);
    EXPECT_DOUBLE_EQ(KZClampValue(-1, 0, 10), 0);
    EXPECT_DOUBLE_EQ(KZClampValue(11, 0, 10), 10);
    EXPECT_DOUBLE_EQ(KZClampValue(5, 0, 10), 5);
}

TEST(KZChartSeries, PreparationSplitsImageAndInsets)
{
    PreparedSeries prepared(0, 10, 0, 100);
    EXPECT_EQ(prepared.series.imageSize(), TKSizeMake(100, 50));
    // 100 - 5 - 5 = 90 wide and 50 - 10 - 10 = 30 high.
    EXPECT_EQ(prepared.series.renderSize(), TKSizeMake(90, 30));
    EXPECT_EQ(prepared.series.dataSet(), prepared.test.group->dataSetAtIndex(0));
    EXPECT_EQ(prepared.series.maxYValue(), 100);
}

TEST(KZChartSeries, ValueToPixelAtTheBounds)
{
    PreparedSeries prepared(0, 10, 0, 100);
    const KZChartSeries& series = prepared.series;
    struct Case {
        std::optional<double> value;
        bool inverted;
        double y;
    };
    // For 25 on the normal axis, 0.75 * 30 = 22.5 is floored to 22, and the top inset of 10 makes
    // 32. Inverted, 0.25 * 30 = 7.5 becomes 7, then 17. Clamping keeps results between 10 and 40.
    const Case cases[] = {
        {25, false, 32},
        {150, false, 10}, // above the top: clamped to the top edge
        {-10, false, 40}, // below the bottom: clamped to the bottom edge
        {100, false, 10},
        {0, false, 40},
        {25, true, 17},
        {100, true, 40},
        {std::nullopt, false, 40}, // an absent value counts as 0
        {std::numeric_limits<double>::quiet_NaN(), false, 40},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(series._getYValueForPointFromChartPointValue(c.value, c.inverted), c.y)
            << c.value.value_or(-1) << (c.inverted ? " inverted" : "");
    }

    struct XCase {
        double seconds, x;
    };
    // Unlike y, x is not clamped: 20 seconds lies at 2 * 90 + 5 = 185, outside the image, and -10
    // at -90 + 5 = -85.
    const XCase xCases[] = {{2.5, 27}, {0, 5}, {10, 95}, {20, 185}, {-10, -85}};
    for (const XCase& c : xCases) {
        EXPECT_DOUBLE_EQ(series.getXValueForPointFromChartPoint(*KZTestPoint(c.seconds, 1)), c.x) << c.seconds;
    }
}

TEST(KZChartSeries, EqualBoundsPlaceEverythingInTheMiddle)
{
    PreparedSeries prepared(4, 4, 7, 7);
    // The point's own values do not matter here: with no span in either direction it lands at (50,
    // 25).
    const TKPoint position = prepared.series.getPointFromChartPoint(*KZTestPoint(123, 9999));
    EXPECT_DOUBLE_EQ(position.x, std::floor(90 * 0.5) + 5);
    EXPECT_DOUBLE_EQ(position.y, std::floor(30 * 0.5) + 10);
}

TEST(KZChartSeries, PointWithoutValuesSitsAtZero)
{
    // Bounds around zero tell "counts as 0" from "sits at the bottom": zero is halfway, 15 + 10 =
    // 25, whereas the bottom would be 40.
    PreparedSeries prepared(0, 10, -100, 100);
    EXPECT_DOUBLE_EQ(prepared.series.getPointFromChartPoint(*KZTestPoint(0, std::nullopt)).y, 25);
}

TEST(KZChartSeries, ClampingNeedsAnUpperBound)
{
    PreparedSeries unbounded(0, 10, 0, std::nullopt);
    EXPECT_FALSE(unbounded.series.yValueIsClamped(1e9));
    PreparedSeries bounded(0, 10, 0, 100);
    // A value equal to the upper bound still fits; it has to be greater to count as clamped. An
    // absent value does not count either.
    EXPECT_FALSE(bounded.series.yValueIsClamped(100));
    EXPECT_TRUE(bounded.series.yValueIsClamped(100.5));
    EXPECT_FALSE(bounded.series.yValueIsClamped(std::nullopt));
}

TEST(KZChartSeries, CopyIsBlank)
{
    PreparedSeries prepared(0, 10, 0, 100);
    // What preparation set is not copied, so a copy has to be prepared itself before it can place
    // points.
    auto copy = prepared.series.copyWithZone();
    EXPECT_FALSE(copy->dataSet());
    EXPECT_EQ(copy->imageSize(), TKSizeZero);
    EXPECT_FALSE(copy->maxYValue());
}

TEST(KZChartSeriesPointMarker, ImageSizesAndStyles)
{
    auto ring = KZChartSeriesPointMarker::chartPointWithColor(TKColor::whiteColor(), 5, 1, KZChartPointMarkerStyleRing);
    ASSERT_TRUE(ring);
    // The image is twice the radius on each side.
    EXPECT_EQ(ring->size(), TKSizeMake(10, 10));
    EXPECT_FALSE(
        KZChartSeriesPointMarker::chartPointWithColor(TKColor::whiteColor(), 5, 1, KZChartPointMarkerStyleNone));
    // A style outside the known ones gives a blank image of the usual size, unlike the None style
    // above, which gives no image at all.
    auto unknown = KZChartSeriesPointMarker::chartPointWithColor(
        TKColor::whiteColor(), 5, 1, static_cast<KZChartPointMarkerStyle>(7));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->size(), TKSizeMake(10, 10));
    EXPECT_EQ(KZCountPaintedPixels(unknown), 0);
}

TEST(KZChartSeriesPointMarker, RingIsHollowAndCircleIsFilled)
{
    auto ring
        = KZChartSeriesPointMarker::chartPointWithColor(TKColor::whiteColor(), 10, 2, KZChartPointMarkerStyleRing);
    auto disc = KZChartSeriesPointMarker::chartPointWithColor(
        TKColor::whiteColor(), 10, 2, KZChartPointMarkerStyleFilledCircle);
    // Pixel positions are multiplied by the image's scale, so the checks hold at any resolution;
    // the centre is at 10 points, the radius.
    const double scale = ring->scale();
    const int centre = static_cast<int>(10 * scale);
    EXPECT_EQ(ring->pixelAt(centre, centre).alpha, 0);
    EXPECT_EQ(disc->pixelAt(centre, centre).alpha, 255);
    // The ring's stroke lies one point inside the edge.
    EXPECT_GT(ring->pixelAt(centre, static_cast<int>(1 * scale)).alpha, 200);
}

TEST(KZChartSeriesPointMarker, ChevronsPointTheirWay)
{
    auto down = KZChartSeriesPointMarker::chartPointWithColor(
        TKColor::whiteColor(), 10, 2, KZChartPointMarkerStyleDownwardChevron);
    auto up = KZChartSeriesPointMarker::chartPointWithColor(
        TKColor::whiteColor(), 10, 2, KZChartPointMarkerStyleUpwardChevron);
    const double scale = down->scale();
    // The tip of the downward chevron lies low in the middle, that of the upward one high.
    const int middle = static_cast<int>(10 * scale);
    // At scale 2 these are rows 31 and 9 of 40. Each row is painted by one chevron and empty in
    // the other, which tells the directions apart.
    const int low = static_cast<int>((20 - 1 - 3) * scale) - 1;
    const int high = static_cast<int>((1 + 3) * scale) + 1;
    EXPECT_GT(down->pixelAt(middle, low).alpha, 0);
    EXPECT_EQ(down->pixelAt(middle, high).alpha, 0);
    EXPECT_GT(up->pixelAt(middle, high).alpha, 0);
    EXPECT_EQ(up->pixelAt(middle, low).alpha, 0);
}

TEST(KZGradientObject, Validity)
{
    auto white = TKColor::whiteColor();
    auto black = TKColor::blackColor();
    EXPECT_TRUE(KZGradientObject::gradientWithTopColor(white, black)->isValid());
    // A gradient is valid when there is one location for each colour. One location for two colours
    // fails, and so does an empty list, which also yields no locations array.
    EXPECT_FALSE(KZGradientObject::gradientWithColors({white, black}, {0.5})->isValid());
    EXPECT_FALSE(KZGradientObject::gradientWithColors({white, black}, {})->isValid());
    EXPECT_FALSE(KZGradientObject::gradientWithColors({white, black}, {})->_locationsArray());
    // The top and bottom colours are placed at locations 0 and 1.
    auto gradient = KZGradientObject::gradientWithTopColor(white, black)->newGradientRef();
    EXPECT_EQ(gradient->colors().size(), 2u);
    EXPECT_EQ(gradient->locations(), (std::vector<double>{0, 1}));
}

TEST(KZChartSeriesPointMarker, ZeroRadiusGivesNoImage)
{
    // Twice a radius of 0 leaves no area, so the result is null instead of an empty image, even
    // for a style that normally draws.
    EXPECT_FALSE(
        KZChartSeriesPointMarker::chartPointWithColor(TKColor::whiteColor(), 0, 1, KZChartPointMarkerStyleRing));
}
