#include "BSCalendar.h"
#include "HDDemoDataGenerator.h"
#include "KZChartViewsSubsystem.h"
#include "KZChartViewsTestSupport.h"
#include "KZGraphViewController.h"
#include "KZInteractiveChartViewController.h"
#include "KZPerformanceTests.h"
#include "KZSelectedTimeScopeController.h"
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
        KZChartViewsStoreTest::SetUp();
        HDDemoDataOptions options;
        options.profileDirectory = profile.path().string();
        options.days = 14;
        BSErrorRef error;
        ASSERT_TRUE(HDGenerateDemoData(options, nullptr, &error)) << (error ? error->localizedDescription() : "");
    }

    std::shared_ptr<KZInteractiveChartViewController> open(int64_t dataUnitIdentifier, int64_t timeScope)
    {
        manager->selectedTimeScopeController()->setSelectedTimeScope(static_cast<KZTimeScope>(timeScope));
        auto screen = KZInteractiveChartViewController::create({dataUnit(dataUnitIdentifier)}, manager, std::nullopt);
        screen->view()->setFrame(TKRect{0, 0, 667, 375});
        screen->view()->layoutIfNeeded();
        return screen;
    }

    // Draws until every series of the page has data (its blocks arrive from the store).
    static bool waitForData(KZInteractiveChartViewController& screen)
    {
        auto graphView = screen.paginatedGraphViewController()->currentGraphView();
        return BSRunLoop::main().runUntil(
            [&] {
                (void)screen.view()->snapshotImage(1);
                const auto& series = graphView->graphSeries();
                return !series.empty() && std::all_of(series.begin(), series.end(), [](const auto& s) { return s->_minYValue().has_value(); });
            },
            30);
    }

    static void writePNG(KZInteractiveChartViewController& screen, const std::string& name)
    {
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
    for (const Case c : std::vector<Case>{{7, "interactive-chart-steps-week.png"}, {6, "interactive-chart-heart-rate-week.png"},
             {13, "interactive-chart-blood-pressure-week.png"}, {58, "interactive-chart-sleep-analysis-week.png"}}) {
        auto screen = open(c.dataUnit, KZTimeScopeWeek);
        EXPECT_EQ(screen->paginatedGraphViewController()->timeScope(), KZTimeScopeWeek);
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
        for (double x = graphView->bounds().size.width - 40; x > 40 && screen->displayState() != 1; x -= 3) {
            graphView->_beginSelectionAtPoint(TKPoint{x, height * 0.5});
            if (screen->displayState() != 1) {
                graphView->_endSelection();
            }
        }
        EXPECT_EQ(screen->displayState(), 1) << c.name;
        const std::string readOut = screen->selectedPointLabel()->attributedText() ? screen->selectedPointLabel()->attributedText()->string() : "";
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
    screen->selectTimeScope(KZTimeScopeWeek);
    EXPECT_EQ(screen->paginatedGraphViewController(), firstPage);
    screen->selectTimeScope(KZTimeScopeDay);
    EXPECT_NE(screen->paginatedGraphViewController(), firstPage);
    EXPECT_EQ(screen->paginatedGraphViewController()->timeScope(), KZTimeScopeDay);
    EXPECT_EQ(manager->selectedTimeScopeController()->selectedTimeScope(), KZTimeScopeDay);
    // The graph view cannot leave its page's zoom.
    auto graphView = screen->paginatedGraphViewController()->currentGraphView();
    graphView->setXAxisDateZoom(KZTimeScopeWeek);
    EXPECT_EQ(graphView->xAxisDateZoom(), KZTimeScopeDay);
}

TEST(KZInteractiveChartLayout, RowPlacement)
{
    struct Case {
        int64_t total;
        int64_t index;
        double topInset;
        double spacing;
    };
    for (const Case c : std::vector<Case>{{4, 0, 0.2, 0.2}, {4, 3, 0.8, 0.2}, {1, 0, 0.5, 0.6}, {0, 1, 0.8, 0.6}}) {
        const auto rows = KZInteractiveChartViewController::_rowPlacement(c.total, c.index);
        EXPECT_NEAR(rows.topInset, c.topInset, 1e-9) << c.total << " " << c.index;
        EXPECT_NEAR(rows.lineSpacing, c.spacing, 1e-9) << c.total << " " << c.index;
    }
}

TEST(KZInteractiveChartLayout, FirstVisibleRangeStaysInsideTheAxis)
{
    const double day = 86400;
    const BSDate start(0);
    const BSDate end(30 * day);
    struct Case {
        std::optional<BSDate> centre;
        BSDate expectedStart;
    };
    // A week screen: a centre near either end shows the first or last full screen.
    for (const Case c : std::vector<Case>{{std::nullopt, end - 7 * day}, {end - day, end - 7 * day}, {start + day, start}, {BSDate(15 * day), BSDate(11.5 * day)}}) {
        auto controller = std::make_shared<KZGraphViewController>(KZTimeScopeWeek, c.centre);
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
    const auto saved = KZCurrentPerformanceTestScreens();
    KZPerformanceTestScreens others;
    others.currentDayScrollTest = [](KZTodayViewController&, const std::string&, int64_t, double) {};
    KZSetPerformanceTestScreens(others);
    KZRegisterChartViewsSubsystem();
    const auto screens = KZCurrentPerformanceTestScreens();
    EXPECT_TRUE(screens.currentDayScrollTest);
    ASSERT_TRUE(screens.interactiveChartViewController && screens.currentGraphView);

    auto chart = screens.interactiveChartViewController({dataUnit(7)}, manager, "Steps");
    ASSERT_TRUE(chart);
    chart->view()->setFrame(TKRect{0, 0, 667, 375});
    chart->view()->layoutIfNeeded();
    auto typed = std::dynamic_pointer_cast<KZInteractiveChartViewController>(chart);
    ASSERT_TRUE(typed);
    EXPECT_EQ(screens.currentGraphView(*chart), typed->paginatedGraphViewController()->currentGraphView());
    EXPECT_TRUE(screens.currentGraphView(*chart));
    KZSetPerformanceTestScreens(saved);
}
