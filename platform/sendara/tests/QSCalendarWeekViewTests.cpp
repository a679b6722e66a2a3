// The calendar week row and its day cells across locales and a DST change.

#include "QSCalendarWeekView.h"

#include "BSCalendar.h"
#include "BSDateComponents.h"
#include "BSLocale.h"
#include "BSTimeZone.h"
#include "QSAdditions.h"
#include "QSDateCache.h"
#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

BSCalendar calendarIn(const std::string& locale, const std::string& zone)
{
    BSCalendar calendar("gregorian");
    calendar.setLocale(BSLocale(locale));
    calendar.setTimeZone(*BSTimeZone::timeZoneWithName(zone));
    return calendar;
}

BSDate localDate(const BSCalendar& calendar, int64_t year, int64_t month, int64_t day, int64_t hour = 0)
{
    BSDateComponents components;
    components.setYear(year);
    components.setMonth(month);
    components.setDay(day);
    components.setHour(hour);
    return *calendar.dateFromComponents(components);
}

// Records the press and tap hooks.
class RecordingCell final : public QSCalendarDayCell {
public:
    using QSCalendarDayCell::QSCalendarDayCell;
    void pressToTransition(bool pressed) override { presses.push_back(pressed); }
    std::vector<bool> presses;
};

class RecordingWeek final : public QSCalendarWeekView, public QSCalendarWeekViewDelegate {
public:
    using QSCalendarWeekView::QSCalendarWeekView;
    void weekCellSelected(QSCalendarWeekView&, const std::shared_ptr<QSCalendarDayCell>& cell) override
    {
        selected.push_back(cell);
    }
    std::vector<std::shared_ptr<QSCalendarDayCell>> selected;

protected:
    QSCalendarDayCellRef makeDayCell() override { return std::make_shared<RecordingCell>(dateCache()); }
};

class QSCalendarWeekViewTest : public TKToolkitTest { };

} // namespace

// A row dated from its locale's week start: the first column is the locale's first weekday,
// the weekend columns are the locale's, and the column of a month's first day is found.
TEST_F(QSCalendarWeekViewTest, DatesItsDaysFromTheLocalesWeekStart)
{
    const struct {
        const char* locale;
        int64_t firstWeekday;
        std::vector<int64_t> weekendColumns; // for the week of Wednesday 29 April 2026
        int64_t firstDayOfMayColumn;
    } cases[] = {
        {"en_US", 1, {0, 6}, 5}, // Sun 26 .. Sat 2 May
        {"de_DE", 2, {5, 6}, 4}, // Mon 27 .. Sun 3 May
        {"ar_SA", 1, {5, 6}, 5}, // Sun 26 .. Sat 2 May, weekend Friday and Saturday
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const BSCalendar calendar = calendarIn(c.locale, "Europe/Berlin");
        ASSERT_EQ(calendar.firstWeekday(), c.firstWeekday);
        const auto cache = QSDateCache::create(calendar);
        const auto week = std::make_shared<QSCalendarWeekView>(cache);
        week->setMonthWeekStart(
            qs_startOfWeekWithFirstWeekday(calendar, calendar.firstWeekday(), localDate(calendar, 2026, 4, 29, 15)));
        const auto& cells = week->dayCells();
        ASSERT_EQ(cells.size(), 7U);
        std::vector<int64_t> weekend;
        for (size_t i = 0; i < cells.size(); ++i) {
            ASSERT_TRUE(cells[i]->date());
            EXPECT_EQ(*cells[i]->date(), calendar.startOfDayForDate(*cells[i]->date()));
            if (cache->isDayOfWeekNumberOnWeekend(calendar.component(BSCalendarUnitWeekday, *cells[i]->date()))) {
                weekend.push_back(static_cast<int64_t>(i));
            }
        }
        EXPECT_EQ(calendar.component(BSCalendarUnitWeekday, *cells[0]->date()), c.firstWeekday);
        EXPECT_EQ(weekend, c.weekendColumns);
        EXPECT_EQ(week->firstDayOfMonthCellIndex(), c.firstDayOfMayColumn);
        EXPECT_EQ(cells[static_cast<size_t>(c.firstDayOfMayColumn)]->dayOfMonth(), 1);
        EXPECT_TRUE(week->containsDate(localDate(calendar, 2026, 4, 29, 23)));
        EXPECT_FALSE(week->containsDate(*week->nextWeekStartDate()));
        EXPECT_TRUE(week->containsDate(*cells[6]->date()));
    }
}

// Around the spring-forward night in Berlin (29 March 2026, a 23-hour Sunday) and the fall-back
// one (25 October, 25 hours) the days stay on their midnights and the week steps by seven days.
TEST_F(QSCalendarWeekViewTest, KeepsMidnightsAcrossDaylightSavingChanges)
{
    const BSCalendar calendar = calendarIn("de_DE", "Europe/Berlin");
    const auto week = std::make_shared<QSCalendarWeekView>(QSDateCache::create(calendar));
    for (const auto& [month, day] : {std::pair{3, 23}, std::pair{10, 19}}) {
        SCOPED_TRACE(month);
        week->setMonthWeekStart(localDate(calendar, 2026, month, day, 10));
        const auto& cells = week->dayCells();
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(*cells[i]->date(), localDate(calendar, 2026, month, day + static_cast<int64_t>(i)));
            EXPECT_EQ(cells[i]->dayOfMonth(), day + static_cast<int64_t>(i));
        }
        EXPECT_EQ(*week->nextWeekStartDate(), localDate(calendar, 2026, month, day + 7));
        EXPECT_EQ(*week->previousWeekStartDate(), localDate(calendar, 2026, month, day - 7));
        EXPECT_EQ(week->firstDayOfMonthCellIndex(), -1);
        // The short (long) Sunday still belongs to the week up to its last second.
        EXPECT_TRUE(week->containsDate(localDate(calendar, 2026, month, day + 7) - 1));
    }
}

TEST_F(QSCalendarWeekViewTest, TodaysCellAndTapsGoThroughTheHooks)
{
    const BSCalendar calendar = BSCalendar::currentCalendar();
    const auto week = std::make_shared<RecordingWeek>(QSDateCache::create(calendar));
    week->setUnownedDelegate(week.get());
    week->setFrame({{0, 0}, {375, 55}});
    week->setDateDiameter(35);
    week->setMonthWeekStart(qs_startOfWeekWithFirstWeekday(calendar, calendar.firstWeekday(), BSDate::now()));
    week->layoutIfNeeded();
    const auto& cells = week->dayCells();
    size_t todays = 7;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i]->representsToday()) todays = i;
    }
    ASSERT_LT(todays, 7U);
    EXPECT_FALSE(week->frameForDayCell(BSDate::now()).size.width == 0);
    EXPECT_EQ(week->frameForDayCell(BSDate::now()), cells[todays]->frame());

    const TKRect frame = cells[todays]->frame();
    EXPECT_TRUE(week->_handleTap({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2}));
    ASSERT_EQ(week->selected.size(), 1U);
    EXPECT_EQ(week->selected[0], cells[todays]);
    EXPECT_EQ(std::static_pointer_cast<RecordingCell>(cells[todays])->presses, (std::vector<bool>{true, false}));
    // Below the numbers nothing is picked.
    EXPECT_FALSE(week->_handleTap({frame.origin.x + 2, 54.5}));
    EXPECT_EQ(week->selected.size(), 1U);

    // The drawn number is the cell's contents, bold and white once selected.
    cells[todays]->updateDateTextForDayNumber(cells[todays]->dayOfMonth(), TKColor::blackColor());
    const TKImageRef black = cells[todays]->dayLabel()->layer().contents();
    ASSERT_TRUE(black);
    cells[todays]->setSelected(true);
    EXPECT_NE(cells[todays]->dayLabel()->layer().contents(), black);
    EXPECT_EQ(cells[todays]->_visibleText(), std::to_string(cells[todays]->dayOfMonth()));
}
