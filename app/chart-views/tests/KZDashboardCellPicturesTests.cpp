// Each cell kind drawn from two weeks of the demo profile, as PNGs in the test's temporary
// directory (copied to KZ_CHART_PNG_DIR when it is set, to look at them).
#include "HDDemoDataGenerator.h"
#include "KZChartRenderer.h"
#include "KZChartViews.h"
#include "KZCurrentValueTableViewCell.h"
#include "KZDashboardChartItem.h"
#include "KZDashboardTableViewCell_Merrow.h"
#include "KZDashboardTestSupport.h"
#include "KZFormatting.h"
#include "KZPortraitChartDataProvider.h"
#include "TKImageView.h"
#include "TKLabel.h"

#include <cstdlib>
#include <filesystem>

namespace {

// Saturday evening: the week (8 to 14 March) is complete.
class KZDashboardCellPicturesTest : public KZDashboardTest {
protected:
    [[nodiscard]] BSDate now() const override { return at(14, 23, 30); }
    void SetUp() override
    {
        KZDashboardTest::SetUp();
        HDDemoDataOptions options;
        options.profileDirectory = profile.path().string();
        // Thirty days reach well beyond the one week that the chart cells show.
        options.days = 30;
        BSErrorRef error;
        ASSERT_TRUE(HDGenerateDemoData(options, nullptr, &error)) << (error ? error->localizedDescription() : "");
    }

    // Waits for the values and the chart, then shows the chart's images without the cross-fade.
    static bool waitUntilDrawn(KZDashboardTableViewCell_Merrow& cell, KZDashboardChartItem& item)
    {
        // Each poll lays the cell out and draws it before looking at the state. The providers are
        // tested for null ahead of their use, since they may not exist in the first rounds. If the
        // time runs out the result is false, and the caller's assertion reports it.
        const bool drawn = BSRunLoop::main().runUntil(
            [&] {
                cell.layoutIfNeeded();
                (void)cell.snapshotImage(1);
                const auto& renderer = item.chartRenderer();
                return item.currentValueDataProvider() && item.currentValueDataProvider()->hasLoadedData()
                    && item.chartDataProvider() && item.chartDataProvider()->hasLoadedData()
                    && renderer->finishedLoadingData() && renderer->chartImage()
                    && !cell.currentValueLabel()->text().empty();
            },
            20);
        // Past the cross-fade (it starts at the first frame drawn).
        for (int i = 0; i < 3; ++i) {
            // The clock is moved by hand, so three rounds pass three seconds without waiting for
            // them. Each round then runs the loop once and draws again, so that the cell takes up
            // the new time.
            BSClock::advance(1);
            BSRunLoop::main().runOnce(0);
            cell.layoutIfNeeded();
            (void)cell.snapshotImage(1);
        }
        // Tells only whether the wait succeeded; the rounds after it run in either case.
        return drawn;
    }

    // A failed ASSERT in here leaves only this function, so the calling test goes on with its next
    // picture and still ends as failed.
    void writePNG(TKView& view, const std::string& name)
    {
        const auto image = view.snapshotImage(2);
        ASSERT_TRUE(image);
        const auto folder = profile.path() / "cells";
        std::filesystem::create_directories(folder);
        image->writePNGToFile(folder / name);
        // A low bound that catches an empty or cut-off file; it says nothing about what the
        // picture shows.
        ASSERT_TRUE(std::filesystem::file_size(folder / name) > 1000) << name;
        if (const char* out = std::getenv("KZ_CHART_PNG_DIR")) {
            // Without overwrite_existing a second run would fail on the pictures left by the
            // first. The target folder is not created here, so it must exist.
            std::filesystem::copy_file(
                folder / name, std::filesystem::path(out) / name, std::filesystem::copy_options::overwrite_existing);
        }
    }
};

TEST_F(KZDashboardCellPicturesTest, DataTypeChartCellsOfTheDemoProfile)
{
    struct Case {
        int64_t dataUnit;
        const char* name;
    };
    for (const Case c : std::vector<Case>{{7, "dashboard-cell-steps-week.png"},
             {6, "dashboard-cell-heart-rate-week.png"}, {22, "dashboard-cell-weight-week.png"},
             {58, "dashboard-cell-sleep-week.png"}, {13, "dashboard-cell-blood-pressure-week.png"}}) {
        // Adds the picture's name to each failure in this round, including those reported from
        // inside writePNG.
        SCOPED_TRACE(c.name);
        auto item = KZDashboardChartItem::create(dataUnit(c.dataUnit), false, category(dataUnit(c.dataUnit)), manager);
        auto cell = KZDashboardTableViewCell_Merrow::create(TKTableViewCellStyleDefault, "ChartTableViewCell",
            manager->dateCache(), manager->unitController(), KZTimeScopeWeek);
        cell->setMarginMode(KZDashboardCellMarginModeDetail);
        // One item serves as all three sources, so the value, the chart and the texts around them
        // come from the same data unit.
        cell->setPrimaryValueSource(item, item, item);
        // Measured after the margin mode and the source are set, so the height is the one the cell
        // asks for in that state.
        cell->setFrame(TKRect{0, 0, 375, cell->sizeThatFits(TKSize{375, 0}).height});
        // Unlike a failure in writePNG, this one ends the whole test, and the remaining data types
        // are not drawn.
        ASSERT_TRUE(waitUntilDrawn(*cell, *item));
        EXPECT_FALSE(cell->chartView()->isHidden());
        EXPECT_FALSE(cell->lastUpdatedLabel()->text().empty());
        writePNG(*cell, c.name);
    }
}

TEST_F(KZDashboardCellPicturesTest, CurrentValueCellsOfTheDemoProfile)
{
    struct Case {
        int64_t dataUnit;
        const char* name;
    };
    for (const Case c : std::vector<Case>{{7, "current-value-cell-steps.png"}, {6, "current-value-cell-heart-rate.png"},
             {22, "current-value-cell-weight.png"}, {58, "current-value-cell-sleep.png"},
             {13, "current-value-cell-blood-pressure.png"}}) {
        SCOPED_TRACE(c.name);
        // As the category screen shows a data type without chart.
        auto item = KZDashboardChartItem::create(dataUnit(c.dataUnit), true, category(dataUnit(c.dataUnit)), manager);
        auto cell = KZCurrentValueTableViewCell::create("CurrentValueCell", manager->dateCache());
        cell->setMarginMode(1);
        cell->setPrimaryValueSource(item);
        cell->setFrame(TKRect{0, 0, 375, KZCurrentValueTableViewCell::preferredHeight()});
        // No chart to wait for here: loaded data and a filled value label are enough, so the polls
        // lay the cell out without taking snapshots.
        ASSERT_TRUE(BSRunLoop::main().runUntil(
            [&] {
                cell->layoutIfNeeded();
                return item->currentValueDataProvider()->hasLoadedData() && !cell->currentValueLabel()->text().empty();
            },
            20));
        cell->layoutIfNeeded();
        EXPECT_FALSE(cell->contextLabel()->text().empty());
        writePNG(*cell, c.name);
    }
}

} // namespace
