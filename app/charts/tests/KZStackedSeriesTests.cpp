/*
 * Renders series that place marks in horizontal rows or along one middle line, then samples pixels
 * to see what was drawn where. The stacked series take their rows from a list of values and space
 * them evenly over the height, while each point's value or keys decide which row it marks. The
 * centred series has a single line and uses the value to choose between a period, an accent and
 * nothing. Most pictures are 100 wide over 100 seconds, so an x position reads directly as a time.
 */
#include "KZCenteredHorizontalLineSeries.h"
#include "KZChartPointDictionary.h"
#include "KZChartTestSupport.h"
#include "KZStackedDotSeries.h"
#include "KZStackedHorizontalLineSeries.h"
#include "TKFont.h"

#include <gtest/gtest.h>

namespace {

// The numbers are deliberately out of numeric order, so a series that sorted its rows by value
// would fail the row test.
constexpr int64_t kA = 7;
constexpr int64_t kB = 3;
constexpr int64_t kC = 5;

std::shared_ptr<KZStackedHorizontalLineSeries> stacked()
{
    auto series = std::make_shared<KZStackedHorizontalLineSeries>();
    series->setEnumeratedValueOrder({kA, kB, kC});
    series->setValueLabels({{kA, "Light"}, {kB, ""}, {kC, "Heavy"}});
    series->setLabelFont(TKFont::systemFontOfSize(10));
    series->setLabelColor(TKColor::whiteColor());
    series->setFillColor(TKColor::whiteColor());
    series->setLineWidth(4);
    return series;
}

// Pairs are kept in the order of the callbacks, so comparing the vector checks the sequence of the
// rows as well as their heights. The points handed to the block are ignored.
std::vector<std::pair<int64_t, double>> rowsOf(const KZStackedValueSeries& series)
{
    std::vector<std::pair<int64_t, double>> rows;
    series.enumerateChartPointsWithBlock(
        [&](const std::vector<TKPoint>*, int64_t value, double y) { rows.emplace_back(value, y); });
    return rows;
}

// Points at x = 0, 10, 20, ... seconds with the given values, drawn over 0...100 seconds in an
// image 100 wide and 40 high.
KZChartPointArray valuePoints(const std::vector<std::optional<double>>& values)
{
    KZChartPointArray points;
    for (std::size_t i = 0; i < values.size(); ++i) {
        points.push_back(KZTestPoint(10.0 * static_cast<double>(i), values[i]));
    }
    return points;
}

// Both ends are included, and an empty span (fromX greater than toX) counts as painted. The row y
// comes before the x values here, the reverse of KZIsTransparent.
bool rowPaintedBetween(const TKImageRef& image, int y, int fromX, int toX)
{
    for (int x = fromX; x <= toX; ++x) {
        if (KZIsTransparent(image, x, y)) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(KZStackedValueSeries, RowsInTheirOrder)
{
    auto series = stacked();
    (void)KZRenderSeriesLayer(*series, KZTestLayerFill, {100, 40}, 0, 1, 0, 100, valuePoints({7, 7}));
    // Rows sit at height * (index + 1) / (count + 1): three rows in 40 points give 10, 20 and 30.
    // Rows b and c are listed although the points have only a's value.
    EXPECT_EQ(rowsOf(*series), (std::vector<std::pair<int64_t, double>>{{kA, 10}, {kB, 20}, {kC, 30}}));

    // The same series is rendered again, so the rows of the first rendering must be gone and not
    // just left undrawn.
    series->setEnumeratedValueOrder({});
    auto nothing = KZRenderSeriesLayer(*series, KZTestLayerChart, {100, 40}, 0, 1, 0, 100, valuePoints({7, 7}));
    EXPECT_TRUE(rowsOf(*series).empty());
    EXPECT_EQ(KZCountPaintedPixels(nothing), 0);
    EXPECT_EQ(KZCountPaintedPixels(
                  KZRenderSeriesLayer(*series, KZTestLayerFill, {100, 40}, 0, 1, 0, 100, valuePoints({7, 7}))),
        0);
}

// Points are paired within their own value, so the 4 at 40 s does not break c's line from 30 to 50
// s. Each pair is closed before the next begins; otherwise c's third point would stretch the line
// on to 80 s.
TEST(KZStackedHorizontalLineSeries, PairsOfPointsBecomeLinesInTheirRow)
{
    auto series = stacked();
    // Value a from 0 to 10 s; value c from 30 to 50 s and a lone third c at 80 s; values outside
    // the order at 20, 40, 60 and 70 s.
    const auto points = valuePoints({7, 7, 2, 5, 4, 5, 9, 9, 5});
    auto fill = KZRenderSeriesLayer(*series, KZTestLayerFill, {100, 40}, 0, 1, 0, 100, points);
    KZKeepImageForViewing(fill, "stacked-lines");
    // Sampled 2 points inside each end, so the result does not hinge on how the line's ends are
    // drawn.
    EXPECT_TRUE(rowPaintedBetween(fill, 10, 2, 8)); // a: the first two a points, 0 and 10 s
    EXPECT_TRUE(rowPaintedBetween(fill, 30, 32, 48)); // c: 30 to 50 s
    EXPECT_TRUE(KZIsTransparent(fill, 80, 30)); // the third c only starts a sub-path
    EXPECT_TRUE(KZIsTransparent(fill, 65, 20)); // 9 is in no row; b has no points
    EXPECT_TRUE(KZIsTransparent(fill, 65, 10));
    EXPECT_TRUE(KZIsTransparent(fill, 65, 30));
}

TEST(KZStackedValueSeries, LabelsOnlyWhereThereIsText)
{
    auto series = stacked();
    // b has points but an empty label, a has a label but no points.
    auto chart = KZRenderSeriesLayer(*series, KZTestLayerChart, {100, 40}, 0, 1, 0, 100, valuePoints({3, 3}));
    KZKeepImageForViewing(chart, "stacked-labels");
    // Looks at a band 5 pixels high around the row's centre, because the exact pixels of the
    // glyphs depend on the font.
    auto paintedNear = [&](int y) {
        for (int x = 40; x < 88; ++x) {
            for (int dy = -2; dy <= 2; ++dy) {
                if (!KZIsTransparent(chart, x, y + dy)) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(paintedNear(10));
    EXPECT_FALSE(paintedNear(20));
    EXPECT_TRUE(paintedNear(30));
    // Labels end 12 points before the right edge.
    for (int y = 0; y < 40; ++y) {
        // The labels' right edge is at 100 - 12 = 88, and the scan starts just past it.
        for (int x = 89; x < 100; ++x) {
            EXPECT_TRUE(KZIsTransparent(chart, x, y)) << x << "," << y;
        }
    }
}

TEST(KZStackedValueSeries, CopiesCarryRowsAndStyle)
{
    auto series = stacked();
    auto copy = std::dynamic_pointer_cast<KZStackedHorizontalLineSeries>(series->copyWithZone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->enumeratedValueOrder(), series->enumeratedValueOrder());
    EXPECT_EQ(copy->valueLabels(), series->valueLabels());
    EXPECT_EQ(copy->lineWidth(), 4);
    EXPECT_EQ(copy->fillColor(), series->fillColor());

    // The dot series adds a radius and a marker style of its own, which its copy has to carry as
    // well.
    KZStackedDotSeries dots;
    dots.setPointRadius(3);
    dots.setPointStyle(KZChartPointMarkerStyleRing);
    auto dotCopy = std::dynamic_pointer_cast<KZStackedDotSeries>(dots.copyWithZone());
    ASSERT_TRUE(dotCopy);
    EXPECT_EQ(dotCopy->pointRadius(), 3);
    EXPECT_EQ(dotCopy->pointStyle(), KZChartPointMarkerStyleRing);
}

// A dot series reads one flag per row, keyed by the row's value written as text: "7" is a's row
// and "3" is b's. A key that is present but false draws nothing. Two rows in 30 points put them at
// y 10 and 20.
TEST(KZStackedDotSeries, MarksFlaggedRows)
{
    KZStackedDotSeries dots;
    dots.setEnumeratedValueOrder({kA, kB});
    dots.setPointColor(TKColor::whiteColor());
    dots.setPointStyle(KZChartPointMarkerStyleFilledCircle);
    dots.setPointRadius(3);
    KZChartPointArray points = {
        KZChartPointDictionary::chartPointWithXValue(BSDate(50), {{"7", true}, {"3", false}}),
    };
    auto chart = KZRenderSeriesLayer(dots, KZTestLayerChart, {100, 30}, 0, 1, 0, 100, points);
    EXPECT_FALSE(KZIsTransparent(chart, 50, 10));
    EXPECT_TRUE(KZIsTransparent(chart, 50, 20));
}

// Points with value 0 are joined two by two along y 10, half the height. A width of 4 covers y 8
// to 12, which leaves y 4 empty. The accent at 45 s lies in the gap between the periods and leaves
// no trace in the fill layer.
TEST(KZCenteredHorizontalLineSeries, PeriodsAlongTheMiddle)
{
    KZCenteredHorizontalLineSeries series;
    series.setFillColor(TKColor::whiteColor());
    series.setLineWidth(4);
    // Periods 10-30 s and 60-80 s, an unjoined last start at 90 s, an accent at 45 s and a value
    // that draws nothing at 50 s.
    KZChartPointArray points = {KZTestPoint(10, 0), KZTestPoint(30, 0), KZTestPoint(45, 1), KZTestPoint(50, 2),
        KZTestPoint(60, 0), KZTestPoint(80, 0), KZTestPoint(90, 0)};
    auto fill = KZRenderSeriesLayer(series, KZTestLayerFill, {100, 20}, 0, 1, 0, 100, points);
    EXPECT_TRUE(rowPaintedBetween(fill, 10, 10, 30));
    EXPECT_TRUE(rowPaintedBetween(fill, 10, 60, 80));
    EXPECT_TRUE(KZIsTransparent(fill, 45, 10));
    EXPECT_TRUE(KZIsTransparent(fill, 90, 10));
    EXPECT_TRUE(KZIsTransparent(fill, 20, 4));
}

TEST(KZCenteredHorizontalLineSeries, AccentIsARingWithAHole)
{
    KZCenteredHorizontalLineSeries series;
    series.setAccentColor(TKColor::whiteColor());
    // The line width also sets the accent's size: 10 across outside and half of that for the hole.
    // The ring is therefore painted between 2.5 and 5 points from its centre, which takes in x 53
    // and 46 but not 51 or 56.
    series.setLineWidth(10);
    KZChartPointArray points = {KZTestPoint(50, 1), KZTestPoint(20, 2)};
    // At scale 1 with the mask at the screen's scale.
    auto chart = KZRenderSeriesLayer(series, KZTestLayerChart, {100, 20}, 0, 1, 0, 100, points);
    KZKeepImageForViewing(chart, "centred-accent");
    // Outer diameter 10, hole 5 across, centred on (50, 10).
    EXPECT_TRUE(KZIsTransparent(chart, 50, 10));
    EXPECT_TRUE(KZIsTransparent(chart, 51, 10));
    EXPECT_FALSE(KZIsTransparent(chart, 53, 10));
    EXPECT_FALSE(KZIsTransparent(chart, 46, 10));
    EXPECT_TRUE(KZIsTransparent(chart, 56, 10));
    EXPECT_TRUE(KZIsTransparent(chart, 50, 16));
    EXPECT_TRUE(KZIsTransparent(chart, 20, 10));
}

TEST(KZCenteredHorizontalLineSeries, DefaultsAndCopy)
{
    KZCenteredHorizontalLineSeries series;
    EXPECT_EQ(series.lineWidth(), 3);
    EXPECT_DOUBLE_EQ(series.fillColor()->alpha(), 0.5);
    // There is no accent colour by default, so one is set before copying; otherwise the comparison
    // would hold for two empty colours.
    EXPECT_FALSE(series.accentColor());
    series.setAccentColor(TKColor::whiteColor());
    auto copy = std::dynamic_pointer_cast<KZCenteredHorizontalLineSeries>(series.copyWithZone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->accentColor(), series.accentColor());
}
