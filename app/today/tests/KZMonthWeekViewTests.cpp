// Week rows of the month calendar and the header strip: where the month title, the days and the
// hairline go, and the colours and circles of the day cells.

#include "KZMonthWeekView.h"

#include "BSDateComponents.h"
#include "BSLocale.h"
#include "BSTimeZone.h"
#include "KZMonthDayCell.h"
#include "KZWeekdayHeaderPaletteView.h"
#include "QSDateCache.h"
#include "QSUIFunctions.h"
#include "TKLabel.h"
#include "TKToolkitTestSupport.h"
#include "_MonthTitleView.h"

#include <gtest/gtest.h>

namespace {

// Fixes locale and time zone so that week starts, titles and weekends come out the same on every
// machine.
class KZMonthWeekViewTest : public TKToolkitTest {
protected:
    void SetUp() override
    {
        // The overrides come before the calendar is read, and the cache is built from that
        // calendar; in another order both could follow the machine's own settings.
        TKToolkitTest::SetUp();
        BSLocale::setCurrentLocaleOverride("en_US");
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("America/New_York"));
        calendar = BSCalendar::currentCalendar();
        cache = QSDateCache::create(calendar);
    }
    void TearDown() override
    {
        // Clears both overrides so that the next test does not inherit them.
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        BSTimeZone::setDefaultTimeZone(std::nullopt);
        TKToolkitTest::TearDown();
    }
    BSDate day(int64_t year, int64_t month, int64_t dayOfMonth) const
    {
        BSDateComponents components;
        components.setYear(year);
        components.setMonth(month);
        components.setDay(dayOfMonth);
        // Dereferenced without a check, so pass only dates that exist.
        return *calendar.dateFromComponents(components);
    }
    // Passing false for titles builds the strip form of the row, which has neither a title view
    // nor a border line.
    std::shared_ptr<KZMonthWeekView> row(const BSDate& weekStart, bool titles = true)
    {
        auto week = std::make_shared<KZMonthWeekView>(cache, titles, titles);
        week->setMonthWeekStart(weekStart);
        // The week start must be set by now, because the preferred height depends on whether the
        // week contains a 1st.
        week->setFrame({{0, 0}, {375, week->preferredHeight()}});
        week->layoutIfNeeded();
        return week;
    }

    // Only a starting value, read before the overrides apply; SetUp replaces it.
    BSCalendar calendar = BSCalendar::currentCalendar();
    std::shared_ptr<QSDateCache> cache;
};

} // namespace

// November 2026 begins on a Sunday (column 0), April 2026 on a Wednesday (column 3).
TEST_F(KZMonthWeekViewTest, PlacesTheMonthTitleOverTheColumnOfTheFirstDay)
{
    const auto november = row(day(2026, 11, 1));
    ASSERT_EQ(november->firstDayOfMonthCellIndex(), 0);
    ASSERT_TRUE(november->containsMonthTitle());
    const auto title = november->monthTitleView();
    ASSERT_FALSE(title->isHidden());
    EXPECT_EQ(std::static_pointer_cast<_MonthTitleView>(title)->monthTitle()->text(), "NOV");
    EXPECT_TRUE(november->topBorderLine()->isHidden());
    const double titleBottom = title->frame().origin.y + title->frame().size.height;
    // With the 1st in column 0 no day belongs to the month before, so the whole row sits below the
    // title.
    for (const auto& cell : november->dayCells()) EXPECT_GT(cell->frame().origin.y, titleBottom);

    // This week holds 29 to 31 March and then 1 to 4 April, so it splits into two lines after
    // column 2.
    const auto april = row(day(2026, 3, 29));
    ASSERT_EQ(april->firstDayOfMonthCellIndex(), 3);
    // The row is 375 wide with a margin of 5 on either side, which makes a column about 52.14.
    const double column = (375.0 - 10) / 7;
    const auto& cells = april->dayCells();
    // The March days stay on the upper line, and the April title and days go below them.
    for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(cells[i]->frame().origin.y, 2);
    const TKRect aprilTitle = april->monthTitleView()->frame();
    EXPECT_GT(aprilTitle.origin.y, cells[0]->frame().origin.y + 35);
    for (size_t i = 3; i < 7; ++i) EXPECT_GT(cells[i]->frame().origin.y, aprilTitle.origin.y + aprilTitle.size.height);
    const double titleWidth
        = std::static_pointer_cast<_MonthTitleView>(april->monthTitleView())->monthTitle()->bounds().size.width;
    // The middle of column 3 is 5 + 52.14 * 3.5 = 187.5; the tolerance of 1 leaves room for
    // rounding to pixels.
    EXPECT_NEAR(aprilTitle.origin.x + titleWidth / 2, 5 + column * 3.5, 1);
    EXPECT_FALSE(april->topBorderLine()->isHidden());
    // The hairline covers only the left margin and the three March columns, about 161.4 wide, and
    // stops where April begins.
    EXPECT_NEAR(april->topBorderLine()->frame().size.width, 5 + column * 3, 1e-9);
    EXPECT_DOUBLE_EQ(april->topBorderLine()->frame().size.height, QSUIOnePixel());
    // Two lines of days under a title are taller than one.
    EXPECT_GT(april->preferredHeight(), november->preferredHeight());

    // A week without a 1st: full-width hairline, no title, one line.
    const auto plain = row(day(2026, 4, 12));
    EXPECT_FALSE(plain->containsMonthTitle());
    EXPECT_TRUE(plain->monthTitleView()->isHidden());
    EXPECT_DOUBLE_EQ(plain->topBorderLine()->frame().size.width, 375);
    // One line of days comes to 55.
    EXPECT_DOUBLE_EQ(plain->preferredHeight(), 2 + 35 + 18);
}

TEST_F(KZMonthWeekViewTest, StripRowsNeverShowATitle)
{
    const auto strip = row(day(2026, 3, 29), false);
    EXPECT_EQ(strip->firstDayOfMonthCellIndex(), 3);
    EXPECT_FALSE(strip->containsMonthTitle());
    // In a strip these views do not exist at all, whereas a full row without a 1st merely hides
    // its title.
    EXPECT_EQ(strip->monthTitleView(), nullptr);
    EXPECT_EQ(strip->topBorderLine(), nullptr);
    for (const auto& cell : strip->dayCells()) EXPECT_DOUBLE_EQ(cell->frame().origin.y, 2);
    EXPECT_EQ(strip->cellMatchingDate(day(2026, 4, 1)), strip->dayCells()[3]);
    // 5 April is the Sunday after this row, the first date it no longer covers.
    EXPECT_EQ(strip->cellMatchingDate(day(2026, 4, 5)), nullptr);
}

TEST_F(KZMonthWeekViewTest, ColoursAndCirclesOfTheDays)
{
    // The current week is used because one cell has to represent today; the other tests use fixed
    // dates.
    const auto week = row(calendar.startOfWeekForDate(BSDate::now()));
    std::shared_ptr<KZMonthDayCell> today, weekend, weekday;
    for (const auto& each : week->dayCells()) {
        auto cell = std::static_pointer_cast<KZMonthDayCell>(each);
        // Today is tested first, so on a Saturday or Sunday it does not count as the weekend
        // sample. The week's other weekend day fills that role, and all three samples are found on
        // whichever day the test runs.
        if (cell->representsToday()) {
            today = cell;
        } else if (cell->_representsWeekendDay()) {
            weekend = cell;
        } else {
            weekday = cell;
        }
    }
    ASSERT_TRUE(today && weekend && weekday);
    EXPECT_TRUE(TKColorsEqual(today->textColor(), QSHealthKeyColor()));
    EXPECT_TRUE(TKColorsEqual(weekend->textColor(), TKColor::colorWithWhite(0.64, 1)));
    EXPECT_TRUE(TKColorsEqual(weekday->textColor(), TKColor::blackColor()));

    today->setSelected(true);
    EXPECT_EQ(today->circleState(), 2);
    EXPECT_FALSE(today->circle()->isHidden());
    EXPECT_TRUE(TKColorsEqual(today->circle()->backgroundColor(), QSHealthKeyColor()));
    // Pressing a selected day leaves its state at 2, so the press does not replace the selection
    // circle.
    today->pressToTransition(true);
    EXPECT_EQ(today->circleState(), 2);

    weekday->setSelected(true);
    EXPECT_TRUE(TKColorsEqual(weekday->circle()->backgroundColor(), TKColor::blackColor()));
    weekday->setSelected(false);
    EXPECT_TRUE(weekday->circle()->isHidden());
    // On an unselected day a press shows a grey circle with state 1, and letting go returns it to
    // 0 and hides it.
    weekday->pressToTransition(true);
    EXPECT_EQ(weekday->circleState(), 1);
    EXPECT_TRUE(TKColorsEqual(weekday->circle()->backgroundColor(), TKColor::lightGrayColor()));
    weekday->pressToTransition(false);
    EXPECT_EQ(weekday->circleState(), 0);
    EXPECT_TRUE(weekday->circle()->isHidden());
}

// The weekday row starts with the locale's first weekday and greys its weekend.
TEST_F(KZMonthWeekViewTest, WeekdayRowFollowsTheLocale)
{
    // The columns count from the locale's first weekday: with Monday first, Saturday and Sunday
    // are 5 and 6. A null first skips the check of the initial.
    const struct {
        const char* locale;
        const char* first;
        std::vector<size_t> greyColumns;
    } cases[] = {
        {"en_US", "S", {0, 6}}, {"de_DE", "M", {5, 6}},
        {"ar_SA", nullptr, {5, 6}}, // Sunday first, weekend Friday and Saturday
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // Has to precede the view, whose constructor reads the locale's calendar just once.
        BSLocale::setCurrentLocaleOverride(std::string(c.locale));
        // No window or superview is needed, since the labels get their text and colour in the
        // constructor.
        const auto row = std::make_shared<KZWeekdayHeaderPaletteView>(TKRectMake(0, 0, 375, 17));
        const auto& labels = row->weekdayLabels();
        ASSERT_EQ(labels.size(), 7U);
        if (c.first) {
            EXPECT_EQ(labels[0]->text(), c.first);
        }
        std::vector<size_t> grey;
        for (size_t i = 0; i < labels.size(); ++i) {
            // The weekend shows only in the text colour, so the grey columns are found by
            // comparing it.
            if (TKColorsEqual(labels[i]->textColor(), TKColor::colorWithWhite(0.64, 1))) grey.push_back(i);
        }
        EXPECT_EQ(grey, c.greyColumns);
        // The proposed height of 100 is ignored.
        EXPECT_DOUBLE_EQ(row->sizeThatFits({375, 100}).height, 17);
    }
}
