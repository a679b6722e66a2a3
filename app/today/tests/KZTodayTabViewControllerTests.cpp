// The Today root: its stack, the three recycled day pages, the header band, the tab re-tap,
// the return to the foreground and the activities; and the month calendar's tiling.

#include "KZTodayTabViewController.h"

#include "BSTestRunLoop.h"
#include "KZCalendarScrollViewController.h"
#include "KZMonthDayCell.h"
#include "KZMonthWeekView.h"
#include "KZSelectedTimeScopeController.h"
#include "KZTodayPaletteScrollView.h"
#include "KZTodayPaletteView.h"
#include "KZTodayTestSupport.h"
#include "KZUserActivityResponder.h"
#include "QSNavigationController.h"
#include "TKApplication.h"
#include "TKColor.h"
#include "TKImage.h"
#include "TKLabel.h"
#include "TKNavigationBar.h"
#include "TKTabBarController.h"
#include "TKTableView.h"
#include "TKView.h"
#include "TKWindow.h"

namespace {

class KZTodayTabTest : public KZTodayStoreTest {
protected:
    void SetUp() override
    {
        KZTodayStoreTest::SetUp();
        TKApplication::sharedApplication()->_resetForTesting();
        TKView::setAnimationsEnabled(false);
        root = KZTodayTabViewController::create(manager);
        window = std::make_shared<TKWindow>(TKRectMake(0, 0, 375, 667));
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        settle();
    }
    void TearDown() override
    {
        settle();
        window.reset();
        root.reset();
        TKView::setAnimationsEnabled(true);
        TKApplication::sharedApplication()->_resetForTesting();
        KZTodayStoreTest::TearDown();
    }
    // The window's layout passes are main-queue blocks: the drain runs them too.
    void settle()
    {
        ASSERT_TRUE(BSTestDrainMainQueue());
        window->layoutIfNeeded();
        ASSERT_TRUE(BSTestDrainMainQueue());
    }
    [[nodiscard]] BSDate day(const KZTodayDayViewControllerRef& page) const
    {
        return BSCalendar::currentCalendar().startOfDayForDate(page->currentDate());
    }
    [[nodiscard]] static BSDate midnight(int64_t dayOfMonth) { return at(dayOfMonth, 0); }

    std::shared_ptr<KZTodayTabViewController> root;
    std::shared_ptr<TKWindow> window;
};

} // namespace

TEST_F(KZTodayTabTest, StartsOnTodaysPageOverTheMonthCalendar)
{
    const auto& stack = root->navigationStack()->viewControllers();
    ASSERT_EQ(stack.size(), 2U);
    EXPECT_EQ(stack[0], std::static_pointer_cast<TKViewController>(root->monthViewController()));
    EXPECT_EQ(stack[1], std::static_pointer_cast<TKViewController>(root->dayPageViewController()));
    EXPECT_EQ(day(root->currentDayViewController()), midnight(10));
    ASSERT_TRUE(root->previousDayViewController() && root->nextDayViewController());
    EXPECT_EQ(day(root->previousDayViewController()), midnight(9));
    EXPECT_EQ(day(root->nextDayViewController()), midnight(11));
    EXPECT_TRUE(root->isPaletteAttached());
    EXPECT_DOUBLE_EQ(root->paletteView()->frame().size.height, 88);
    EXPECT_EQ(root->paletteView()->dateLabel()->text(), "Tuesday, March 10, 2026");
    EXPECT_DOUBLE_EQ(root->currentDayViewController()->tableViewContentInset().top, 88);
}

// A jump to the next day reuses the next page; only the old previous page changes its date.
TEST_F(KZTodayTabTest, JumpsReuseThePages)
{
    const auto previous = root->previousDayViewController();
    const auto current = root->currentDayViewController();
    const auto next = root->nextDayViewController();
    root->_showDate(at(11, 9), false, false, false);
    settle();
    EXPECT_EQ(root->currentDayViewController(), next);
    EXPECT_EQ(root->previousDayViewController(), current);
    EXPECT_EQ(root->nextDayViewController(), previous);
    EXPECT_EQ(day(previous), midnight(12));
    EXPECT_EQ(day(current), midnight(10));

    // Several days away: all three pages are reused, the one on screen is not the new one.
    const auto shown = root->currentDayViewController();
    root->_showDate(at(20, 9), false, false, true);
    settle();
    EXPECT_NE(root->currentDayViewController(), shown);
    EXPECT_EQ(day(root->currentDayViewController()), midnight(20));
    EXPECT_EQ(day(root->previousDayViewController()), midnight(19));
    EXPECT_EQ(day(root->nextDayViewController()), midnight(21));
    EXPECT_EQ(root->paletteView()->todayPaletteScrollView()->currentDate(), at(20, 9));
    EXPECT_EQ(root->monthViewController()->currentDate(), at(20, 9));

    // The same day at another time moves no page.
    const auto same = root->currentDayViewController();
    root->_showDate(at(20, 18), false, false, false);
    EXPECT_EQ(root->currentDayViewController(), same);
    EXPECT_EQ(same->currentDate(), at(20, 9));
}

TEST_F(KZTodayTabTest, ReTapAndForeground)
{
    // From another day, the re-tap with the pages on top shows today.
    root->_showDate(at(5, 9), false, false, false);
    settle();
    root->didTapTabBarIcon();
    settle();
    EXPECT_EQ(day(root->currentDayViewController()), midnight(10));

    // A detail screen on top: the re-tap pops back to the pages, their day unchanged.
    root->_showDate(at(6, 9), false, false, false);
    root->dayViewControllerDidSelectDataUnit(*root->currentDayViewController(), dataUnit(7));
    settle();
    EXPECT_EQ(root->navigationStack()->viewControllers().size(), 3U);
    EXPECT_FALSE(root->isPaletteAttached());
    root->didTapTabBarIcon();
    settle();
    EXPECT_EQ(root->navigationStack()->topViewController(),
        std::static_pointer_cast<TKViewController>(root->dayPageViewController()));
    EXPECT_TRUE(root->isPaletteAttached());
    EXPECT_EQ(day(root->currentDayViewController()), midnight(6));

    // Back on the month calendar, collapsed to the weekday row; a re-tap there with another
    // day scrolls the calendar to today and leaves the pages on their day.
    root->navigationStack()->popViewControllerAnimated(true);
    settle();
    EXPECT_EQ(root->navigationStack()->topViewController(),
        std::static_pointer_cast<TKViewController>(root->monthViewController()));
    EXPECT_TRUE(root->isPaletteAttached());
    EXPECT_DOUBLE_EQ(root->paletteView()->frame().size.height, 17);
    root->didTapTabBarIcon();
    settle();
    EXPECT_TRUE(
        BSCalendar::currentCalendar().isDateInSameDayAsDate(root->monthViewController()->currentDate(), at(10, 15)));
    EXPECT_EQ(day(root->currentDayViewController()), midnight(6));
    // Again: the month shows today, so the pages come back on today's page.
    root->didTapTabBarIcon();
    settle();
    EXPECT_EQ(root->navigationStack()->topViewController(),
        std::static_pointer_cast<TKViewController>(root->dayPageViewController()));
    EXPECT_EQ(day(root->currentDayViewController()), midnight(10));
    EXPECT_DOUBLE_EQ(root->paletteView()->frame().size.height, 88);

    // Back from the background on another day's page: today again.
    root->_showDate(at(4, 9), false, false, false);
    BSNotificationCenter::defaultCenter().post(TKApplicationWillEnterForegroundNotification);
    settle();
    EXPECT_EQ(day(root->currentDayViewController()), midnight(10));
}

TEST_F(KZTodayTabTest, Activities)
{
    root->applyChangeActivity(
        BSValue::dictionary({{KZTodayActivityChangeDateKey, at(3, 12).timeIntervalSinceReferenceDate()}}));
    settle();
    EXPECT_EQ(day(root->currentDayViewController()), midnight(3));
    root->applyChangeActivity(BSValue::dictionary());
    EXPECT_EQ(day(root->currentDayViewController()), midnight(3));

    // An identifier that names no data unit leaves the day page on screen.
    EXPECT_EQ(
        root->applyTransitionActivity(BSValue::dictionary({{KZTodayActivityTransitionToDataUnitKey, int64_t{999999}},
            {KZTodayActivityTransitionTimeScopeKey, int64_t{1}}})),
        nullptr);
    EXPECT_EQ(root->navigationStack()->viewControllers().size(), 2U);
    EXPECT_EQ(
        root->applyTransitionActivity(BSValue::dictionary({{KZTodayActivityTransitionToDataUnitKey, int64_t{7}}})),
        nullptr);

    const auto detail = root->applyTransitionActivity(BSValue::dictionary(
        {{KZTodayActivityTransitionToDataUnitKey, int64_t{7}}, {KZTodayActivityTransitionTimeScopeKey, int64_t{1}}}));
    ASSERT_TRUE(detail);
    EXPECT_EQ(root->navigationStack()->viewControllers().size(), 3U);
    EXPECT_EQ(manager->selectedTimeScopeController()->selectedTimeScope(), KZTimeScopeMonth);
}

// After start-up today's row is the 16th of 32 and today's cell is selected; a date 17 weeks
// away re-tiles, a date inside the centred row does not scroll but is selected.
TEST_F(KZTodayTabTest, MonthCalendarTilesAroundToday)
{
    root->navigationStack()->popViewControllerAnimated(true);
    settle();
    const auto& calendar = root->monthViewController()->calendarScrollViewController();
    const auto& rows = calendar->weekViews();
    ASSERT_EQ(rows.size(), 32U);
    EXPECT_TRUE(rows[15]->containsDate(at(10, 15)));
    ASSERT_TRUE(calendar->selectedCell());
    EXPECT_TRUE(calendar->selectedCell()->representsToday());

    calendar->scrollToDate(at(10, 12, 0, 7), false); // 17 weeks later: re-tiled
    EXPECT_TRUE(rows[15]->containsDate(at(10, 12, 0, 7)));
    EXPECT_TRUE(
        BSCalendar::currentCalendar().isDateInSameDayAsDate(*calendar->selectedCell()->date(), at(10, 12, 0, 7)));
    EXPECT_FALSE(calendar->_dateIsVisible(at(10, 15)));
    const TKPoint offset = calendar->scrollView()->contentOffset();
    const auto centred = calendar->_currentlyCenteredVisibleWeek();
    ASSERT_TRUE(centred);
    const BSDate inRow = *centred->currentWeekStartDate() + 3600;
    calendar->scrollToDate(inRow, false);
    EXPECT_EQ(calendar->scrollView()->contentOffset(), offset);
}

// A day tapped in the strip moves the pages without rebuilding the strip; paging the strip a
// week forward keeps the weekday and moves the pages by seven days.
TEST_F(KZTodayTabTest, HeaderStripMovesThePages)
{
    const auto& strip = root->paletteView()->todayPaletteScrollView();
    const auto row = strip->currentWeekView();
    const auto thursday = row->cellMatchingDate(at(12, 0));
    ASSERT_TRUE(thursday);
    strip->weekCellSelected(*row, thursday);
    settle();
    EXPECT_EQ(strip->currentWeekView(), row);
    EXPECT_EQ(strip->selectedCell(), thursday);
    EXPECT_EQ(day(root->currentDayViewController()), midnight(12));
    EXPECT_EQ(root->paletteView()->dateLabel()->text(), "Thursday, March 12, 2026");

    strip->setContentOffset({2 * strip->bounds().size.width, 0}, false);
    root->scrollViewDidEndDecelerating(*strip);
    settle();
    EXPECT_EQ(day(root->currentDayViewController()), midnight(19));
    EXPECT_EQ(strip->currentWeekView()->cellMatchingDate(at(19, 0)), strip->selectedCell());
    EXPECT_DOUBLE_EQ(strip->contentOffset().x, strip->bounds().size.width);

    // Resting on the middle week changes nothing.
    root->scrollViewDidEndDecelerating(*strip);
    EXPECT_EQ(day(root->currentDayViewController()), midnight(19));
}

// The header band has the navigation bar's fill: a row scrolled up under it is hidden, and the
// bar's hairline runs under the band instead of between bar and band.
TEST_F(KZTodayTabTest, RowsPassUnderTheHeaderBand)
{
    const auto& bar = root->navigationStack()->navigationBar();
    const auto& band = root->containingPalette();
    ASSERT_TRUE(band->backgroundColor());
    EXPECT_TRUE(band->backgroundColor()->isEqual(*bar->_backgroundFillColor()->colorWithAlphaComponent(1)));
    EXPECT_TRUE(bar->_hidesShadow());

    // A black view where the rows scroll: under the band it must not show.
    auto row = std::make_shared<TKView>(TKRectMake(0, 0, 375, 400));
    row->setBackgroundColor(TKColor::blackColor());
    root->view()->insertSubviewBelow(row, band);
    const TKRect frame = band->frame();
    const auto image = window->renderImage(1);
    ASSERT_TRUE(image);
    const TKPixel inBand = image->pixelAt(3, static_cast<int>(frame.origin.y + frame.size.height - 10));
    EXPECT_EQ(inBand, (TKPixel{0xF7, 0xF7, 0xF7, 0xFF}));
    const TKPixel hairline = image->pixelAt(3, static_cast<int>(frame.origin.y + frame.size.height - 1));
    EXPECT_LT(hairline.red, inBand.red);
    row->removeFromSuperview();

    // Over a detail screen the band is gone and the bar draws its own hairline again.
    root->dayViewControllerDidSelectDataUnit(*root->currentDayViewController(), dataUnit(7));
    settle();
    EXPECT_FALSE(bar->_hidesShadow());
}

// Up to sixteen weeks away the calendar scrolls over the rows it holds (the last of them holds
// the sixteenth week ahead; above the centred row there are only fifteen); from seventeen, or
// when no row holds the date, it re-tiles around the date first. Either way the date's week
// ends centred and the day selected.
TEST_F(KZTodayTabTest, MonthCalendarScrollsUpToSixteenWeeksAndReTilesFromSeventeen)
{
    root->navigationStack()->popViewControllerAnimated(true);
    settle();
    const auto& calendar = root->monthViewController()->calendarScrollViewController();
    auto& scroll = *calendar->scrollView();
    // Sees each offset the calendar is told of, and passes it on.
    struct Recorder final : TKScrollViewDelegate {
        KZCalendarScrollViewController* calendar = nullptr;
        std::vector<double> offsets;
        void scrollViewDidScroll(TKScrollView& view) override
        {
            offsets.push_back(view.contentOffset().y);
            calendar->scrollViewDidScroll(view);
        }
    };
    auto recorder = std::make_shared<Recorder>();
    recorder->calendar = calendar.get();
    scroll.setDelegate(recorder);
    struct Case {
        int64_t weeks;
        bool scrolledOverTheRows;
    };
    for (const Case& c : {Case{16, true}, Case{17, false}, Case{-15, true}, Case{-16, false}, Case{-17, false}}) {
        SCOPED_TRACE(c.weeks);
        calendar->scrollToDate(at(10, 15), false);
        settle();
        ASSERT_TRUE(calendar->weekViews()[15]->containsDate(at(10, 15)));
        const double bottom = scroll.contentSize().height - scroll.frame().size.height;
        const BSDate date = at(10, 15) + double(c.weeks) * 7 * 86400;
        recorder->offsets.clear();
        calendar->scrollToDate(date, false);
        ASSERT_FALSE(recorder->offsets.empty());
        const double first = recorder->offsets.front();
        EXPECT_EQ(first < 150 || first > bottom - 150, c.scrolledOverTheRows) << first;
        EXPECT_TRUE(calendar->weekViews()[15]->containsDate(date));
        EXPECT_TRUE(calendar->_dateIsVisible(date));
        EXPECT_TRUE(BSCalendar::currentCalendar().isDateInSameDayAsDate(*calendar->selectedCell()->date(), date));
    }
    scroll.setUnownedDelegate(calendar.get());
}

// Scrolled near either end, the rows are re-tiled around the centred week, the offset goes back
// towards the middle and that week stays where it was on screen: the calendar never ends.
TEST_F(KZTodayTabTest, MonthCalendarReTilesNearEitherEndAndKeepsTheWeekInPlace)
{
    root->navigationStack()->popViewControllerAnimated(true);
    settle();
    const auto& calendar = root->monthViewController()->calendarScrollViewController();
    auto& scroll = *calendar->scrollView();
    const double bottom = scroll.contentSize().height - scroll.frame().size.height;
    for (const double offset : {100.0, bottom - 100}) {
        SCOPED_TRACE(offset);
        // Moved without telling the calendar, so that the week under the finger is known first.
        scroll.setUnownedDelegate(nullptr);
        scroll.setContentOffset({0, offset}, false);
        scroll.setUnownedDelegate(calendar.get());
        const auto centred = calendar->_currentlyCenteredVisibleWeek();
        ASSERT_TRUE(centred);
        const BSDate week = *centred->currentWeekStartDate();
        const double onScreen = scroll.convertPointToView(centred->frame().origin, calendar->view().get()).y;
        calendar->scrollViewDidScroll(scroll);
        EXPECT_TRUE(calendar->weekViews()[15]->containsDate(week + 3600)) << "re-tiled around the centred week";
        EXPECT_GE(scroll.contentOffset().y, 150);
        EXPECT_LE(scroll.contentOffset().y, bottom - 150);
        const auto moved = calendar->weekViews()[15];
        EXPECT_NEAR(scroll.convertPointToView(moved->frame().origin, calendar->view().get()).y, onScreen, 0.5);
    }
}

// A launch that restores its state picks the Today tab while the window is still appearing:
// the pages appear all the same, under the expanded band, and a scroll moves only the rows.
TEST_F(KZTodayTabTest, RestoredLaunchShowsTheBandOverThePages)
{
    // More rows than the page shows, so that it scrolls.
    save({quantity(QSQuantityTypeIdentifierStepCount, "count", 1234, at(10, 9)),
        quantity(QSQuantityTypeIdentifierActiveEnergyBurned, "kcal", 80, at(10, 9)),
        quantity(QSQuantityTypeIdentifierDistanceWalkingRunning, "m", 900, at(10, 9)),
        quantity(QSQuantityTypeIdentifierFlightsClimbed, "count", 3, at(10, 9)),
        quantity(QSQuantityTypeIdentifierHeartRate, "count/min", 64, at(10, 9)),
        quantity(QSQuantityTypeIdentifierRespiratoryRate, "count/min", 14, at(10, 9)),
        quantity(QSQuantityTypeIdentifierBodyMass, "kg", 71, at(10, 8))});
    window.reset();
    root = KZTodayTabViewController::create(manager);
    auto tabs = std::make_shared<TKTabBarController>();
    tabs->setViewControllers({std::make_shared<TKViewController>(), root});
    window = std::make_shared<TKWindow>(TKRectMake(0, 0, 375, 667));
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    tabs->setSelectedIndex(1);
    const auto page = root->currentDayViewController();
    ASSERT_TRUE(BSRunLoop::main().runUntil([&] { return page->dataUnitsToSummaryItems().size() == 7; }, 5));
    settle();

    EXPECT_TRUE(root->isPaletteAttached());
    EXPECT_FALSE(root->containingPalette()->isHidden());
    EXPECT_DOUBLE_EQ(root->paletteView()->frame().size.height, 88);
    const auto& table = page->tableView();
    ASSERT_TRUE(table);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, -88);

    ASSERT_TRUE(table->_handleScroll(TKRectGetCenter(table->bounds()), 0, -60));
    settle();
    EXPECT_DOUBLE_EQ(table->contentOffset().y, -28);
    EXPECT_TRUE(root->isPaletteAttached());
    EXPECT_FALSE(root->containingPalette()->isHidden());
}
