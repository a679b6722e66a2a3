// Week starts, weekends and standalone date texts across locales and DST changes.

#include "BSCalendar.h"
#include "BSDateComponents.h"
#include "BSLocale.h"
#include "BSTimeZone.h"
#include "QSAdditions.h"
#include "QSFormatting.h"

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

BSDate localDate(
    const BSCalendar& calendar, int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0)
{
    BSDateComponents components;
    components.setYear(year);
    components.setMonth(month);
    components.setDay(day);
    components.setHour(hour);
    components.setMinute(minute);
    return *calendar.dateFromComponents(components);
}

struct CurrentLocale {
    explicit CurrentLocale(const std::string& identifier)
    {
        BSLocale::setCurrentLocaleOverride(identifier);
        BSTimeZone::setDefaultTimeZone(BSTimeZone::timeZoneWithName("Europe/Berlin"));
    }
    ~CurrentLocale()
    {
        BSLocale::setCurrentLocaleOverride(std::nullopt);
        BSTimeZone::setDefaultTimeZone(std::nullopt);
    }
};

} // namespace

// The locale decides the first weekday and the weekend; the week start follows the locale's
// first weekday unless another one is asked for.
TEST(QSCalendarDates, WeekStartAndWeekendByLocale)
{
    const struct {
        const char* locale;
        int64_t firstWeekday;
        std::vector<int64_t> weekend;
        int64_t weekStartDay; // day of March 2026 on which the week of Wednesday March 11 starts
    } cases[] = {
        {"en_US", 1, {1, 7}, 8}, // Sunday
        {"de_DE", 2, {1, 7}, 9}, // Monday
        {"ar_SA", 1, {6, 7}, 8}, // Sunday; Friday and Saturday off
        {"ar_EG", 7, {6, 7}, 7}, // Saturday
    };
    for (const auto& c : cases) {
        const BSCalendar calendar = calendarIn(c.locale, "UTC");
        EXPECT_EQ(calendar.firstWeekday(), c.firstWeekday) << c.locale;
        EXPECT_EQ(qs_weekendDays(calendar), c.weekend) << c.locale;
        const BSDate wednesday = localDate(calendar, 2026, 3, 11, 15, 30);
        EXPECT_EQ(qs_startOfWeekWithFirstWeekday(calendar, calendar.firstWeekday(), wednesday),
            localDate(calendar, 2026, 3, c.weekStartDay))
            << c.locale;
    }
}

TEST(QSCalendarDates, WeekStartForEveryFirstWeekday)
{
    const BSCalendar calendar = calendarIn("en_US", "America/New_York");
    const BSDate wednesday = localDate(calendar, 2026, 3, 11, 0, 0); // weekday 4
    // First weekday 1..7 -> the week holding Wednesday the 11th starts on the 8th..14th's
    // latest such day not after it; out-of-range numbers wrap.
    const int64_t expectedDay[] = {8, 9, 10, 11, 5, 6, 7};
    for (int64_t first = 1; first <= 7; ++first) {
        EXPECT_EQ(qs_startOfWeekWithFirstWeekday(calendar, first, wednesday),
            localDate(calendar, 2026, 3, expectedDay[first - 1]))
            << first;
    }
    EXPECT_EQ(qs_startOfWeekWithFirstWeekday(calendar, 8, wednesday), localDate(calendar, 2026, 3, 8));
    EXPECT_EQ(qs_startOfWeekWithFirstWeekday(calendar, 0, wednesday), localDate(calendar, 2026, 3, 7));
}

// Around DST changes a week is not 7 × 24 hours, and in some zones a day starts after midnight.
TEST(QSCalendarDates, WeekStartAroundDaylightSavingChanges)
{
    const struct {
        const char* zone;
        const char* locale;
        int64_t year, month, day, hour; // a date in the week after the change
        int64_t startYear, startMonth, startDay, startHour; // its week's start, local time
    } cases[] = {
        // Spring forward on Sunday March 8, 2026 at 2:00: the week starts at that day's midnight.
        {"America/New_York", "en_US", 2026, 3, 8, 23, 2026, 3, 8, 0},
        {"America/New_York", "en_US", 2026, 3, 14, 23, 2026, 3, 8, 0},
        // Fall back on Sunday March 29 (Berlin springs forward) and October 25, 2026.
        {"Europe/Berlin", "de_DE", 2026, 3, 29, 12, 2026, 3, 23, 0},
        {"Europe/Berlin", "de_DE", 2026, 3, 30, 1, 2026, 3, 30, 0},
        {"Europe/Berlin", "de_DE", 2026, 10, 25, 2, 2026, 10, 19, 0},
        // Clocks went from 0:00 to 1:00 on Sunday November 4, 2018: that day began at 1:00.
        {"America/Sao_Paulo", "pt_BR", 2018, 11, 7, 12, 2018, 11, 4, 1},
    };
    for (const auto& c : cases) {
        const BSCalendar calendar = calendarIn(c.locale, c.zone);
        const BSDate date = localDate(calendar, c.year, c.month, c.day, c.hour);
        const BSDate start = qs_startOfWeekWithFirstWeekday(calendar, calendar.firstWeekday(), date);
        const BSDateComponents fields = calendar.components(
            BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay | BSCalendarUnitHour | BSCalendarUnitMinute,
            start);
        EXPECT_EQ(fields.year(), c.startYear) << c.zone << " " << c.day;
        EXPECT_EQ(fields.month(), c.startMonth) << c.zone << " " << c.day;
        EXPECT_EQ(fields.day(), c.startDay) << c.zone << " " << c.day;
        EXPECT_EQ(fields.hour(), c.startHour) << c.zone << " " << c.day;
        EXPECT_EQ(fields.minute(), 0) << c.zone << " " << c.day;
        EXPECT_EQ(calendar.startOfDayForDate(start), start) << c.zone;
        EXPECT_LE(start, date) << c.zone;
    }
}

// A date shown on its own starts with a capital where the language writes weekdays in lower
// case inside a sentence.
TEST(QSCalendarDates, StandaloneDateTexts)
{
    CurrentLocale spanish("es_ES");
    const BSDate date = localDate(calendarIn("es_ES", "Europe/Berlin"), 2026, 3, 10, 12);
    const std::string plain = QSLocalizedStringForDateAndTemplate(date, QSDateTemplateFullDate);
    const std::string standalone
        = QSLocalizedStringForDateAndTemplateWithFormattingContext(date, QSDateTemplateFullDate, 2);
    EXPECT_EQ(plain.rfind("martes", 0), 0U) << plain;
    EXPECT_EQ(standalone.rfind("Martes", 0), 0U) << standalone;
    EXPECT_EQ(standalone.substr(1), plain.substr(1));
    EXPECT_EQ(QSLocalizedStringForDateAndTemplateWithFormattingContext(date, 99, 2), "");
}
