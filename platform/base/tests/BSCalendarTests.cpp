/*
 * Checks calendar arithmetic against dates whose answers are known, mainly around clock changes,
 * week starts and month ends. The tests build a calendar for a named zone and locale, turn wall
 * times into dates with it, and compare the results with dates made the same way or with lengths
 * in seconds. Lengths count real time while components count wall time, and many checks rest on
 * the difference between the two. One test also takes control of the process-wide clock and has to
 * hand it back.
 */
#include "BSCalendar.h"

#include "BSClock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

// The locale decides the week rules and the zone decides the clock changes. The zone must be a
// name the lookup knows, because its result is dereferenced directly.
BSCalendar calendarIn(const std::string& zone, const std::string& locale = "en_US")
{
    BSCalendar calendar(BSCalendarIdentifierGregorian);
    calendar.setLocale(BSLocale(locale));
    calendar.setTimeZone(*BSTimeZone::timeZoneWithName(zone));
    return calendar;
}

// Hour and minute default to zero, so a call with only a day means local midnight. The seconds are
// left unset.
BSDate dateIn(
    const BSCalendar& calendar, int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0)
{
    BSDateComponents components;
    components.setYear(year);
    components.setMonth(month);
    components.setDay(day);
    components.setHour(hour);
    components.setMinute(minute);
    return calendar.dateFromComponents(components).value();
}

// The hours field is the real length of the day: 23 when clocks go forward, 25 when they go back
// and 24 otherwise.
struct DSTDay {
    const char* zone;
    int64_t year, month, day;
    double hours;
};

// GoogleTest finds this function through the argument's namespace and uses it to show the
// parameter in failure messages.
void PrintTo(const DSTDay& day, std::ostream* out)
{
    *out << day.zone << " " << day.year << "-" << day.month << "-" << day.day;
}

class BSCalendarDSTDay : public testing::TestWithParam<DSTDay> { };

TEST_P(BSCalendarDSTDay, DayLengthFollowsTheClockChange)
{
    const DSTDay& c = GetParam();
    const BSCalendar calendar = calendarIn(c.zone);
    // Noon lies well away from the night-time clock changes, so it names exactly one moment on
    // each of these days.
    const BSDate noon = dateIn(calendar, c.year, c.month, c.day, 12);
    const auto day = calendar.dateIntervalOfUnit(BSCalendarUnitDay, noon);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->startDate, calendar.startOfDayForDate(noon));
    // For Berlin on 31 March this is 23 * 3600 = 82800 seconds, and on 27 October 25 * 3600 =
    // 90000.
    EXPECT_DOUBLE_EQ(day->duration, c.hours * 3600);
    // The day after starts exactly where this one ends.
    const auto next = calendar.dateByAddingUnit(BSCalendarUnitDay, 1, day->startDate);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, day->endDate());
    EXPECT_EQ(calendar.component(BSCalendarUnitHour, *next), 0);
    // Hours in the day still run 0..23 by number.
    EXPECT_EQ(calendar.rangeOfUnit(BSCalendarUnitHour, BSCalendarUnitDay, noon), (BSRange{0, 24}));
    // A calendar day is one day, whatever its length.
    const BSDateComponents difference
        = calendar.components(BSCalendarUnitDay | BSCalendarUnitHour, day->startDate, *next);
    // Days are counted by the calendar before hours, so a 23-hour day gives one day and no hours
    // rather than 23 hours.
    EXPECT_EQ(difference.day(), 1);
    EXPECT_EQ(difference.hour(), 0);
}

// Each zone contributes one short and one long day; the June row is the control with a plain
// 24-hour day.
INSTANTIATE_TEST_SUITE_P(BSCalendarZones, BSCalendarDSTDay,
    testing::Values(DSTDay{"Europe/Berlin", 2024, 3, 31, 23}, DSTDay{"Europe/Berlin", 2024, 10, 27, 25},
        DSTDay{"America/New_York", 2024, 3, 10, 23}, DSTDay{"America/New_York", 2024, 11, 3, 25},
        DSTDay{"Europe/Berlin", 2024, 6, 1, 24}),
    [](const testing::TestParamInfo<DSTDay>& info) {
        // The year is not part of the name, so rows that differ only in the year would clash, and
        // GoogleTest needs unique names.
        std::string name = std::string(info.param.zone) + "_" + std::to_string(info.param.month) + "_"
            + std::to_string(info.param.day);
        // GoogleTest accepts only letters, digits and underscores here, so the slash in
        // "Europe/Berlin_3_31" becomes an underscore.
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(BSCalendar, AddingADayKeepsWallTimeAcrossSpringForward)
{
    const BSCalendar calendar = calendarIn("Europe/Berlin");
    const BSDate before = dateIn(calendar, 2024, 3, 30, 9, 30);
    const BSDate after = *calendar.dateByAddingUnit(BSCalendarUnitDay, 1, before);
    // 09:30 is 08:30 UTC on the 30th but 07:30 UTC on the 31st, once summer time has begun, which
    // leaves 23 hours between them.
    EXPECT_DOUBLE_EQ(after - before, 23 * 3600.0);
    const BSDateComponents shown
        = calendar.components(BSCalendarUnitDay | BSCalendarUnitHour | BSCalendarUnitMinute, after);
    EXPECT_EQ(shown.day(), 31);
    EXPECT_EQ(shown.hour(), 9);
    EXPECT_EQ(shown.minute(), 30);
    // Twenty-four hours is real time, so the clock shows one hour later.
    const BSDate later = *calendar.dateByAddingUnit(BSCalendarUnitHour, 24, before);
    EXPECT_EQ(calendar.component(BSCalendarUnitHour, later), 10);
}

// A wall time can name no moment or two. The matching call returns all of them, while
// dateFromComponents has to settle on one.
TEST(BSCalendar, SkippedAndRepeatedWallTimes)
{
    const BSCalendar calendar = calendarIn("America/New_York");
    BSDateComponents skipped;
    skipped.setYear(2024);
    skipped.setMonth(3);
    skipped.setDay(10);
    skipped.setHour(2);
    skipped.setMinute(30);
    EXPECT_TRUE(calendar.datesMatchingComponents(skipped).empty());
    // 02:30 does not exist on this day, as clocks jump from 02:00 to 03:00. The single-date call
    // moves forward into hour 3 instead of failing.
    EXPECT_EQ(calendar.component(BSCalendarUnitHour, *calendar.dateFromComponents(skipped)), 3);

    // The copy keeps the year 2024 and minute 30, so this becomes 01:30 on 3 November, which
    // happens once in summer time and again an hour later in standard time.
    BSDateComponents repeated = skipped;
    repeated.setMonth(11);
    repeated.setDay(3);
    repeated.setHour(1);
    const auto both = calendar.datesMatchingComponents(repeated);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_DOUBLE_EQ(both[1] - both[0], 3600.0);
    // For a repeated time the earlier of the two moments is chosen.
    EXPECT_EQ(*calendar.dateFromComponents(repeated), both[0]);
}

TEST(BSCalendar, DayWhoseMidnightIsSkippedStartsAtTheFirstValidTime)
{
    // São Paulo moved its clocks from 00:00 to 01:00 on 4 November 2018.
    const BSCalendar calendar = calendarIn("America/Sao_Paulo");
    const BSDate noon = dateIn(calendar, 2018, 11, 4, 12);
    const BSDate start = calendar.startOfDayForDate(noon);
    EXPECT_EQ(calendar.component(BSCalendarUnitHour, start), 1);
    EXPECT_EQ(calendar.component(BSCalendarUnitDay, start), 4);
    EXPECT_DOUBLE_EQ(calendar.dateIntervalOfUnit(BSCalendarUnitDay, noon)->duration, 23 * 3600.0);
    // The previous day ends at the same moment, so there is no gap between the two days even
    // though midnight is missing.
    EXPECT_EQ(calendar.dateIntervalOfUnit(BSCalendarUnitDay, dateIn(calendar, 2018, 11, 3, 12))->endDate(), start);
    // 00:30 falls in the skipped hour and lands on the first valid moment, 01:00. It is not
    // shifted by the full hour to 01:30.
    EXPECT_EQ(*calendar.dateBySettingHour(0, 30, 0, noon), start);
    EXPECT_EQ(*calendar.dateBySettingHour(1, 30, 0, noon), start + 30 * 60);
}

// Weekdays are numbered from 1 for Sunday, so a first weekday of 2 means Monday. For Wednesday 12
// June that gives Sunday the 9th in the US and Monday the 10th in Germany and Britain.
TEST(BSCalendar, WeekStartsFollowTheLocale)
{
    struct Case {
        const char* locale;
        int64_t firstWeekday;
        int64_t startDay; // day of June 2024 on which the week holding Wednesday 12th starts
    };
    for (const Case& c : {Case{"en_US", 1, 9}, Case{"de_DE", 2, 10}, Case{"en_GB", 2, 10}}) {
        const BSCalendar calendar = calendarIn("Europe/Berlin", c.locale);
        EXPECT_EQ(calendar.firstWeekday(), c.firstWeekday) << c.locale;
        const BSDate wednesday = dateIn(calendar, 2024, 6, 12, 15);
        const BSDate start = calendar.startOfWeekForDate(wednesday);
        EXPECT_EQ(start, dateIn(calendar, 2024, 6, c.startDay)) << c.locale;
        const auto week = calendar.dateIntervalOfUnit(BSCalendarUnitWeekOfYear, wednesday);
        ASSERT_TRUE(week);
        EXPECT_EQ(week->startDate, start);
        EXPECT_DOUBLE_EQ(week->duration, 7 * 86400.0);
        // This overload reports the interval through out parameters and must agree with
        // dateIntervalOfUnit.
        BSDate outStart;
        BSTimeInterval outLength = 0;
        ASSERT_TRUE(calendar.rangeOfUnit(BSCalendarUnitWeekOfYear, &outStart, &outLength, wednesday));
        EXPECT_EQ(outStart, start);
        EXPECT_DOUBLE_EQ(outLength, 7 * 86400.0);
    }
}

TEST(BSCalendar, SettableFirstWeekdayMovesWeekStart)
{
    BSCalendar calendar = calendarIn("UTC", "en_US");
    // An explicit first weekday overrides the Sunday start that en_US brings.
    calendar.setFirstWeekday(2);
    const BSDate sunday = dateIn(calendar, 2024, 6, 9, 8);
    // Sunday 9 June is now the last day of the week that began on Monday the 3rd, hence position 7
    // below.
    EXPECT_EQ(calendar.startOfWeekForDate(sunday), dateIn(calendar, 2024, 6, 3));
    EXPECT_EQ(*calendar.ordinalityOfUnit(BSCalendarUnitWeekday, BSCalendarUnitWeekOfYear, sunday), 7);
}

TEST(BSCalendar, WeekThatCrossesDSTIsOneHourShort)
{
    const BSCalendar calendar = calendarIn("Europe/Berlin", "de_DE");
    // The week runs from Monday 25 to Sunday 31 March, and the clock change on its last day takes
    // one hour: 604800 - 3600 = 601200 seconds.
    const auto week = calendar.dateIntervalOfUnit(BSCalendarUnitWeekOfYear, dateIn(calendar, 2024, 3, 28, 12));
    ASSERT_TRUE(week);
    EXPECT_EQ(week->startDate, dateIn(calendar, 2024, 3, 25));
    EXPECT_DOUBLE_EQ(week->duration, 7 * 86400.0 - 3600.0);
}

TEST(BSCalendar, StartOfMonthAndYear)
{
    const BSCalendar calendar = calendarIn("America/New_York");
    const BSDate date = dateIn(calendar, 2024, 2, 29, 18, 45);
    EXPECT_EQ(calendar.startOfMonthForDate(date), dateIn(calendar, 2024, 2, 1));
    EXPECT_EQ(calendar.startOfYearForDate(date), dateIn(calendar, 2024, 1, 1));
    // A range is a start and a length, so {1, 29} covers days 1 to 29 of a leap-year February,
    // just as {0, 24} covers hours 0 to 23.
    EXPECT_EQ(calendar.rangeOfUnit(BSCalendarUnitDay, BSCalendarUnitMonth, date), (BSRange{1, 29}));
    const auto month = calendar.dateIntervalOfUnit(BSCalendarUnitMonth, date);
    EXPECT_DOUBLE_EQ(month->duration, 29 * 86400.0);
    // March holds the spring-forward change.
    const auto march = calendar.dateIntervalOfUnit(BSCalendarUnitMonth, dateIn(calendar, 2024, 3, 15));
    EXPECT_DOUBLE_EQ(march->duration, 31 * 86400.0 - 3600.0);
}

TEST(BSCalendar, AddingMonthsPinsToTheLastDayAndWrappingStaysInUnit)
{
    const BSCalendar calendar = calendarIn("UTC");
    const BSDate january31 = dateIn(calendar, 2023, 1, 31, 10);
    // February 2023 has no 31st, so the day is pinned to the 28th and the time of day is kept.
    EXPECT_EQ(*calendar.dateByAddingUnit(BSCalendarUnitMonth, 1, january31), dateIn(calendar, 2023, 2, 28, 10));
    const BSDate late = dateIn(calendar, 2023, 5, 20, 23, 30);
    // With wrapping, 23:30 plus two hours runs round to 01:30 without carrying into the day. The
    // plain call below does carry and reaches the 21st.
    EXPECT_EQ(*calendar.dateByAddingUnit(BSCalendarUnitHour, 2, late, BSCalendarWrapComponents),
        dateIn(calendar, 2023, 5, 20, 1, 30));
    EXPECT_EQ(*calendar.dateByAddingUnit(BSCalendarUnitHour, 2, late), dateIn(calendar, 2023, 5, 21, 1, 30));
    BSDateComponents mixed;
    mixed.setMonth(1);
    mixed.setDay(-1);
    // The order of the units shows here: the month goes first, 31 January to 28 February, then one
    // day back gives the 27th. Taking the day first would end on the 28th.
    EXPECT_EQ(*calendar.dateByAddingComponents(mixed, january31), dateIn(calendar, 2023, 2, 27, 10));
}

TEST(BSCalendar, ComponentDifferencesCountWholeUnits)
{
    const BSCalendar calendar = calendarIn("UTC");
    const BSDate from = dateIn(calendar, 2020, 2, 29, 12);
    const BSDateComponents years = calendar.components(BSCalendarUnitYear, from, dateIn(calendar, 2024, 2, 28, 12));
    // 28 February 2024 is one day short of the fourth anniversary, so only three years are whole.
    EXPECT_EQ(years.year(), 3);
    const BSDateComponents mixed = calendar.components(
        BSCalendarUnitMonth | BSCalendarUnitDay | BSCalendarUnitMinute, from, dateIn(calendar, 2020, 4, 2, 12, 5));
    // Each unit counts from where the larger one stopped: 29 February to 29 March is one month,
    // then four days reach 2 April, and five minutes remain.
    EXPECT_EQ(mixed.month(), 1);
    EXPECT_EQ(mixed.day(), 4);
    EXPECT_EQ(mixed.minute(), 5);
    const BSDateComponents backwards = calendar.components(BSCalendarUnitDay, from, dateIn(calendar, 2020, 2, 27, 13));
    // The gap is 47 hours backwards, and the count is cut towards zero, giving -1 and not -2.
    EXPECT_EQ(backwards.day(), -1);
}

TEST(BSCalendar, ComponentsOfADate)
{
    const BSCalendar calendar = calendarIn("Europe/Berlin", "de_DE");
    // A quarter of a second is exact in binary, so the nanoseconds can be compared for equality.
    const BSDate date = dateIn(calendar, 2021, 1, 3, 7, 8) + 9.25;
    const BSDateComponents c = calendar.components(BSCalendarUnitEra | BSCalendarUnitYear | BSCalendarUnitMonth
            | BSCalendarUnitDay | BSCalendarUnitSecond | BSCalendarUnitNanosecond | BSCalendarUnitWeekday
            | BSCalendarUnitWeekOfYear | BSCalendarUnitYearForWeekOfYear | BSCalendarUnitQuarter,
        date);
    EXPECT_EQ(c.era(), 1);
    EXPECT_EQ(c.year(), 2021);
    EXPECT_EQ(c.second(), 9);
    EXPECT_EQ(c.nanosecond(), 250000000);
    EXPECT_EQ(c.weekday(), 1);
    // ISO-like weeks in Germany: 3 January 2021 is in week 53 of 2020.
    EXPECT_EQ(c.weekOfYear(), 53);
    EXPECT_EQ(c.yearForWeekOfYear(), 2020);
    EXPECT_EQ(c.quarter(), 1);
    // The hour was not asked for, so it stays at the undefined marker, although the date does have
    // one.
    EXPECT_EQ(c.hour(), BSDateComponentUndefined);
    // The same week numbers must lead back to the date. Weekday 1 is Sunday, the last day of a
    // German week, so week 53 of 2020 reaches 3 January 2021.
    BSDateComponents week;
    week.setYearForWeekOfYear(2020);
    week.setWeekOfYear(53);
    week.setWeekday(1);
    EXPECT_EQ(calendar.dateFromComponents(week), dateIn(calendar, 2021, 1, 3));
}

TEST(BSCalendar, TodayAndWeekendFollowTheClock)
{
    const BSCalendar calendar = calendarIn("America/New_York", "en_US");
    // One minute before midnight puts both edges within reach: 00:01 of the same day is still
    // today, and 120 seconds later it is not.
    BSClock::setControlled((dateIn(calendar, 2024, 6, 8, 23, 59)).timeIntervalSinceReferenceDate());
    EXPECT_TRUE(calendar.isDateInToday(dateIn(calendar, 2024, 6, 8, 0, 1)));
    EXPECT_TRUE(calendar.isDateInYesterday(dateIn(calendar, 2024, 6, 7, 12)));
    EXPECT_TRUE(calendar.isDateInTomorrow(dateIn(calendar, 2024, 6, 9, 0)));
    BSClock::advance(120);
    EXPECT_FALSE(calendar.isDateInToday(dateIn(calendar, 2024, 6, 8, 0, 1)));
    // The weekend checks are given their dates outright, so the real clock can return before them.
    BSClock::useSystemClock();
    EXPECT_TRUE(calendar.isDateInWeekend(dateIn(calendar, 2024, 6, 8, 12)));
    EXPECT_TRUE(calendar.isDateInWeekend(dateIn(calendar, 2024, 6, 9, 12)));
    EXPECT_FALSE(calendar.isDateInWeekend(dateIn(calendar, 2024, 6, 10, 12)));
    EXPECT_EQ(calendar.weekendDays(), (std::vector<int64_t>{1, 7}));
}

TEST(BSCalendar, UnsupportedIdentifierThrows) { EXPECT_THROW(BSCalendar("hebrew"), std::invalid_argument); }

} // namespace
