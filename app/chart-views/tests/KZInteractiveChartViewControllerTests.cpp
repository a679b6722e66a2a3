/*
 * Drives the landscape chart screen on two weeks of generated demo data. Most tests open a screen
 * through the fixture, let it draw until its blocks have come from the store, and then select
 * points, change the time scope or read the axis. The animation test freezes the clock and steps
 * it by hand, so it can look at the middle of a fade; the fixture gives the system clock back
 * afterwards. The layout tests need no store and check row placement and the first visible range.
 * The last test reaches the same screen through the hooks registered for performance tests.
 */
#include "KZInteractiveChartViewController.h"

#include "BSCalendar.h"
#include "BSClock.h"
#include "HDDemoDataGenerator.h"
#include "KZChartViewsSubsystem.h"
#include "KZChartViewsTestSupport.h"
#include "KZGraphViewController.h"
#include "KZPerformanceTests.h"
#include "KZSelectedTimeScopeController.h"
#include "KZTimeScopeControl.h"
#include "QSGraphView.h"
#include "TKLabel.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

// The screen on two weeks of the demo profile, laid out in landscape.
class KZInteractiveChartTest : public KZChartViewsStoreTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the generator below writes into the profile directory
        // that comes from it.
        KZChartViewsStoreTest::SetUp();
        HDDemoDataOptions options;
        options.profileDirectory = profile.path().string();
        options.days = 14;
        BSErrorRef error;
        // A failed ASSERT in SetUp makes the test framework skip the test body, so no test runs on
        // a half-filled profile.
        ASSERT_TRUE(HDGenerateDemoData(options, nullptr, &error)) << (error ? error->localizedDescription() : "");
    }
    void TearDown() override
    {
        // The clock is shared by the whole process. Restoring it here also covers a test that
        // stopped early at an ASSERT, which would otherwise leave time frozen for the next one.
        if (BSClock::isControlled()) {
            BSClock::useSystemClock();
        }
        KZChartViewsStoreTest::TearDown();
    }

    std::shared_ptr<KZInteractiveChartViewController> open(int64_t dataUnitIdentifier, int64_t timeScope)
    {
        // The scope is not passed to the screen: it goes into the manager's scope controller, and
        // has to be there before the screen is created.
        manager->selectedTimeScopeController()->setSelectedTimeScope(static_cast<KZTimeScope>(timeScope));
        auto screen = KZInteractiveChartViewController::create({dataUnit(dataUnitIdentifier)}, manager, std::nullopt);
        screen->view()->setFrame(TKRect{0, 0, 667, 375});
        // The tests go straight on to the page and its graph view, so the layout is forced here
        // instead of waiting for the run loop.
        screen->view()->layoutIfNeeded();
        return screen;
    }

    // Draws until every series of the page has data (its blocks arrive from the store).
    static bool waitForData(KZInteractiveChartViewController& screen)
    {
        // Fetched once for the whole wait, so a change of scope has to come before this call, not
        // during it.
        auto graphView = screen.paginatedGraphViewController()->currentGraphView();
        // Each turn draws the screen and then looks at the series again. After 30 seconds without
        // complete data the result is false.
        return BSRunLoop::main().runUntil(
            [&] {
                (void)screen.view()->snapshotImage(1);
                const auto& series = graphView->graphSeries();
                const auto visible = graphView->visibleDateRange();
                // A horizontal series has no value range: its blocks tell that the data came.
                const auto loaded = [&](const auto& s) {
                    // A vertical series has no lowest value until points have arrived, so having
                    // one is the sign that it is loaded.
                    if (!s->isHorizontal()) {
                        return s->_minYValue().has_value();
                    }
                    const auto blocks = s->dataSource()->blocksForDateRange(
                        *visible.minValue(), *visible.maxValue(), graphView->xAxisDateZoom(), false);
                    // Null points mean a block that is still on its way; an empty array counts as
                    // loaded. The check for an empty list is needed because all_of is true when
                    // there are no blocks at all.
                    return !blocks.empty() && std::all_of(blocks.begin(), blocks.end(), [](const auto& block) {
                        return block.points != nullptr;
                    });
                };
                // The order matters: the visible range must have a start before the lambda
                // dereferences it. An empty series list is excluded first, since all_of would
                // accept it.
                return !series.empty() && visible.minValue() && std::all_of(series.begin(), series.end(), loaded);
            },
            30);
    }

    static void writePNG(KZInteractiveChartViewController& screen, const std::string& name)
    {
        // The picture is drawn even if no folder is set, so drawing is exercised on every run. The
        // ASSERT leaves this helper, not the test that called it.
        const auto image = screen.view()->snapshotImage(2);
        ASSERT_TRUE(image);
        if (const char* folder = std::getenv("KZ_CHART_PNG_DIR")) {
            image->writePNGToFile(std::filesystem::path(folder) / name);
        }
    }
};

TEST_F(KZInteractiveChartTest, WeekChartsOfTheDemoProfile)
{
    struct Case {
        int64_t dataUnit;
        const char* name;
    };
    for (const Case c :
        std::vector<Case>{{7, "interactive-chart-steps-week.png"}, {6, "interactive-chart-heart-rate-week.png"},
            {13, "interactive-chart-blood-pressure-week.png"}, {58, "interactive-chart-sleep-analysis-week.png"}}) {
        auto screen = open(c.dataUnit, KZTimeScopeWeek);
        EXPECT_EQ(screen->paginatedGraphViewController()->timeScope(), KZTimeScopeWeek);
        // Stops at the first chart that does not load, and the name in the message tells which one
        // it was.
        ASSERT_TRUE(waitForData(*screen)) << c.name;
        writePNG(*screen, c.name);
    }
}

TEST_F(KZInteractiveChartTest, HeartRateWithAPointSelectedAtTheDayAndYearZooms)
{
    struct Case {
        int64_t timeScope;
        const char* name;
    };
    for (const Case c : std::vector<Case>{{KZTimeScopeDay, "interactive-chart-heart-rate-day-selected.png"},
             {KZTimeScopeYear, "interactive-chart-heart-rate-year-selected.png"}}) {
        auto screen = open(6, c.timeScope);
        ASSERT_TRUE(waitForData(*screen)) << c.name;
        auto graphView = screen->paginatedGraphViewController()->currentGraphView();
        // Hold a finger on the latest data: walk in from the right edge until a point is selected.
        const double height = graphView->bounds().size.height;
        // Starts 40 points from the right edge and moves left 3 points at a time, because where
        // the latest point lies depends on the data. The loop ends when displayState turns 1 or at
        // 40 points from the left edge.
        for (double x = graphView->bounds().size.width - 40; x > 40 && screen->displayState() != 1; x -= 3) {
            graphView->_beginSelectionAtPoint(TKPoint{x, height * 0.5});
            // A touch that found nothing is ended before the next one begins. The one that hits
            // stays held, so the read-out can be checked.
            if (screen->displayState() != 1) {
                graphView->_endSelection();
            }
        }
        // Also catches a walk that crossed the whole chart without finding a point.
        EXPECT_EQ(screen->displayState(), 1) << c.name;
        // The label may have no attributed text yet; an empty string then fails the search below
        // instead of dereferencing null.
        const std::string readOut = screen->selectedPointLabel()->attributedText()
            ? screen->selectedPointLabel()->attributedText()->string()
            : "";
        EXPECT_NE(readOut.find("BPM"), std::string::npos) << readOut;
        screen->view()->layoutIfNeeded();
        writePNG(*screen, c.name);
        graphView->_endSelection();
        EXPECT_EQ(screen->displayState(), 0);
    }
}

TEST_F(KZInteractiveChartTest, SeriesPerZoomLevelAndScopeChanges)
{
    auto screen = open(6, KZTimeScopeWeek);
    const auto& configurations = screen->graphSeriesConfigurationManager();
    // Heart rate draws min/max at both scopes: one series for every zoom.
    ASSERT_EQ(configurations.allGraphSeriesForZoom(2).size(), 1U);
    EXPECT_EQ(configurations.allGraphSeriesForZoom(2), configurations.allGraphSeriesForZoom(3));

    auto firstPage = screen->paginatedGraphViewController();
    // Choosing the scope already shown must keep the page, while a different scope builds a new
    // one.
    screen->selectTimeScope(KZTimeScopeWeek);
    EXPECT_EQ(screen->paginatedGraphViewController(), firstPage);
    screen->selectTimeScope(KZTimeScopeDay);
    EXPECT_NE(screen->paginatedGraphViewController(), firstPage);
    EXPECT_EQ(screen->paginatedGraphViewController()->timeScope(), KZTimeScopeDay);
    // The choice is written back to the manager's controller, the same one that open() sets.
    EXPECT_EQ(manager->selectedTimeScopeController()->selectedTimeScope(), KZTimeScopeDay);
    // The graph view cannot leave its page's zoom.
    auto graphView = screen->paginatedGraphViewController()->currentGraphView();
    graphView->setXAxisDateZoom(KZTimeScopeWeek);
    EXPECT_EQ(graphView->xAxisDateZoom(), KZTimeScopeDay);
}

TEST_F(KZInteractiveChartTest, ScopeChangesFadeAndScaleThePagesAndHoldingAPointFadesThePillsAndTheReadOut)
{
    auto screen = open(6, KZTimeScopeWeek);
    // The animation clock moves only when told.
    BSClock::setControlled(BSDate::now().timeIntervalSince1970());
    const auto children = [&] { return screen->childViewControllers().size(); };
    struct Case {
        int64_t scope;
        double newStart, oldEnd;
    };
    // A finer scope grows in from 0.9 while the old page grows past to 1.1; a coarser one the reverse.
    for (const Case c : std::vector<Case>{{KZTimeScopeDay, 0.9, 1.1}, {KZTimeScopeMonth, 1.1, 0.9}}) {
        // Each case starts from the scope the one before it left: week to day first, then day to
        // month. That gives one change to a finer scope and one to a coarser.
        const auto old = screen->paginatedGraphViewController();
        screen->selectTimeScope(c.scope);
        const auto page = screen->paginatedGraphViewController();
        ASSERT_NE(page, old);
        EXPECT_EQ(children(), 2U) << "the old page stays until the fade ends";
        // Read before the clock moves, so these are the starting values. The new page is
        // transparent and scaled in width only: a is 0.9 or 1.1 while d stays 1.
        EXPECT_DOUBLE_EQ(page->view()->_presentationAlpha(), 0);
        EXPECT_DOUBLE_EQ(page->view()->_presentationTransform().a, c.newStart);
        EXPECT_DOUBLE_EQ(page->view()->_presentationTransform().d, 1);
        EXPECT_DOUBLE_EQ(old->view()->_presentationAlpha(), 1);
        // Half of the 0.25 second fade. The wide limits of 0.1 and 0.9 prove that it is under way
        // without fixing the shape of its curve.
        BSClock::advance(0.125);
        EXPECT_GT(page->view()->_presentationAlpha(), 0.1);
        EXPECT_LT(page->view()->_presentationAlpha(), 0.9);
        EXPECT_GT(std::fabs(old->view()->_presentationTransform().a - 1), 0.01);
        // Brings the total to 0.255 seconds, just past the end of the fade.
        BSClock::advance(0.13);
        // The old page is taken away by work on the run loop, so moving the clock is not enough
        // and the loop has to turn.
        ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return children() == 1; }, 5));
        EXPECT_EQ(old->view()->superview(), nullptr);
        EXPECT_DOUBLE_EQ(old->view()->_presentationTransform().a, c.oldEnd);
        EXPECT_DOUBLE_EQ(page->view()->_presentationAlpha(), 1);
        EXPECT_TRUE(TKAffineTransformIsIdentity(page->view()->_presentationTransform()));
    }

    // Holding a point: the pills fade out and the read-out in over 0.25 s, letting go the reverse.
    auto& graphView = *screen->paginatedGraphViewController()->currentGraphView();
    const auto& pills = screen->radioButtons();
    const auto& readOut = screen->selectedPointLabel();
    // Calls the graph view's callback directly, so the fade can be tested without finding a point
    // to touch.
    screen->graphViewDidBeginSelection(graphView);
    // The alpha property has its final value at once, while the presentation alpha, which is what
    // shows on screen, still starts from 1.
    EXPECT_DOUBLE_EQ(pills->alpha(), 0);
    EXPECT_DOUBLE_EQ(pills->_presentationAlpha(), 1);
    EXPECT_DOUBLE_EQ(readOut->_presentationAlpha(), 0);
    BSClock::advance(0.125);
    EXPECT_GT(readOut->_presentationAlpha(), 0.1);
    EXPECT_LT(readOut->_presentationAlpha(), 0.9);
    BSClock::advance(0.13);
    EXPECT_DOUBLE_EQ(pills->_presentationAlpha(), 0);
    EXPECT_DOUBLE_EQ(readOut->_presentationAlpha(), 1);
    screen->graphViewDidEndSelection(graphView);
    // Letting go starts from what is on screen: the pills are still at 0 and need the full 0.25
    // seconds to return.
    EXPECT_DOUBLE_EQ(pills->_presentationAlpha(), 0);
    BSClock::advance(0.26);
    EXPECT_DOUBLE_EQ(pills->_presentationAlpha(), 1);
    EXPECT_DOUBLE_EQ(readOut->_presentationAlpha(), 0);
}

TEST_F(KZInteractiveChartTest, WorkoutsDrawTheirDurationsOnADurationAxisAndTheDaysPeriods)
{
    // Each demo workout lasts 30 to 55 minutes: a month bar is one day's workout, a year bar a month's.
    struct Case {
        int64_t scope;
        // Upper limit for one bar, in seconds. For the month it is one workout of 55 minutes,
        // 3300; for the year it is 14 days with such a workout each, 46200.
        double largestPoint;
        std::vector<std::string> labels;
        const char* picture;
    };
    for (const Case& c : std::vector<Case>{{KZTimeScopeMonth, 55 * 60, {"0 min", "15 min", "30 min", "45 min"},
                                               "interactive-chart-workouts-month.png"},
             {KZTimeScopeYear, 14 * 55 * 60, {"0 min", "1 hr", "2 hr", "3 hr"},
                 "interactive-chart-workouts-year.png"}}) {
        auto screen = open(72, c.scope);
        ASSERT_TRUE(waitForData(*screen)) << c.picture;
        auto graphView = screen->paginatedGraphViewController()->currentGraphView();
        ASSERT_EQ(graphView->graphSeries().size(), 1U);
        const auto& series = graphView->graphSeries().front();
        EXPECT_FALSE(series->isHorizontal());
        // The points are durations in seconds, and the value range holds the largest.
        double largest = 0;
        const auto visible = graphView->visibleDateRange();
        for (const auto& block :
            series->dataSource()->blocksForDateRange(*visible.minValue(), *visible.maxValue(), c.scope, false)) {
            // A block without points yet counts as empty, so it adds nothing to the largest value.
            for (const auto& point : block.points ? *block.points : QSGraphSeriesPointArray()) {
                largest = std::max(largest, point.value);
            }
        }
        // 25 minutes is below the shortest demo workout of 30, so a bar passes if it holds at
        // least one whole workout.
        EXPECT_GT(largest, 25 * 60) << c.picture;
        EXPECT_LE(largest, c.largestPoint) << c.picture;
        EXPECT_GE(*series->_maxYValue(), largest) << c.picture;
        // The axis may leave some headroom but not flatten the bars: with a largest value of 3000
        // seconds its top must lie from 3000 up to just below 4500.
        EXPECT_LT(*series->_maxYValue(), largest * 1.5) << c.picture;
        std::vector<std::string> labels;
        // Builds the labels from the series' own range and scaling rule, then turns each value
        // into text through the same axis.
        for (const double value : series->yAxis()->labelValuesForRange(
                 *series->_minYValue(), *series->_maxYValue(), series->axisScalingRule().get())) {
            labels.push_back(series->yAxis()->stringFromNumber(value));
        }
        // Month: whole quarter hours; year: the month's total, the step fitted to its hours.
        if (c.scope == KZTimeScopeMonth) {
            EXPECT_EQ(labels, c.labels) << c.picture;
        } else {
            // Guards the two index accesses below. The later labels depend on how many workouts
            // fall into one month, so only the first two are looked at.
            ASSERT_GE(labels.size(), 2U);
            EXPECT_EQ(labels[0], "0 min");
            EXPECT_NE(labels[1].find(" hr"), std::string::npos) << labels[1];
        }
        writePNG(*screen, c.picture);
    }
    // The year after the month (one series for both): the year page fits it to the months' totals.
    {
        auto screen = open(72, KZTimeScopeMonth);
        ASSERT_TRUE(waitForData(*screen));
        // The series already has a value range from the month, so waitForData could return before
        // the year's blocks are there. That is why the wait below has its own condition.
        screen->selectTimeScope(KZTimeScopeYear);
        auto graphView = screen->paginatedGraphViewController()->currentGraphView();
        const auto& series = graphView->graphSeries();
        ASSERT_EQ(series.size(), 1U);
        double total = 0;
        ASSERT_TRUE(BSRunLoop::main().runUntil(
            [&] {
                (void)screen->view()->snapshotImage(1);
                const auto visible = graphView->visibleDateRange();
                // Starts again on each turn, so the result comes from the blocks visible now and
                // not from an earlier pass.
                total = 0;
                for (const auto& block : series.front()->dataSource()->blocksForDateRange(
                         *visible.minValue(), *visible.maxValue(), KZTimeScopeYear, false)) {
                    for (const auto& point : block.points ? *block.points : QSGraphSeriesPointArray()) {
                        total = std::max(total, point.value);
                    }
                }
                // One workout is at most 3300 seconds, so a point above 3600 has to be a sum of
                // several days. The wait goes on until the axis also reaches up to it.
                return total > 3600 && series.front()->_maxYValue() && *series.front()->_maxYValue() >= total;
            },
            30))
            << total << " " << series.front()->_maxYValue().value_or(-1);
    }
    // The day shows each workout as its period, in one row.
    auto screen = open(72, KZTimeScopeDay);
    // The day's series is horizontal, so this wait goes by its blocks and not by a value range.
    ASSERT_TRUE(waitForData(*screen));
    const auto& daySeries = screen->paginatedGraphViewController()->currentGraphView()->graphSeries();
    ASSERT_EQ(daySeries.size(), 1U);
    EXPECT_TRUE(daySeries.front()->isHorizontal());
}

TEST(KZInteractiveChartLayout, RowPlacement)
{
    struct Case {
        int64_t total;
        int64_t index;
        double topInset;
        double spacing;
    };
    // Rows spread from 0.2 to 0.8 of the height. Four rows have three gaps of 0.6 / 3 = 0.2, which
    // puts index 3 at 0.2 + 3 * 0.2 = 0.8. A single row sits in the middle at 0.5. A total of 0
    // still gives the finite spacing 0.6, so index 1 lands at 0.8.
    for (const Case c : std::vector<Case>{{4, 0, 0.2, 0.2}, {4, 3, 0.8, 0.2}, {1, 0, 0.5, 0.6}, {0, 1, 0.8, 0.6}}) {
        const auto rows = KZInteractiveChartViewController::_rowPlacement(c.total, c.index);
        EXPECT_NEAR(rows.topInset, c.topInset, 1e-9) << c.total << " " << c.index;
        EXPECT_NEAR(rows.lineSpacing, c.spacing, 1e-9) << c.total << " " << c.index;
    }
}

TEST(KZInteractiveChartLayout, FirstVisibleRangeStaysInsideTheAxis)
{
    // Dates are in seconds here, on an axis of 30 days of which the screen shows 7. A centre at
    // day 15 starts at 15 - 3.5 = 11.5. One at day 29 would start at 25.5 and run past the end, so
    // it is held at 23; one at day 1 would start at -2.5 and is held at 0. Without a centre the
    // last 7 days are shown.
    const double day = 86400;
    const BSDate start(0);
    const BSDate end(30 * day);
    struct Case {
        std::optional<BSDate> centre;
        BSDate expectedStart;
    };
    // A week screen: a centre near either end shows the first or last full screen.
    for (const Case c : std::vector<Case>{{std::nullopt, end - 7 * day}, {end - day, end - 7 * day},
             {start + day, start}, {BSDate(15 * day), BSDate(11.5 * day)}}) {
        auto controller = std::make_shared<KZGraphViewController>(KZTimeScopeWeek, c.centre);
        // The axis range is set before the first layout, because the first visible range has to be
        // worked out from both the axis and the centre.
        controller->graphView()->setAxisRange(QSValueRange<BSDate>(start, end));
        controller->view()->setFrame(TKRect{0, 0, 667, 300});
        controller->view()->layoutIfNeeded();
        EXPECT_EQ(controller->graphView()->visibleDateRange().minValue(), c.expectedStart);
    }
}

} // namespace

// The landscape performance test reaches the chart through the registered screens; a later
// registration of another test's screen must not drop it.
TEST_F(KZInteractiveChartTest, PerformanceTestScreensReachTheChartsGraphView)
{
    // The registered screens are shared by the whole process, so they are kept here and put back
    // on the last line.
    const auto saved = KZCurrentPerformanceTestScreens();
    // Stands for another test's registration and fills a single hook. Registering the chart views
    // afterwards has to add their hooks and leave this one in place.
    KZPerformanceTestScreens others;
    others.currentDayScrollTest = [](KZTodayViewController&, const std::string&, int64_t, double) {};
    KZSetPerformanceTestScreens(others);
    KZRegisterChartViewsSubsystem();
    const auto screens = KZCurrentPerformanceTestScreens();
    EXPECT_TRUE(screens.currentDayScrollTest);
    // Both hooks are called below, so the test stops here if either is empty.
    ASSERT_TRUE(screens.interactiveChartViewController && screens.currentGraphView);

    auto chart = screens.interactiveChartViewController({dataUnit(7)}, manager, "Steps");
    ASSERT_TRUE(chart);
    chart->view()->setFrame(TKRect{0, 0, 667, 375});
    chart->view()->layoutIfNeeded();
    // The hook returns a general view controller. The cast gives access to the page, so the graph
    // view from the hook can be compared with the screen's own.
    auto typed = std::dynamic_pointer_cast<KZInteractiveChartViewController>(chart);
    ASSERT_TRUE(typed);
    EXPECT_EQ(screens.currentGraphView(*chart), typed->paginatedGraphViewController()->currentGraphView());
    // Checked separately, because two null graph views would also compare equal above.
    EXPECT_TRUE(screens.currentGraphView(*chart));
    KZSetPerformanceTestScreens(saved);
}
