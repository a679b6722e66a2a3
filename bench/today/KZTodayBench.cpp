// The Today tab on a profile with a year of demo data, in a 375 x 667 window drawn at scale 2:
// - a swipe to the next day: from the end of the page turn until the page now shown has its
//   rows and the window is drawn, and until the page re-dated behind it has its rows too;
// - the month calendar scrolled through a year, 30 points a frame: each frame's scroll
//   handling (re-tiling near the ends included), layout and drawing.
#include "BSRunLoop.h"
#include "BSTestSupport.h"
#include "HDDemoDataGenerator.h"
#include "KZCalendarScrollViewController.h"
#include "KZControllerManager.h"
#include "KZMonthWeekView.h"
#include "KZTodayMonthViewController.h"
#include "KZTodayTabViewController.h"
#include "QSDataUnitController.h"
#include "QSNavigationController.h"
#include "TKApplication.h"
#include "TKGraphicsContext.h"
#include "TKView.h"
#include "TKWindow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct KZTodayBenchProfile {
    BSTestHealthProfile profile;
    // The run's preferences and caches stay out of the user's home.
    BSTestScopedHome home{"zovida-today-bench-home"};
    std::shared_ptr<KZControllerManager> manager;
    std::shared_ptr<KZTodayTabViewController> root;
    std::shared_ptr<TKWindow> window;

    KZTodayBenchProfile()
    {
        HDGenerateDemoDataOrAbort(profile.path().string(), 365);
        TKView::setAnimationsEnabled(false);
        manager = std::make_shared<KZControllerManager>();
        if (!BSRunLoop::main().runUntil(
                [&] { return manager->favoriteDataUnitsController()->hasLoadedInitialState(); }, 30))
            std::abort();
        root = KZTodayTabViewController::create(manager);
        window = std::make_shared<TKWindow>(TKRect{0, 0, 375, 667});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        settle();
    }
    void settle() const
    {
        for (int i = 0; i < 20; ++i) {
            BSRunLoop::main().runOnce(0);
            window->layoutIfNeeded();
        }
    }
    void draw() const
    {
        window->layoutIfNeeded();
        TKGraphicsContext context({375, 667}, true, 2);
        window->renderInContext(context);
    }
};

std::unique_ptr<KZTodayBenchProfile> sharedStorage;

KZTodayBenchProfile& shared()
{
    if (!sharedStorage) sharedStorage = std::make_unique<KZTodayBenchProfile>();
    return *sharedStorage;
}

bool pageShowsRows(const KZTodayDayViewControllerRef& page)
{
    return page && page->hasQueryReturned() && !page->orderedSectionIDs().empty();
}

// Each iteration turns one page forward, going back a year day by day so that every page is
// a day with a full set of data; the counters give the slowest iteration.
void today_swipe_to_next_day_page(benchmark::State& state)
{
    auto& bench = shared();
    const auto& root = bench.root;
    BSDate day = BSDate::now() - 300 * 86400.0;
    root->_showDate(day, false, false, false);
    if (!BSRunLoop::main().runUntil(
            [&] {
                return pageShowsRows(root->currentDayViewController()) && pageShowsRows(root->nextDayViewController());
            },
            30)) {
        state.SkipWithError("the first page has no rows");
        return;
    }
    double slowestShown = 0, slowestSettled = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // What the page controller's completion of a swipe to the next page does.
        day = BSCalendar::currentCalendar().dateByAddingUnit(BSCalendarUnitDay, 1, day).value_or(day);
        root->_loadDayViewControllersForDate(day, false);
        const auto shown = root->currentDayViewController();
        const bool ready = BSRunLoop::main().runUntil([&] { return pageShowsRows(shown); }, 10);
        bench.draw();
        const double shownSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        const bool settled = BSRunLoop::main().runUntil(
            [&] {
                return pageShowsRows(root->previousDayViewController()) && pageShowsRows(root->nextDayViewController());
            },
            10);
        const double settledSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ready || !settled) {
            state.SkipWithError("a page got no rows within 10 s");
            break;
        }
        state.SetIterationTime(shownSeconds);
        slowestShown = std::max(slowestShown, shownSeconds);
        slowestSettled = std::max(slowestSettled, settledSeconds);
    }
    state.counters["slowest_shown_ms"] = slowestShown * 1000;
    state.counters["slowest_neighbours_ms"] = slowestSettled * 1000;
}
BENCHMARK(today_swipe_to_next_day_page)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

// One frame: the calendar scrolled by 30 points (re-tiling when near an end), laid out and drawn.
void today_month_calendar_scroll_frame(benchmark::State& state)
{
    auto& bench = shared();
    const auto& root = bench.root;
    if (root->navigationStack()->topViewController()
        != std::static_pointer_cast<TKViewController>(root->monthViewController())) {
        root->navigationStack()->popViewControllerAnimated(false);
        bench.settle();
    }
    const auto& calendar = root->monthViewController()->calendarScrollViewController();
    const auto& scroll = calendar->scrollView();
    double direction = 1;
    double travelled = 0;
    double slowest = 0;
    double furthestWeeks = 0;
    const auto firstWeek = calendar->_currentlyCenteredVisibleWeek();
    const BSDate startWeek
        = firstWeek && firstWeek->currentWeekStartDate() ? *firstWeek->currentWeekStartDate() : BSDate::now();
    for (auto _ : state) {
        const auto start = Clock::now();
        const TKPoint offset = scroll->contentOffset();
        scroll->setContentOffset({offset.x, offset.y + 30 * direction}, false);
        bench.draw();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
        if (const auto centred = calendar->_currentlyCenteredVisibleWeek();
            centred && centred->currentWeekStartDate()) {
            furthestWeeks = std::max(furthestWeeks, (*centred->currentWeekStartDate() - startWeek) / (7 * 86400.0));
        }
        // A year down, then a year back up.
        travelled += 30;
        if (travelled >= 4200) {
            travelled = 0;
            direction = -direction;
        }
    }
    state.counters["slowest_frame_ms"] = slowest * 1000;
    // How far the calendar went (re-tiling keeps it going past its 32 rows).
    state.counters["furthest_weeks"] = furthestWeeks;
}
BENCHMARK(today_month_calendar_scroll_frame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(400);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (sharedStorage) {
        sharedStorage->window.reset();
        sharedStorage->root.reset();
        QSDataUnitController::sharedInstance()->setWheelchairUseCharacteristicCache(nullptr);
        for (int i = 0; i < 50; ++i) BSRunLoop::main().runOnce(0.01);
        sharedStorage.reset();
    }
    return 0;
}
