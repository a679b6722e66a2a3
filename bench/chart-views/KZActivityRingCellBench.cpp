// The activity-ring cell on a week of the demo profile, at the category screen's width (375
// points, scale 2): one cell laid out and drawn at the day scope (the rings) and at the week
// scope (the period's bars drawn again by the renderer, then the cell drawn with them).
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "HDDemoDataGenerator.h"
#include "KZActivityRingTableViewCell.h"
#include "KZActivitySummaryChartRenderer.h"
#include "KZControllerManager.h"
#include "KZDashboardChartItem.h"
#include "KZDataCacheController.h"
#include "KZFormatting.h"
#include "QSDataCategory.h"
#include "QSDataUnitController.h"
#include "TKGraphicsContext.h"
#include "TKImageView.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int64_t kActivitySummary = 92;

struct KZRingBenchProfile {
    BSTestHealthProfile profile;
    bool filled = false;

    KZRingBenchProfile()
    {
        KZRegisterDataCacheController();
        HDDemoDataOptions options;
        options.profileDirectory = profile.path().string();
        options.days = 7;
        BSErrorRef error;
        filled = HDGenerateDemoData(options, nullptr, &error);
    }
};

KZRingBenchProfile& shared()
{
    static KZRingBenchProfile profile;
    return profile;
}

struct KZRingCellFixture {
    std::shared_ptr<KZControllerManager> manager = std::make_shared<KZControllerManager>();
    KZDashboardChartItemRef item;
    KZActivityRingTableViewCellRef cell;

    explicit KZRingCellFixture(int64_t timeScope)
    {
        TKView::setAnimationsEnabled(false);
        const auto unit = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(kActivitySummary);
        item = KZDashboardChartItem::create(unit, true,
            QSDataCategoryController::sharedInstance()->categoryWithID(unit->categoryIdentifier()), manager);
        cell = KZActivityRingTableViewCell::create(TKTableViewCellStyleDefault, "ActivityRingTableViewCell", manager);
        cell->setFrame({0, 0, 375, KZActivityRingTableViewCell::preferredCellHeight()});
        cell->setMarginMode(KZDashboardCellMarginModeCategory);
        cell->setPrimaryValueSource(item, item, item);
        cell->setTimeScope(timeScope);
        cell->layoutIfNeeded();
    }
    ~KZRingCellFixture()
    {
        cell.reset();
        item.reset();
        for (int i = 0; i < 20; ++i) BSRunLoop::main().runOnce(0);
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
        TKView::setAnimationsEnabled(true);
    }
    KZRingCellFixture(const KZRingCellFixture&) = delete;
    KZRingCellFixture& operator=(const KZRingCellFixture&) = delete;

    // A new layout of the cell and everything in it, then the cell drawn at scale 2.
    void layOutAndDraw() const
    {
        for (const auto& view :
            {std::static_pointer_cast<TKView>(cell), std::static_pointer_cast<TKView>(cell->backgroundImageView()),
                std::static_pointer_cast<TKView>(cell->chartView())}) {
            view->setNeedsLayout();
        }
        cell->layoutIfNeeded();
        TKGraphicsContext context(cell->bounds().size, false, 2);
        cell->renderInContext(context);
        benchmark::DoNotOptimize(context.scale());
    }
};

void activity_ring_cell_day_layout_and_draw(benchmark::State& state)
{
    if (!shared().filled) {
        state.SkipWithError("no demo profile");
        return;
    }
    KZRingCellFixture fixture(KZTimeScopeDay);
    if (!BSRunLoop::main().runUntil([&] { return fixture.cell->activitySummary().has_value(); }, 60)) {
        state.SkipWithError("no summary within 60 s");
        return;
    }
    for (auto _ : state) {
        fixture.layOutAndDraw();
    }
}
BENCHMARK(activity_ring_cell_day_layout_and_draw)->Unit(benchmark::kMillisecond);

// One frame of the week scope: the cell laid out and drawn over the bars already drawn.
void activity_ring_cell_week_layout_and_draw(benchmark::State& state)
{
    if (!shared().filled) {
        state.SkipWithError("no demo profile");
        return;
    }
    KZRingCellFixture fixture(KZTimeScopeWeek);
    const auto renderer = fixture.item->activitySummaryRenderer();
    if (!BSRunLoop::main().runUntil(
            [&] { return renderer->dataGroupLoaded() && fixture.cell->chartView()->chartCanvas()->image(); }, 60)) {
        state.SkipWithError("no chart within 60 s");
        return;
    }
    for (auto _ : state) {
        fixture.layOutAndDraw();
    }
}
BENCHMARK(activity_ring_cell_week_layout_and_draw)->Unit(benchmark::kMillisecond);

// The week's bars drawn again by the renderer on its queue (as after a scope change or a new
// summary), then the cell laid out and drawn with them: wall time from the request.
void activity_ring_cell_week_redrawn_chart(benchmark::State& state)
{
    if (!shared().filled) {
        state.SkipWithError("no demo profile");
        return;
    }
    KZRingCellFixture fixture(KZTimeScopeWeek);
    const auto renderer = fixture.item->activitySummaryRenderer();
    if (!BSRunLoop::main().runUntil([&] { return renderer->dataGroupLoaded() && renderer->cachedImage(); }, 60)) {
        state.SkipWithError("no chart within 60 s");
        return;
    }
    for (auto _ : state) {
        const auto before = renderer->cachedImage();
        fixture.cell->chartView()->reloadData(false);
        if (!BSRunLoop::main().runUntil([&] { return renderer->cachedImage() != before; }, 10)) {
            state.SkipWithError("the chart was not drawn again within 10 s");
            break;
        }
        fixture.layOutAndDraw();
    }
}
BENCHMARK(activity_ring_cell_week_redrawn_chart)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
