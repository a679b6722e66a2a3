// The interactive chart of heart rate on a profile with 1,000,000 samples over a year (one every
// 31.5 s): the first frame with data of a newly opened screen, a switch of zoom, and one frame of
// the week zoom scrolled by 30 points, drawn at scale 2.
#include "BSCalendar.h"
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "KZControllerManager.h"
#include "KZDataCacheController.h"
#include "KZInteractiveChartViewController.h"
#include "KZSelectedTimeScopeController.h"
#include "QSBenchLatch.h"
#include "QSDataUnitController.h"
#include "QSGraphView.h"
#include "QSHealthStore.h"
#include "QSQuantitySample.h"
#include "TKGraphicsContext.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr int64_t kSamples = 1'000'000;
constexpr double kYear = 365 * 86400.0;

struct KZChartBenchProfile {
    BSTestHealthProfile profile;
    QSDataUnitRef heartRate = QSDataUnitController::sharedInstance()->dataUnitWithIdentifier(6);

    KZChartBenchProfile()
    {
        KZRegisterDataCacheController();
        auto store = std::make_shared<QSHealthStore>();
        const auto type = QSObjectType::quantityTypeForIdentifier("QSQuantityTypeIdentifierHeartRate");
        const QSUnit bpm = QSUnit::unitFromString("count/min");
        // A page opens on the latest span of the axis, which ends at the start of tomorrow: the
        // hour zoom shows 23:00 to midnight of today. The year runs to the end of tomorrow so that
        // every zoom's first page has readings, also when the run passes midnight.
        const BSCalendar calendar = BSCalendar::currentCalendar();
        const BSDate today = calendar.startOfDayForDate(BSDate::now());
        const double end = calendar.dateByAddingUnit(BSCalendarUnitDay, 2, today)
                               .value_or(today + 2 * 86400.0)
                               .timeIntervalSinceReferenceDate();
        const double start = end - kYear;
        const double step = kYear / kSamples;
        std::vector<QSObjectRef> batch;
        for (int64_t i = 0; i < kSamples; ++i) {
            const BSDate at(start + static_cast<double>(i) * step);
            const double value = 70 + 25 * std::sin(static_cast<double>(i) * 0.001) + static_cast<double>(i % 17);
            batch.push_back(QSQuantitySample::quantitySampleWithType(type, QSQuantity(bpm, value), at, at));
            if (batch.size() >= 20'000) {
                save(*store, batch);
                batch.clear();
            }
        }
        save(*store, batch);
    }
    static void save(QSHealthStore& store, const std::vector<QSObjectRef>& batch)
    {
        QSBenchLatch latch;
        store.saveObjects(batch, [&](bool, const BSErrorRef&) { latch.open(); });
        latch.wait();
    }
};

KZChartBenchProfile& shared()
{
    static KZChartBenchProfile profile;
    return profile;
}

const TKSize kScreen{667, 375};

// Draws frames until every series of the page has data.
bool drawUntilData(KZInteractiveChartViewController& screen)
{
    auto graphView = screen.paginatedGraphViewController()->currentGraphView();
    return BSRunLoop::main().runUntil(
        [&] {
            TKGraphicsContext context(kScreen, true, 2);
            screen.view()->renderInContext(context);
            const auto& series = graphView->graphSeries();
            return !series.empty() && series.front()->_minYValue().has_value();
        },
        60);
}

std::shared_ptr<KZInteractiveChartViewController> openScreen(
    const std::shared_ptr<KZControllerManager>& manager, int64_t scope)
{
    manager->selectedTimeScopeController()->setSelectedTimeScope(static_cast<KZTimeScope>(scope));
    auto screen = KZInteractiveChartViewController::create({shared().heartRate}, manager, std::nullopt);
    screen->view()->setFrame(TKRect{0, 0, kScreen.width, kScreen.height});
    screen->view()->layoutIfNeeded();
    return screen;
}

void reportMemory(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void finish(const std::shared_ptr<KZControllerManager>& manager)
{
    for (int i = 0; i < 20; ++i) BSRunLoop::main().runOnce(0);
    QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
    (void)manager;
}

// A new screen (and a new provider cache, so nothing is cached) to its first frame with data.
void interactive_chart_first_frame_heart_rate(benchmark::State& state)
{
    (void)shared();
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_shared<KZControllerManager>();
        state.ResumeTiming();
        auto screen = openScreen(manager, KZTimeScopeWeek);
        if (!drawUntilData(*screen)) {
            state.SkipWithError("no data within 60 s");
            break;
        }
        state.PauseTiming();
        screen.reset();
        finish(manager);
        manager.reset();
        state.ResumeTiming();
    }
    reportMemory(state);
}
BENCHMARK(interactive_chart_first_frame_heart_rate)->Unit(benchmark::kMillisecond)->Iterations(5);

// From one zoom's page to the next one's first frame with data (week, day, month, hour, year).
void interactive_chart_switch_zoom(benchmark::State& state)
{
    (void)shared();
    auto manager = std::make_shared<KZControllerManager>();
    auto screen = openScreen(manager, KZTimeScopeWeek);
    (void)drawUntilData(*screen);
    const int64_t scopes[] = {KZTimeScopeDay, KZTimeScopeMonth, KZTimeScopeHour, KZTimeScopeYear, KZTimeScopeWeek};
    size_t next = 0;
    for (auto _ : state) {
        screen->selectTimeScope(scopes[next++ % 5]);
        if (!drawUntilData(*screen)) {
            state.SkipWithError("no data within 60 s");
            break;
        }
    }
    reportMemory(state);
    screen.reset();
    finish(manager);
}
BENCHMARK(interactive_chart_switch_zoom)->Unit(benchmark::kMillisecond)->Iterations(10);

// One frame while scrolling back over a year at the week zoom: a scroll of 30 points and the
// whole screen drawn at scale 2 (blocks arrive from the store as they come into view).
void interactive_chart_scroll_week_frame(benchmark::State& state)
{
    (void)shared();
    auto manager = std::make_shared<KZControllerManager>();
    auto screen = openScreen(manager, KZTimeScopeWeek);
    (void)drawUntilData(*screen);
    auto graphView = screen->paginatedGraphViewController()->currentGraphView();
    double direction = 30;
    for (auto _ : state) {
        const auto before = graphView->visibleDateRange();
        graphView->_handleScroll({}, static_cast<TKFloat>(direction), 0);
        if (graphView->visibleDateRange() == before) {
            direction = -direction;
        }
        BSRunLoop::main().runOnce(0);
        TKGraphicsContext context(kScreen, true, 2);
        screen->view()->renderInContext(context);
        benchmark::DoNotOptimize(context.scale());
    }
    reportMemory(state);
    screen.reset();
    finish(manager);
}
BENCHMARK(interactive_chart_scroll_week_frame)->Unit(benchmark::kMillisecond);

} // namespace
