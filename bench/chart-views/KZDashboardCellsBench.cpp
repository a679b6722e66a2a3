// The data-type chart cell on 30 days of the demo profile, the clock on a Saturday evening so
// that the week is full: one cell laid out and drawn with its chart (week scope, scale 2), and
// one frame of a table of 20 such cells scrolling once their charts are drawn.
#include "BSCalendar.h"
#include "BSClock.h"
#include "BSDateComponents.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "BSTimeZone.h"
#include "HDDemoDataGenerator.h"
#include "KZChartRenderer.h"
#include "KZChartViews.h"
#include "KZControllerManager.h"
#include "KZDashboardChartItem.h"
#include "KZDashboardTableViewCell_Merrow.h"
#include "KZDataCacheController.h"
#include "KZFormatting.h"
#include "KZPortraitChartDataProvider.h"
#include "QSDataCategory.h"
#include "QSDataUnitController.h"
#include "TKGraphicsContext.h"
#include "TKImageView.h"
#include "TKScreen.h"
#include "TKTableView.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Steps, heart rate, weight, sleep, blood pressure.
constexpr int64_t kDataUnits[] = {7, 6, 22, 58, 13};
constexpr double kWidth = 375;

struct KZDashboardBenchProfile {
    BSTestHealthProfile profile;
    std::shared_ptr<KZControllerManager> manager;

    KZDashboardBenchProfile()
    {
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("UTC"));
        BSDateComponents saturday;
        saturday.setYear(2026);
        saturday.setMonth(12);
        saturday.setDay(26);
        saturday.setHour(21);
        BSClock::setControlled(
            BSCalendar::currentCalendar().dateFromComponents(saturday)->timeIntervalSinceReferenceDate());
        TKScreen::mainScreen()->setScale(2);
        HDDemoDataOptions options;
        options.profileDirectory = profile.path().string();
        options.days = 30;
        BSErrorRef error;
        if (!HDGenerateDemoData(options, nullptr, &error)) std::abort();
        KZRegisterDataCacheController();
        manager = std::make_shared<KZControllerManager>();
    }
};

KZDashboardBenchProfile& shared()
{
    static KZDashboardBenchProfile profile;
    return profile;
}

QSDataUnitRef dataUnit(int64_t identifier)
{
    return QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(identifier);
}

std::shared_ptr<KZDashboardChartItem> makeItem(int64_t identifier)
{
    const auto unit = dataUnit(identifier);
    return KZDashboardChartItem::create(unit, false,
        QSDataCategoryController::sharedInstance()->categoryWithID(unit->categoryIdentifier()), shared().manager);
}

std::shared_ptr<KZDashboardTableViewCell_Merrow> makeCell(const std::shared_ptr<KZDashboardChartItem>& item)
{
    auto cell = KZDashboardTableViewCell_Merrow::create(TKTableViewCellStyleDefault, "ChartTableViewCell",
        shared().manager->dateCache(), shared().manager->unitController(), KZTimeScopeWeek);
    cell->setMarginMode(KZDashboardCellMarginModeCategory);
    cell->setPrimaryValueSource(item, item, item);
    cell->setFrame(TKRect{0, 0, kWidth, cell->sizeThatFits(TKSize{kWidth, 0}).height});
    return cell;
}

// Until the values are in and the chart shows a drawing of them.
bool waitUntilDrawn(KZDashboardTableViewCell_Merrow& cell, KZDashboardChartItem& item)
{
    const bool drawn = BSRunLoop::main().runUntil(
        [&] {
            cell.layoutIfNeeded();
            const auto& chart = item.chartDataProvider();
            return chart && chart->hasLoadedData() && chart->chartPoints().has_value()
                && item.currentValueDataProvider()->hasLoadedData() && item.chartRenderer()->chartImage()
                && cell.chartView()->chartCanvas()->image() == item.chartRenderer()->chartImage();
        },
        30);
    // Past the cross-fade of the drawing (the clock is held). A late value can start a new
    // drawing, and with it a new fade, after the first clock step: step until it is shown.
    for (int step = 0; step < 10 && cell.chartView()->chartCanvas()->_presentationAlpha() != 1; ++step) {
        BSClock::advance(1);
        for (int i = 0; i < 10; ++i) BSRunLoop::main().runOnce(0);
        cell.layoutIfNeeded();
    }
    // What is timed must be what a person sees: the chart fully shown.
    return drawn && cell.chartView()->chartCanvas()->_presentationAlpha() == 1;
}

// Draws the chart anew (away from the main thread, as the cell does), lays the cell out and
// draws it at scale 2; the providers keep their values.
void dashboard_cell_layout_and_draw_week(benchmark::State& state)
{
    const int64_t identifier = kDataUnits[state.range(0)];
    auto item = makeItem(identifier);
    auto cell = makeCell(item);
    if (!waitUntilDrawn(*cell, *item)) {
        state.SkipWithError("no chart within 30 s");
        return;
    }
    state.SetLabel(dataUnit(identifier)->displayName());
    for (auto _ : state) {
        item->chartRenderer()->_clearCachedImages();
        cell->chartView()->reloadData(false);
        if (!BSRunLoop::main().runUntil([&] { return cell->chartView()->chartCanvas()->image() != nullptr; }, 10)) {
            state.SkipWithError("no drawing within 10 s");
            break;
        }
        cell->setNeedsLayout();
        cell->layoutIfNeeded();
        TKGraphicsContext context(cell->bounds().size, true, 2);
        cell->renderInContext(context);
        benchmark::DoNotOptimize(context.scale());
    }
}
BENCHMARK(dashboard_cell_layout_and_draw_week)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// 20 cells, one item each, the cells kept by the data source (bound once, as a screen keeps its
// rows' items); the table is a phone screen.
class KZBenchTable final : public TKTableViewDataSource, public TKTableViewDelegate {
public:
    int64_t numberOfRowsInSection(TKTableView&, int64_t) override { return static_cast<int64_t>(cells.size()); }
    TKTableViewCellRef cellForRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath) override
    {
        return cells[static_cast<size_t>(indexPath.row)];
    }
    std::optional<TKFloat> heightForRowAtIndexPath(TKTableView&, const TKIndexPath& indexPath) override
    {
        return KZDashboardTableViewCell_Merrow::preferredCellHeightForChartSource(
            items[static_cast<size_t>(indexPath.row)], KZTimeScopeWeek, KZDashboardCellDisplayModeChart);
    }

    std::vector<std::shared_ptr<KZDashboardChartItem>> items;
    std::vector<std::shared_ptr<KZDashboardTableViewCell_Merrow>> cells;
};

void dashboard_table_scroll_frame_week(benchmark::State& state)
{
    auto table = std::make_shared<KZBenchTable>();
    for (int i = 0; i < 20; ++i) {
        table->items.push_back(makeItem(kDataUnits[i % 5]));
        table->cells.push_back(makeCell(table->items.back()));
    }
    for (size_t i = 0; i < table->cells.size(); ++i) {
        if (!waitUntilDrawn(*table->cells[i], *table->items[i])) {
            state.SkipWithError("no chart within 30 s");
            return;
        }
    }
    auto tableView = std::make_shared<TKTableView>(TKRect{0, 0, kWidth, 667});
    tableView->setDataSource(table);
    tableView->setDelegate(table);
    tableView->reloadData();
    tableView->layoutIfNeeded();
    double direction = 30;
    for (auto _ : state) {
        TKPoint offset = tableView->contentOffset();
        const double limit = tableView->contentSize().height - tableView->bounds().size.height;
        if (offset.y + direction < 0 || offset.y + direction > limit) direction = -direction;
        offset.y += direction;
        tableView->setContentOffset(offset);
        BSRunLoop::main().runOnce(0);
        tableView->layoutIfNeeded();
        TKGraphicsContext context(tableView->bounds().size, true, 2);
        tableView->renderInContext(context);
        benchmark::DoNotOptimize(context.scale());
    }
}
BENCHMARK(dashboard_table_scroll_frame_week)->Unit(benchmark::kMillisecond);

} // namespace
