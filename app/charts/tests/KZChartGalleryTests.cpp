// Whole dashboard charts as the renderer draws them, composed on a tinted card and written as
// PNG files into the test's temporary folder (and into KZ_CHART_PNG_DIR when set, to look at).
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "DQQueue.h"
#include "KZBarSeries.h"
#include "KZCenteredHorizontalLineSeries.h"
#include "KZChartPointDictionary.h"
#include "KZChartRenderer.h"
#include "KZChartTestSupport.h"
#include "KZDailySleepSeries.h"
#include "KZDailySleepSeriesChartPoint.h"
#include "KZLineSeries.h"
#include "KZMinMaxSeries.h"
#include "KZStackedHorizontalLineSeries.h"
#include "TKFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

// Seconds in a day, the unit of the x values here.
constexpr double kDay = 86400;
constexpr TKSize kSize = {343, 120};

// Feeds one series and its points to a renderer. Each chart below fills in the public fields
// before drawing.
class GallerySource final : public KZChartRendererDataSource {
public:
    KZChartSeriesRef series;
    KZChartPointArray points;
    double minY = 0, maxY = 0;

    // Reporting the data as loaded lets the renderer draw straight away.
    bool dataForChartRendererIsFinishedLoading(const KZChartRenderer&) override { return true; }
    uint64_t numberOfSeriesInChartRenderer(const KZChartRenderer&) override { return 1; }
    KZChartSeriesRef seriesAtIndex(const KZChartRenderer&, uint64_t) override { return series; }
    uint64_t numberOfDataPointsForSeriesAtIndex(const KZChartRenderer&, uint64_t) override { return points.size(); }
    KZChartPointRef dataPointAtIndex(const KZChartRenderer&, uint64_t point, uint64_t) override
    {
        // Not range-checked: the index has to stay below the count reported above. The last
        // argument is the series index, which doesn't matter with one series.
        return points[point];
    }
    // Drops the bounds it is offered and returns the fixed ones, so the scale of a card doesn't
    // shift with its data. The last output is left untouched.
    void adjustChartBoundsWithMin(double, double, double* minOut, double* maxOut, int64_t*) override
    {
        *minOut = minY;
        *maxOut = maxY;
    }
    std::shared_ptr<const QSDataUnit> dataUnit() const override { return nullptr; }
    std::shared_ptr<QSUnitController> unitController() override { return nullptr; }
};

// Draws through a renderer and lays the images on an orange card, as a chart cell shows them.
TKImageRef drawOnCard(const std::shared_ptr<GallerySource>& source, double days)
{
    auto renderer = KZChartRenderer::create(DQQueue::main(), source);
    renderer->setMinXValue(BSDate(0));
    renderer->setMaxXValue(BSDate(days * kDay));
    renderer->setChartInsets(TKEdgeInsetsMake(10, 12, 6, 12));
    TKImageRef chart, fill, secondary;
    bool done = false;
    // The callback fills locals by reference, so this function must not return before it has run.
    // At scale 2 the images are 686 by 240 pixels.
    renderer->renderChartWithSize(
        kSize, TKEdgeInsetsZero, 2, true, [&](TKImageRef c, TKImageRef f, TKImageRef s, bool) {
            chart = std::move(c);
            fill = std::move(f);
            secondary = std::move(s);
            done = true;
        });
    // The renderer was given the main queue, so the wait has to run the main loop instead of
    // blocking it. It gives up after 10 seconds.
    EXPECT_TRUE(BSRunLoop::main().runUntil([&] { return done; }, 10));
    // The order of layers matters: fill first, then the secondary fill, and the chart last so that
    // its lines stay on top.
    return TKGraphicsImageWithSize(kSize, true, 2, [&](TKGraphicsContext& context) {
        context.setFillColor(TKColor::colorWithRGBA(0.96, 0.45, 0.16, 1));
        context.fillRect(TKRectMake(0, 0, kSize.width, kSize.height));
        context.drawImage(fill, TKRectMake(0, 0, kSize.width, kSize.height));
        // Saving and restoring the state limits the 15 percent alpha to the secondary image;
        // otherwise the chart would be faded too.
        context.saveGState();
        context.setAlpha(0.15);
        context.drawImage(secondary, TKRectMake(0, 0, kSize.width, kSize.height));
        context.restoreGState();
        context.drawImage(chart, TKRectMake(0, 0, kSize.width, kSize.height));
    });
}

void keep(const TKImageRef& image, const BSTestTemporaryDirectory& directory, const std::string& name)
{
    // A fatal check leaves only this helper, so the remaining cards are still drawn after one
    // fails.
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->writePNGToFile(directory / (name + ".png")));
    EXPECT_TRUE(std::filesystem::exists(directory / (name + ".png")));
    KZKeepImageForViewing(image, "card-" + name);
}

// Pixels that differ from the card's colour.
int chartPixels(const TKImageRef& image)
{
    // The corner stands for the bare card, which holds as long as the insets of 12 and 10 points
    // keep the chart away from it.
    const TKPixel card = image->pixelAt(0, 0);
    int count = 0;
    // Every second pixel in both directions is enough, a quarter of the image or 41160 samples at
    // most.
    for (int y = 0; y < image->pixelHeight(); y += 2) {
        for (int x = 0; x < image->pixelWidth(); x += 2) {
            count += image->pixelAt(x, y) == card ? 0 : 1;
        }
    }
    return count;
}

} // namespace

TEST(KZChartGallery, DashboardChartsOnACard)
{
    // Has to outlive all the calls to keep, which write into it.
    BSTestTemporaryDirectory directory("kz-charts");

    auto line = std::make_shared<KZLineSeries>();
    line->setLineWidth(1);
    line->setLineColor(TKColor::whiteColor());
    line->setPointRadius(3);
    line->setFillGradient(
        KZGradientObject::gradientWithTopColor(TKColor::colorWithWhite(1, 0.8), TKColor::colorWithWhite(1, 0)));
    // Black fading to clear; drawn at 15 percent it becomes a faint shade over the white fill.
    line->setSecondaryFillGradient(
        KZGradientObject::gradientWithTopColor(TKColor::colorWithWhite(0, 1), TKColor::colorWithWhite(0, 0)));
    auto weight = std::make_shared<GallerySource>();
    weight->series = line;
    for (int day = 0; day < 30; ++day) {
        std::optional<double> value;
        // Days 11 to 15 have points without a value, which makes the gap in the line. The other
        // values stay between 68.5 and 74, inside the bounds set below.
        if (day < 11 || day > 15) {
            value = 72 + 2 * std::sin(day / 4.0) - day * 0.05;
        }
        // Half a day is added so that each point sits in the middle of its day.
        weight->points.push_back(KZChartPointNumeric::chartPointWithXValue(BSDate((day + 0.5) * kDay), value));
    }
    weight->minY = 68;
    weight->maxY = 76;
    auto lineCard = drawOnCard(weight, 30);
    keep(lineCard, directory, "line-month-with-gap");
    // The one card whose paint is counted; for the others it is enough that an image exists and
    // can be written.
    EXPECT_GT(chartPixels(lineCard), 500);

    // Working on a copy takes over the colours and gradients and leaves the first series with its
    // own point radius.
    auto yearLine = std::static_pointer_cast<KZLineSeries>(line->copyWithZone());
    yearLine->setPointRadius(1.5);
    yearLine->setPointLineWidth(1);
    auto year = std::make_shared<GallerySource>();
    year->series = yearLine;
    for (int day = 0; day < 365; ++day) {
        std::optional<double> value;
        // Leaves out single days: 13, 60, 107 and so on up to 342, eight in the year. The
        // remaining values run from about 45 to 81, within 40 to 90.
        if (day % 47 != 13) {
            value = 60 + 15 * std::sin(day / 20.0) + (day % 7);
        }
        year->points.push_back(KZChartPointNumeric::chartPointWithXValue(BSDate((day + 0.5) * kDay), value));
    }
    year->minY = 40;
    year->maxY = 90;
    keep(drawOnCard(year, 365), directory, "line-year");

    auto bars = std::make_shared<KZBarSeries>();
    bars->setBarWidth(5);
    bars->setBottomPadding(8);
    auto steps = std::make_shared<GallerySource>();
    steps->series = bars;
    const double stepsPerDay[] = {6200, 9800, 4300, 11200, 7600, 12800, 3100};
    for (int day = 0; day < 7; ++day) {
        steps->points.push_back(
            KZChartPointNumeric::chartPointWithXValue(BSDate((day + 0.5) * kDay), stepsPerDay[day]));
    }
    // The lower bound keeps its default of 0, so the bar heights are in proportion to the steps.
    steps->maxY = 14000;
    keep(drawOnCard(steps, 7), directory, "bars-week");

    auto ranges = std::make_shared<KZMinMaxSeries>();
    ranges->setMaxPointStyle(KZChartPointMarkerStyleRing);
    ranges->setMinPointStyle(KZChartPointMarkerStyleRing);
    ranges->setPointRadius(3);
    auto heart = std::make_shared<GallerySource>();
    heart->series = ranges;
    for (int day = 0; day < 30; ++day) {
        const double low = 52 + (day * 7) % 9;
        // Every sixth day has a range of just 1, so its two ring markers nearly coincide; the
        // other days span 25 to 50.
        const double high = day % 6 == 0 ? low + 1 : low + 25 + (day * 5) % 30;
        // Day 20 goes up to 140, past the upper bound of 120, so one range on the card exceeds the
        // scale.
        heart->points.push_back(KZChartPointDictionary::chartPointWithXValue(
            BSDate((day + 0.5) * kDay), {{"min", low}, {"max", day == 20 ? 140.0 : std::min(high, 118.0)}}));
    }
    heart->minY = 40;
    heart->maxY = 120;
    keep(drawOnCard(heart, 30), directory, "minmax-month");

    auto sleepSeries = std::make_shared<KZDailySleepSeries>();
    sleepSeries->setBarWidth(5);
    auto sleep = std::make_shared<GallerySource>();
    sleep->series = sleepSeries;
    for (int day = 0; day < 7; ++day) {
        auto point = std::make_shared<KZDailySleepSeriesChartPoint>();
        point->setXValue(BSDate((day + 0.5) * kDay));
        // Sleep days start at noon: 22:30 to 03:10, then 03:40 to 06:45 and so on.
        point->setTimeIntervalOffsets(
            {(10.5 + day * 0.2) * 3600, (15.2 + day * 0.1) * 3600, 15.7 * 3600, (18.75 + (day % 3) * 0.5) * 3600});
        sleep->points.push_back(point);
    }
    // The bounds stand for 21:00 to 08:00 when counted from noon. The offsets above run from 10.5
    // to 19.75 hours and so fit inside.
    sleep->minY = 9 * 3600;
    sleep->maxY = 20 * 3600;
    keep(drawOnCard(sleep, 7), directory, "sleep-week");

    auto stacked = std::make_shared<KZStackedHorizontalLineSeries>();
    stacked->setFillColor(TKColor::colorWithWhite(1, 0.5));
    stacked->setLineWidth(5);
    stacked->setLabelFont(TKFont::systemFontOfSize(10));
    stacked->setLabelColor(TKColor::whiteColor());
    // The order lists the same four values that have labels, largest first.
    stacked->setEnumeratedValueOrder({4, 3, 2, 1});
    stacked->setValueLabels({{4, "Heavy"}, {3, "Medium"}, {2, "Light"}, {1, "None"}});
    auto flow = std::make_shared<GallerySource>();
    flow->series = stacked;
    const int flowByDay[] = {3, 4, 4, 3, 2, 2, 1};
    for (int day = 0; day < 7; ++day) {
        // Each day gives two points with the same value, its start and a point 0.8 of a day later,
        // which leaves a fifth of a day clear before the next. Over 30 days in 319 points, that is
        // a stretch of about 8.5 points.
        const double start = (day + 2) * kDay;
        flow->points.push_back(KZChartPointNumeric::chartPointWithXValue(BSDate(start), flowByDay[day]));
        flow->points.push_back(KZChartPointNumeric::chartPointWithXValue(BSDate(start + 0.8 * kDay), flowByDay[day]));
    }
    // One above the largest value, 4, so the top row isn't at the very edge of the scale.
    flow->maxY = 5;
    keep(drawOnCard(flow, 30), directory, "stacked-month");

    auto centred = std::make_shared<KZCenteredHorizontalLineSeries>();
    centred->setAccentColor(TKColor::whiteColor());
    centred->setLineWidth(5);
    auto mindful = std::make_shared<GallerySource>();
    mindful->series = centred;
    // Single days and runs of neighbours: 1 and 2, then 5 alone, then 9 to 11. Each is a pair of
    // points 0.7 of a day apart, so neighbours stay separate.
    for (int day : {1, 2, 5, 9, 10, 11}) {
        mindful->points.push_back(KZChartPointNumeric::chartPointWithXValue(BSDate(day * kDay), 0));
        mindful->points.push_back(KZChartPointNumeric::chartPointWithXValue(BSDate((day + 0.7) * kDay), 0));
    }
    // The last pair has the value 1 instead of 0 and spans four days, from 15.5 to 19.5, so the
    // card shows a long stretch beside the short ones.
    mindful->points.push_back(KZChartPointNumeric::chartPointWithXValue(BSDate(15.5 * kDay), 1));
    mindful->points.push_back(KZChartPointNumeric::chartPointWithXValue(BSDate(19.5 * kDay), 1));
    mindful->maxY = 1;
    keep(drawOnCard(mindful, 30), directory, "centred-month");
}
