/*
 * Tests an interactive health graph from selection and scaling to scrolling and drawn pixels. A
 * fixture builds a graph with a recording delegate that supplies its series, and each series draws
 * its points from a maker function called with a date range and zoom level. Some tests call the
 * view's selection and scroll entry points directly and read what the delegate heard. Others
 * render an image and probe colours at places computed from dates and values. One test puts the
 * graph in a window and drives it with simulated touches.
 */
#include "BSTestSupport.h"
#include "BSTimeZone.h"
#include "QSGraphTestSupport.h"
#include "QSUIDateLabel.h"
#include "QSUIInteractiveChartDateLabelSlider.h"
#include "TKDriver.h"
#include "TKDriverGestures.h"
#include "TKToolkitTestSupport.h"
#include "TKViewController.h"
#include "TKWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr double kEnd = 795'225'600; // 2026-03-15 00:00 UTC
const TKSize kSize{667, 375};

// UTC is set as the default time zone so that kEnd falls on a local midnight and day and month
// blocks line up with the dates the tests compute.
class QSGraphViewTest : public ::testing::Test {
protected:
    void SetUp() override { BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("UTC")); }
    void TearDown() override { BSTimeZone::setDefaultTimeZone(std::nullopt); }

    // Returns a graph that shows the last screenful before kEnd within a year of data. The
    // delegate is replaced on each call, so its counts start afresh, which lets a loop expect
    // exactly one begin and one end for each graph. Ranges are set before the reload and the
    // layout, so that the series load for the span under test.
    std::shared_ptr<QSGraphView> makeGraph(int64_t zoom, const std::vector<QSGraphSeriesRef>& series)
    {
        _delegate = std::make_shared<QSGraphTestDelegate>();
        _delegate->series = series;
        auto graph = QSGraphTestMakeGraphView(zoom, kSize);
        graph->setDelegate(_delegate);
        graph->setAxisRange({BSDate(kEnd - 365 * 86400.0), BSDate(kEnd)});
        const double span = QSGraphZoomLevelConfiguration::configurationForZoomLevel(zoom).canonicalSize();
        graph->setVisibleDateRange({BSDate(kEnd - span), BSDate(kEnd)});
        graph->setNeedsReloadSeries();
        graph->layoutIfNeeded();
        (void)graph->graphSeries();
        return graph;
    }

    std::shared_ptr<QSGraphTestDelegate> _delegate;
};

// Joins a series of the given kind to generated data and a linear axis. Tests may replace the rule
// or fix the value range afterwards.
QSGraphSeriesRef seriesWithPoints(QSGraphTestSeriesKind kind, const QSGraphMemoryDataSource::Maker& maker)
{
    auto series = QSGraphTestMakeSeries(kind, TKColor::systemRedColor());
    series->setDataSource(std::make_shared<QSGraphMemoryDataSource>(maker));
    series->setAxisScalingRule(std::make_shared<QSAxisScalingRule>(QSAxisScalingRule::KindLinear));
    return series;
}

// The data of each kind in the gallery and the selection tests.
QSGraphMemoryDataSource::Maker makerForKind(QSGraphTestSeriesKind kind)
{
    // Captures the kind by value, because the function is kept by a data source and called long
    // after makerForKind() has returned.
    return [kind](const BSDate& start, const BSDate& end, int64_t zoom) {
        const double step = QSGraphTestPointStep(zoom);
        const bool periods = kind == QSGraphTestHorizontalPeriods || kind == QSGraphTestSingleLine;
        // Periods are placed two steps apart and last at most one step, so there is a gap after
        // each of them. The selection test repeats this doubling when it computes a point's index.
        const double pointStep = periods ? step * 2 : step;
        auto points = QSGraphTestPoints(start, end, pointStep, [&](QSGraphSeriesPoint& point) {
            // Derived from the date and not from a counter, so a given date gets the same values
            // whichever block asks for it.
            const double t = point.startDate.timeIntervalSinceReferenceDate() / pointStep;
            // Lies between 0 and 1, which keeps each kind in a plausible band: bars, for example,
            // between 4000 and 12000, and minima between 52 and 60.
            const double wave = std::sin(t * 0.9) * 0.5 + 0.5;
            switch (kind) {
            case QSGraphTestMinMax:
                point.minValue = 52 + 8 * wave;
                point.maxValue = 110 + 40 * std::fabs(std::cos(t * 0.7));
                point.value = *point.maxValue;
                break;
            case QSGraphTestBar: point.value = 4000 + 8000 * wave; break;
            case QSGraphTestSleep:
                point.categoryValue = 0;
                // Durations are in seconds: 7.5 to 8.5 hours.
                point.value = (7.5 + wave) * 3600;
                break;
            case QSGraphTestHorizontalPeriods:
                point.reportsDateRange = true;
                point.categoryValue = static_cast<int64_t>(t) % 2;
                point.endDate = point.startDate + step * (0.6 + 0.3 * wave);
                break;
            case QSGraphTestSingleLine:
                point.reportsDateRange = true;
                point.value = 1 + static_cast<int64_t>(t) % 4;
                point.endDate = point.startDate + step;
                break;
            // Two bands per point: the upper starts at 112 to 118 and is 8 high, the lower starts
            // at 72 to 77 and is 6 high.
            case QSGraphTestBloodPressure:
                point.minValue = 112 + 6 * wave;
                point.maxValue = *point.minValue + 8;
                point.secondaryMinValue = 72 + 5 * wave;
                point.secondaryMaxValue = *point.secondaryMinValue + 6;
                point.value = *point.maxValue;
                break;
            default: point.value = 60 + 10 * wave; break;
            }
            // Tags each point with its own start, so that a selection can be traced back to the
            // point it came from.
            point.userInfo = point.startDate.timeIntervalSinceReferenceDate();
        });
        if (kind == QSGraphTestSleep) {
            // An asleep bar on the same night as each in-bed bar.
            const size_t nights = points.size();
            // The number of nights is taken before the loop because the loop appends to the same
            // array; testing against the growing size would never end. Each copy is 45 minutes
            // shorter, so a night of 28800 seconds gives 26100 asleep. All copies follow all
            // originals, an order the selection test relies on.
            for (size_t i = 0; i < nights; ++i) {
                auto asleep = points[i];
                asleep.categoryValue = 1;
                asleep.value -= 2700;
                points.push_back(asleep);
            }
        }
        return points;
    };
}

} // namespace

TEST_F(QSGraphViewTest, SelectionContextsNameThePointUnderTheFingerForEachKind)
{
    struct Case {
        QSGraphTestSeriesKind kind;
        int64_t zoom;
        bool reportsRange;
    };
    // Only the two kinds whose points carry an end date expect a range here; for the others both
    // bounds of the selected date range are equal.
    const Case cases[] = {{QSGraphTestLine, 2, false}, {QSGraphTestMinMax, 2, false}, {QSGraphTestBar, 3, false},
        {QSGraphTestSleep, 2, false}, {QSGraphTestHorizontalPeriods, 3, true}, {QSGraphTestSingleLine, 2, true},
        {QSGraphTestBloodPressure, 2, false}};
    for (const Case& c : cases) {
        auto series = seriesWithPoints(c.kind, makerForKind(c.kind));
        auto graph = makeGraph(c.zoom, {series});
        const TKRect plot = graph->_plotRect();
        const double span = QSGraphZoomLevelConfiguration::configurationForZoomLevel(c.zoom).canonicalSize();
        // The finger in the middle of the plot; the point whose interval holds the middle date.
        graph->_beginSelectionAtPoint({TKRectGetMidX(plot), TKRectGetMidY(plot)});
        ASSERT_EQ(_delegate->began, 1) << c.kind;
        ASSERT_FALSE(_delegate->updates.empty()) << c.kind;
        const auto context = _delegate->updates.back();
        ASSERT_TRUE(context && context->selectedSeries()) << c.kind;
        EXPECT_EQ(context->selectedSeries(), series) << c.kind;
        ASSERT_TRUE(context->selectedPointXValue()) << c.kind;
        // The selected point need not lie exactly under the finger, so a distance of two data
        // steps is allowed, converted from seconds to screen width by the visible span.
        EXPECT_NEAR(*context->selectedPointXValue(), TKRectGetMidX(plot),
            plot.size.width * QSGraphTestPointStep(c.zoom) * 2 / span)
            << c.kind;
        const auto& range = context->selectedPointDateRange();
        ASSERT_TRUE(range.minValue() && range.maxValue()) << c.kind;
        EXPECT_EQ(*range.maxValue() != *range.minValue(), c.reportsRange) << c.kind;
        // The read-out is the one made for that very point: its start date.
        ASSERT_TRUE(context->userInfo().has_value()) << c.kind;
        EXPECT_EQ(std::any_cast<double>(context->userInfo()), range.minValue()->timeIntervalSinceReferenceDate())
            << c.kind;
        ASSERT_TRUE(context->selectedPathIndex()) << c.kind;
        // The path index is the point's place in its block.
        const auto block = QSGraphSeriesDataBlockPathContainingDate(*range.minValue(), c.zoom);
        const auto blockStart = QSGraphSeriesDataBlockPathStartDate(block);
        const double step = QSGraphTestPointStep(c.zoom) * (c.reportsRange ? 2 : 1);
        // (Sleep blocks list the nights' in-bed points before their asleep points.)
        const int64_t night = std::llround((*range.minValue() - blockStart) / step);
        if (c.kind != QSGraphTestSleep) {
            EXPECT_EQ(*context->selectedPathIndex(), night) << c.kind;
        } else {
            // Either bar of a night may be hit. In a month of 31 nights, the night at place 10 is
            // entry 10 as an in-bed bar and entry 41 as an asleep bar, and both reduce to 10.
            EXPECT_EQ(*context->selectedPathIndex() % 31 % 30, night % 31 % 30) << c.kind;
        }
        // Ending the selection tells the delegate once and drops the context, so no selection is
        // left on the graph.
        graph->_endSelection();
        EXPECT_EQ(_delegate->ended, 1) << c.kind;
        EXPECT_FALSE(graph->_selectionContext());
    }
}

TEST_F(QSGraphViewTest, StatisticsPointsCarryTheirIntervalForTheDateLabel)
{
    auto series = seriesWithPoints(QSGraphTestBar, makerForKind(QSGraphTestBar));
    auto graph = makeGraph(QSGraphZoomLevelDay, {series});
    graph->_beginSelectionAtPoint({TKRectGetMidX(graph->_plotRect()), 100});
    const auto context = _delegate->updates.back();
    // At day zoom a bar covers one hour, given as calendar components from which a label can write
    // the interval.
    EXPECT_EQ(context->pointIntervalComponents().hour(), 1);
}

TEST_F(QSGraphViewTest, AutoScaleFitsWholeStepsOfTheVisibleValues)
{
    struct Case {
        const char* what;
        QSGraphTestSeriesKind kind;
        double low, high;
        double expectedMin, expectedMax;
    };
    // Limits are rounded outwards to whole steps. The single value 70 is first widened by 7 on
    // each side to 63...77, which then grows to 60...80. Bars start from 0 even though their
    // lowest value is 4000, and 12000 rounds up to 15000.
    const Case cases[] = {
        // Four steps of 25 (1, 2, 2.5 or 5 times a power of ten) hold 52...148.
        {"heart rate between 52 and 148", QSGraphTestMinMax, 52, 148, 50, 150},
        {"bars include zero", QSGraphTestBar, 4000, 12000, 0, 15000},
        {"one value gets a tenth of room either side", QSGraphTestLine, 70, 70, 60, 80},
        {"small fractions", QSGraphTestLine, 0.21, 0.38, 0.2, 0.4},
    };
    for (const Case& c : cases) {
        auto series = seriesWithPoints(c.kind, [&](const BSDate& start, const BSDate& end, int64_t zoom) {
            // Alternates low and high values so that both ends of the range appear in the visible
            // part. The counter starts again for each request.
            size_t i = 0;
            return QSGraphTestPoints(start, end, QSGraphTestPointStep(zoom), [&](QSGraphSeriesPoint& point) {
                const double v = (i++ % 2) ? c.high : c.low;
                point.value = v;
                // A min-max point is scaled by its two bounds, so each one carries the full range.
                if (c.kind == QSGraphTestMinMax) {
                    point.minValue = c.low;
                    point.maxValue = c.high;
                }
            });
        });
        auto graph = makeGraph(QSGraphZoomLevelWeek, {series});
        // Without animation the new limits can be read at once.
        graph->forceYAxisAutoScaleAnimated(false);
        ASSERT_TRUE(series->_minYValue() && series->_maxYValue()) << c.what;
        // The tolerance is for steps such as 0.2, which have no exact binary form.
        EXPECT_NEAR(*series->_minYValue(), c.expectedMin, 1e-9) << c.what;
        EXPECT_NEAR(*series->_maxYValue(), c.expectedMax, 1e-9) << c.what;
    }
}

TEST_F(QSGraphViewTest, ScrollingStaysWithinTheAxisRangeAndTellsTheDelegate)
{
    // Overrides a single callback and supplies no series, so scrolling is tested apart from
    // loading and drawing data.
    struct Recorder final : QSGraphViewDelegate {
        std::vector<QSValueRange<BSDate>> ranges;
        void didUpdateVisibleDateRange(QSGraphView&, const QSValueRange<BSDate>& range) override
        {
            ranges.push_back(range);
        }
    };
    auto recorder = std::make_shared<Recorder>();
    auto graph = QSGraphTestMakeGraphView(QSGraphZoomLevelWeek, kSize);
    graph->setDelegate(recorder);
    graph->setAxisRange({BSDate(kEnd - 30 * 86400.0), BSDate(kEnd)});
    graph->layoutIfNeeded();
    // The first layout shows the latest week.
    ASSERT_TRUE(graph->visibleDateRange().maxValue());
    EXPECT_EQ(*graph->visibleDateRange().maxValue(), BSDate(kEnd));
    // Dragging to the left would show the future: it stays.
    graph->_handleScroll({}, -200, 0);
    EXPECT_EQ(*graph->visibleDateRange().maxValue(), BSDate(kEnd));
    // Dragging right by the whole width goes back one week.
    graph->_handleScroll({}, static_cast<TKFloat>(graph->_plotRect().size.width), 0);
    // The distance is turned into time through the plot width, so the result may differ from a
    // week by a fraction of a second.
    EXPECT_NEAR(*graph->visibleDateRange().maxValue() - BSDate(kEnd), -7 * 86400.0, 1);
    // Far beyond the start: the first week.
    graph->_handleScroll({}, 100000, 0);
    // The range is stopped at the axis start and keeps its place there exactly, however far the
    // drag would go.
    EXPECT_EQ(*graph->visibleDateRange().minValue(), BSDate(kEnd - 30 * 86400.0));
    EXPECT_FALSE(recorder->ranges.empty());
    // The zoom cannot leave the page's scope.
    graph->setXAxisDateZoom(QSGraphZoomLevelDay);
    EXPECT_EQ(graph->xAxisDateZoom(), QSGraphZoomLevelWeek);
}

TEST_F(QSGraphViewTest, DateLabelWritesSingleDatesAndRanges)
{
    QSUIDateLabel label;
    const BSDate start(kEnd + 9 * 3600 + 41 * 60);
    // Equal bounds mean a single moment, here 09:41 UTC; different bounds make the label write
    // both ends with a dash between them. The checks look for fragments because the fixture fixes
    // the time zone but not the locale.
    label.setDateRange({start, start}, QSUIDateLabelFormatTemplateDateTime);
    EXPECT_NE(label.text().find("9:41"), std::string::npos) << label.text();
    label.setDateRange({start, start + 3600}, QSUIDateLabelFormatTemplateDateTime);
    EXPECT_NE(label.text().find("10:41"), std::string::npos) << label.text();
    EXPECT_NE(label.text().find("–"), std::string::npos) << label.text();
    label.setDateRange({start, start}, QSUIDateLabelFormatTemplateMonthYear);
    EXPECT_NE(label.text().find("2026"), std::string::npos) << label.text();
}

TEST_F(QSGraphViewTest, DateSliderKeepsTheLabelOfAPeriodThatBeganOffScreen)
{
    QSUIInteractiveChartDateLabelSlider slider(TKRectMake(0, 0, 600, 10));
    slider.setGranularity(QSUIDateLabelSliderGranularityMonth);
    // 10 February to 10 April: February's label sits at the left edge, March's and April's at
    // their first days.
    slider.setDateRange({BSDate(kEnd - 32 * 86400.0), BSDate(kEnd + 27 * 86400.0)});
    const auto labels = slider._placedLabels();
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].x, 0);
    // The range is 59 days over 600 points of width and March begins 18 days in, so its label
    // belongs near x = 183. Had February's label been dropped, March's would come first in the
    // list.
    EXPECT_GT(labels[1].x, 100);
    EXPECT_NE(labels[1].text.find("March"), std::string::npos) << labels[1].text;
}

// MARK: - Pixels and pictures

namespace {

// Lays the graph out first so that the picture shows the current ranges. The scale of 2 gives two
// image pixels per point, which is why the probes below multiply their coordinates by 2.
TKImageRef snapshot(QSGraphView& graph)
{
    graph.layoutIfNeeded();
    return graph.snapshotImage(2);
}

// Writes nothing unless QS_GRAPH_PNG_DIR is set, so an ordinary run leaves no files behind.
void writeToGallery(const TKImageRef& image, const std::string& name)
{
    if (const char* folder = std::getenv("QS_GRAPH_PNG_DIR")) {
        std::filesystem::create_directories(folder);
        image->writePNGToFile(std::filesystem::path(folder) / (name + ".png"));
    }
}

// Tests the tint and not the strength: a pale 255, 200, 200 passes because red leads by more than
// 40, while white and grey fail.
bool isReddish(const TKPixel& pixel) { return pixel.red > pixel.green + 40 && pixel.red > pixel.blue + 40; }

// The series' full colour, not the pale row tracks.
bool isStrongRed(const TKPixel& pixel) { return pixel.red > 200 && pixel.green < 120 && pixel.blue < 120; }

} // namespace

TEST_F(QSGraphViewTest, MinMaxBarEndsAtItsMinimumAndMaximum)
{
    // One point a day at 60 and 120; the axis fitted to [60, 120] exactly, so the ends are the
    // top and bottom of the plot.
    auto series = seriesWithPoints(QSGraphTestMinMax, [](const BSDate& start, const BSDate& end, int64_t zoom) {
        return QSGraphTestPoints(start, end, QSGraphTestPointStep(zoom), [](QSGraphSeriesPoint& point) {
            point.minValue = 60;
            point.maxValue = 120;
            point.value = 120;
        });
    });
    auto graph = makeGraph(QSGraphZoomLevelWeek, {series});
    // Sets the value range by hand so that the height of 60 and 120 in the plot is known in
    // advance: a fifth of the way up from the bottom and a fifth of the way down from the top.
    series->_setYRange(40, 140);
    const auto image = snapshot(*graph);
    writeToGallery(image, "pixel-minmax");
    // A second mapping with the same plot, dates and values as the graph. It tells where a date
    // and a value should appear in the image; if its ranges differed from the graph's, the probes
    // would miss the bar.
    QSGraphSeriesRenderContext mapping;
    mapping.plotRect = graph->_plotRect();
    mapping.minYValue = 40;
    mapping.maxYValue = 140;
    mapping.startDate = *graph->visibleDateRange().minValue();
    mapping.endDate = *graph->visibleDateRange().maxValue();
    // Noon of the fourth day, the middle of that day's column.
    const double x = mapping.xForDate(mapping.startDate + 3.5 * 86400);
    const double yMin = mapping.yForValue(60);
    const double yMax = mapping.yForValue(120);
    // Allowance for the rings, which reach a little beyond the exact heights of the minimum and
    // maximum.
    const double marker = QSUIOnePixel() + 3;
    auto at = [&](double px, double py) { return image->pixelAt(static_cast<int>(px * 2), static_cast<int>(py * 2)); };
    // The capsule between the ends is tinted; beyond the markers it is background.
    EXPECT_TRUE(isReddish(at(x, (yMin + yMax) / 2))) << "middle of the bar";
    // Screen coordinates grow downwards, so the minimum has the larger y: adding goes below the
    // bar there, and subtracting goes above it at the maximum.
    EXPECT_TRUE(isReddish(at(x, yMin + marker - 1))) << "ring at the minimum";
    EXPECT_TRUE(isReddish(at(x, yMax - marker + 1))) << "ring at the maximum";
    EXPECT_FALSE(isReddish(at(x, yMin + marker + 3))) << "below the minimum";
    EXPECT_FALSE(isReddish(at(x, yMax - marker - 3))) << "above the maximum";
}

TEST_F(QSGraphViewTest, HorizontalPeriodsLieOnTheRowOfTheirValue)
{
    // 06:00-09:00 of value 0 and 12:00-14:00 of value 1 on the last day.
    auto series = seriesWithPoints(QSGraphTestHorizontalPeriods, [](const BSDate& start, const BSDate&, int64_t) {
        QSGraphSeriesPointArray points;
        for (const auto& [from, to, value] : {std::tuple{6.0, 9.0, 0}, std::tuple{12.0, 14.0, 1}}) {
            QSGraphSeriesPoint point;
            point.startDate = start + from * 3600;
            point.endDate = start + to * 3600;
            point.xValue = point.startDate;
            point.categoryValue = value;
            point.reportsDateRange = true;
            points.push_back(point);
        }
        return points;
    });
    auto graph = makeGraph(QSGraphZoomLevelDay, {series});
    const auto image = snapshot(*graph);
    writeToGallery(image, "pixel-horizontal");
    const TKRect plot = graph->_plotRect();
    // The rows of the two values have their centres at a fifth and four fifths of the plot height,
    // value 0 on top.
    const double row0 = plot.origin.y + plot.size.height * 0.2;
    const double row1 = plot.origin.y + plot.size.height * 0.8;
    auto xAt = [&](double hour) { return plot.origin.x + plot.size.width * hour / 24; };
    auto at = [&](double px, double py) { return image->pixelAt(static_cast<int>(px * 2), static_cast<int>(py * 2)); };
    // Each period is probed on its own row and on the other, so swapped rows would fail as surely
    // as missing bars. The strict colour test is needed because a pale track would pass the looser
    // one.
    EXPECT_TRUE(isStrongRed(at(xAt(7.5), row0)));
    EXPECT_FALSE(isStrongRed(at(xAt(7.5), row1)));
    EXPECT_TRUE(isStrongRed(at(xAt(13), row1)));
    EXPECT_FALSE(isStrongRed(at(xAt(13), row0)));
    // Nothing of the period beyond its end, nor above or below its bar.
    EXPECT_FALSE(isStrongRed(at(xAt(9) + 2, row0)));
    EXPECT_FALSE(isStrongRed(at(xAt(7.5), row0 - 6)));
}

TEST_F(QSGraphViewTest, GalleryOfEachSeriesKindAtTwoZooms)
{
    const std::pair<QSGraphTestSeriesKind, const char*> kinds[]
        = {{QSGraphTestLine, "line"}, {QSGraphTestScatter, "scatter"}, {QSGraphTestMinMax, "minmax"},
            {QSGraphTestBar, "bar"}, {QSGraphTestSleep, "sleep"}, {QSGraphTestHorizontalPeriods, "horizontal"},
            {QSGraphTestSingleLine, "singleline"}, {QSGraphTestBloodPressure, "bloodpressure"}};
    for (const auto& [kind, name] : kinds) {
        for (const int64_t zoom : {QSGraphZoomLevelWeek, QSGraphZoomLevelDay}) {
            auto series = seriesWithPoints(kind, makerForKind(kind));
            // Sleep values are seconds, so its axis is scaled and stepped as durations instead of
            // plain numbers.
            if (kind == QSGraphTestSleep) {
                series->setAxisScalingRule(std::make_shared<QSAxisScalingRule>(QSAxisScalingRule::KindDuration));
                series->yAxis()->setStepStyle(QSNumericAxisStepStyleDuration);
            }
            auto graph = makeGraph(zoom, {series});
            graph->forceYAxisAutoScaleAnimated(false);
            auto container = std::make_shared<TKView>(TKRectMake(0, 0, kSize.width, kSize.height));
            // An opaque white ground keeps the parts that are not drawn from counting as tinted.
            container->setBackgroundColor(TKColor::whiteColor());
            container->addSubview(graph);
            auto slider = std::make_shared<QSUIInteractiveChartDateLabelSlider>(
                TKRectMake(0, kSize.height - 15, kSize.width, 10));
            slider->setGranularity(zoom == QSGraphZoomLevelDay ? 3 : 2);
            slider->setDateRangeInsets({0, 4, 0, 0});
            slider->setDateRange(graph->visibleDateRange());
            container->addSubview(slider);
            // One picture out of the sixteen shows the selected state; it has to be entered before
            // the layout and the snapshot below.
            if (kind == QSGraphTestBar && zoom == QSGraphZoomLevelWeek) {
                // Selected: the held bar in the key colour with its lines.
                graph->_beginSelectionAtPoint({TKRectGetMidX(graph->_plotRect()), 200});
            }
            container->layoutIfNeeded();
            const auto image = container->snapshotImage(2);
            ASSERT_TRUE(image);
            // Something of the series' colour is drawn.
            int tinted = 0;
            // Looks at every third pixel in both directions, about 111,000 samples of a 1334 by
            // 750 image. The low threshold asks that the series is drawn at all, while exact
            // positions are left to the pixel tests.
            for (int y = 0; y < image->pixelHeight(); y += 3) {
                for (int x = 0; x < image->pixelWidth(); x += 3) {
                    tinted += isReddish(image->pixelAt(x, y)) ? 1 : 0;
                }
            }
            EXPECT_GT(tinted, 20) << name << " " << zoom;
            writeToGallery(image, std::string("graph-") + name + (zoom == QSGraphZoomLevelDay ? "-day" : "-week"));
        }
    }
}

namespace {
class QSGraphViewInWindowTest : public TKToolkitTest { };
} // namespace

TEST_F(QSGraphViewInWindowTest, AHeldFingerSelectsPointsAsItMovesAndADragScrolls)
{
    auto window = std::make_shared<TKWindow>();
    auto screen = std::make_shared<TKViewController>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto delegate = std::make_shared<QSGraphTestDelegate>();
    delegate->series = {seriesWithPoints(QSGraphTestBar, makerForKind(QSGraphTestBar))};
    auto graph = QSGraphTestMakeGraphView(QSGraphZoomLevelWeek, {375, 300});
    graph->setDelegate(delegate);
    graph->setAxisRange({BSDate(kEnd - 365 * 86400.0), BSDate(kEnd)});
    screen->view()->addSubview(graph);
    // The view needs its final place in the window before a point in the graph can be converted to
    // window coordinates.
    settle();
    const TKPoint start = graph->convertPointToView({60, 150}, window.get());
    // Holding before moving is what selects; the plain drag further down scrolls instead. Both
    // start at the same point, so the hold alone makes the difference.
    ASSERT_TRUE(TKDriverPressAndDrag(window, start, 250, 0, 5));
    EXPECT_EQ(delegate->began, 1);
    EXPECT_EQ(delegate->ended, 1);
    ASSERT_GE(delegate->updates.size(), 6u);
    // The finger moved right over later days: the selected point moved with it.
    const auto& first = delegate->updates.front();
    const auto& last = delegate->updates.back();
    ASSERT_TRUE(first->selectedPointXValue() && last->selectedPointXValue());
    // The finger travels 250 points, but the selection jumps from bar to bar. A daily bar is at
    // most 375 / 7, about 54 points wide, so 150 leaves room for the difference.
    EXPECT_GT(*last->selectedPointXValue(), *first->selectedPointXValue() + 150);
    EXPECT_GT(*last->selectedPointDateRange().minValue(), *first->selectedPointDateRange().minValue());
    EXPECT_FALSE(graph->_selectionContext());
    // A drag to the right shows earlier days.
    const BSDate before = *graph->visibleDateRange().maxValue();
    TKDriver driver;
    EXPECT_TRUE(driver.drag(start, 100, 0));
    // The visible range started at the latest week, so a drag to the right must move its end to an
    // earlier date.
    EXPECT_LT(*graph->visibleDateRange().maxValue(), before);
    // The scroll test turns round at the end of the axis range and keeps within it.
    EXPECT_TRUE(graph->testScrollPerformanceWithTestName("landscapeChartAnimationTest", 40, 30, BSValue()));
    EXPECT_LE(*graph->visibleDateRange().maxValue(), BSDate(kEnd));
}

TEST_F(QSGraphViewTest, ALineBreaksWhereDaysHaveNoData)
{
    // Daily points except on 11 and 12 March (the visible week ends at 15 March, 00:00).
    auto series = seriesWithPoints(QSGraphTestLine, [](const BSDate& start, const BSDate& end, int64_t zoom) {
        auto points = QSGraphTestPoints(
            start, end, QSGraphTestPointStep(zoom), [](QSGraphSeriesPoint& point) { point.value = 70; });
        // Counts days back from 15 March: -4 is the start of 11 March and -2 the start of 13
        // March, which is kept because the upper bound is exclusive.
        std::erase_if(points, [](const QSGraphSeriesPoint& point) {
            const double day = (point.startDate - BSDate(kEnd)) / 86400;
            return day >= -4 && day < -2;
        });
        return points;
    });
    auto graph = makeGraph(QSGraphZoomLevelWeek, {series});
    // Puts the constant value 70 at half height, away from the edges of the plot.
    series->_setYRange(60, 80);
    const auto image = snapshot(*graph);
    writeToGallery(image, "pixel-line-gap");
    QSGraphSeriesRenderContext mapping;
    mapping.plotRect = graph->_plotRect();
    mapping.minYValue = 60;
    mapping.maxYValue = 80;
    mapping.startDate = *graph->visibleDateRange().minValue();
    mapping.endDate = *graph->visibleDateRange().maxValue();
    const double y = mapping.yForValue(70);
    auto at = [&](const BSDate& date) {
        return image->pixelAt(static_cast<int>(mapping.xForDate(date) * 2), static_cast<int>(y * 2));
    };
    // All points have the same value, so a line drawn across the gap would be flat and pass
    // through the very pixel tested at 12 March, 00:00. The probes at 10 and 14 March show that
    // the line is present on both sides, so the middle one cannot pass merely because nothing was
    // drawn.
    EXPECT_TRUE(isReddish(at(BSDate(kEnd - 5 * 86400.0)))) << "line on 10 March";
    EXPECT_FALSE(isReddish(at(BSDate(kEnd - 3 * 86400.0)))) << "no line on 12 March";
    EXPECT_TRUE(isReddish(at(BSDate(kEnd - 1.0 * 86400.0)))) << "line from 13 to 14 March";
}
