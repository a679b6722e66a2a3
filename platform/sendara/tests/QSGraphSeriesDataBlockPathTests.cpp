/*
 * Tests how dates are grouped into numbered blocks of graph data and how a block's number is
 * turned back into its start and end dates. A path is made from a date, a zoom level and a
 * calendar, and the same calendar then has to be used to read its bounds. Most cases sit where
 * fixed lengths in seconds would go wrong: clock changes, ends of years and dates before 2001. The
 * last test checks the time span that a zoom level shows and the fallback for an unknown level.
 */
#include "QSGraphSeriesDataBlockPath.h"

#include "BSCalendar.h"
#include "BSTimeZone.h"
#include "QSGraphZoomLevelConfiguration.h"

#include <gtest/gtest.h>

namespace {

BSCalendar berlinCalendar()
{
    BSCalendar calendar(BSCalendarIdentifierGregorian);
    calendar.setTimeZone(*BSTimeZone::timeZoneWithName("Europe/Berlin"));
    return calendar;
}

// Builds dates from Berlin wall-clock fields, so the expected bounds are local midnights whatever
// the offset from UTC is on that day.
BSDate localDate(
    const BSCalendar& calendar, int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0)
{
    BSDateComponents c;
    c.setYear(year);
    c.setMonth(month);
    c.setDay(day);
    c.setHour(hour);
    c.setMinute(minute);
    c.setSecond(0);
    return *calendar.dateFromComponents(c);
}

} // namespace

TEST(QSGraphSeriesDataBlockPath, BlocksFollowTheCalendarAcrossDaylightSavingAndYearEnds)
{
    const BSCalendar calendar = berlinCalendar();
    struct Case {
        const char* what;
        BSDate date;
        int64_t zoom;
        BSDate expectedStart;
        BSDate expectedEnd;
    };
    // The zoom level sets the block length: hour and day zooms use day blocks, week and month
    // zooms month blocks, and the year zoom year blocks. A start belongs to its block and an end
    // to the next, which is why the first instant of 2027 yields January.
    const Case cases[] = {
        // 29 March 2026: clocks go from 02:00 to 03:00, the day has 23 hours.
        {"day block of the spring change", localDate(calendar, 2026, 3, 29, 12), QSGraphZoomLevelDay,
            localDate(calendar, 2026, 3, 29), localDate(calendar, 2026, 3, 30)},
        {"last minute of the short day", localDate(calendar, 2026, 3, 29, 23, 59), QSGraphZoomLevelDay,
            localDate(calendar, 2026, 3, 29), localDate(calendar, 2026, 3, 30)},
        // 25 October 2026: 25 hours.
        {"day block of the autumn change", localDate(calendar, 2026, 10, 25, 2, 30), QSGraphZoomLevelHour,
            localDate(calendar, 2026, 10, 25), localDate(calendar, 2026, 10, 26)},
        {"last instant of a year", localDate(calendar, 2026, 12, 31, 23, 59), QSGraphZoomLevelYear,
            localDate(calendar, 2026, 1, 1), localDate(calendar, 2027, 1, 1)},
        {"first instant of a year", localDate(calendar, 2027, 1, 1), QSGraphZoomLevelMonth,
            localDate(calendar, 2027, 1, 1), localDate(calendar, 2027, 2, 1)},
        {"December month block", localDate(calendar, 2026, 12, 31, 23), QSGraphZoomLevelWeek,
            localDate(calendar, 2026, 12, 1), localDate(calendar, 2027, 1, 1)},
        {"before the reference year", localDate(calendar, 1999, 6, 15, 8), QSGraphZoomLevelDay,
            localDate(calendar, 1999, 6, 15), localDate(calendar, 1999, 6, 16)},
    };
    for (const Case& c : cases) {
        const auto path = QSGraphSeriesDataBlockPathContainingDate(c.date, c.zoom, calendar);
        EXPECT_EQ(path.zoom, c.zoom) << c.what;
        EXPECT_EQ(QSGraphSeriesDataBlockPathStartDate(path, calendar), c.expectedStart) << c.what;
        EXPECT_EQ(QSGraphSeriesDataBlockPathEndDate(path, calendar), c.expectedEnd) << c.what;
    }
    // Measures the real length of the short day. A block of a fixed 86400 seconds would reach
    // 01:00 on 30 March and overlap the following one.
    EXPECT_EQ(
        QSGraphSeriesDataBlockPathEndDate(
            {QSGraphSeriesDataBlockPathContainingDate(localDate(calendar, 2026, 3, 29, 1), 3, calendar)}, calendar)
            - QSGraphSeriesDataBlockPathStartDate(
                QSGraphSeriesDataBlockPathContainingDate(localDate(calendar, 2026, 3, 29, 1), 3, calendar), calendar),
        23 * 3600.0);
}

TEST(QSGraphSeriesDataBlockPath, ConsecutiveDaysHaveConsecutiveIndicesAcrossTheYearBoundary)
{
    const BSCalendar calendar = berlinCalendar();
    const auto dec31 = QSGraphSeriesDataBlockPathContainingDate(
        localDate(calendar, 2026, 12, 31, 22), QSGraphZoomLevelDay, calendar);
    const auto jan1
        = QSGraphSeriesDataBlockPathContainingDate(localDate(calendar, 2027, 1, 1, 1), QSGraphZoomLevelDay, calendar);
    // Indices run on without a restart at New Year, so neighbouring blocks can be found by adding
    // or subtracting one.
    EXPECT_EQ(jan1.index, dec31.index + 1);
    const auto year2026
        = QSGraphSeriesDataBlockPathContainingDate(localDate(calendar, 2026, 7, 1), QSGraphZoomLevelYear, calendar);
    // Years count from 2001 as 0, so 2026 gives 25.
    EXPECT_EQ(year2026.index, 25);
    // Midnight of 1 January 2001 in Berlin is 23:00 UTC on the day before, an hour ahead of the
    // reference instant. Index 0 shows that months are counted in the calendar's local time.
    const auto jan2001
        = QSGraphSeriesDataBlockPathContainingDate(localDate(calendar, 2001, 1, 1), QSGraphZoomLevelMonth, calendar);
    EXPECT_EQ(jan2001.index, 0);
}

TEST(QSGraphZoomLevelConfiguration, CanonicalSizesSpanOneScreenOfTheirScope)
{
    EXPECT_EQ(
        QSGraphZoomLevelConfiguration::configurationForZoomLevel(QSGraphZoomLevelWeek).canonicalSize(), 7 * 86400.0);
    EXPECT_EQ(QSGraphZoomLevelConfiguration::configurationForZoomLevel(QSGraphZoomLevelDay).canonicalSize(), 86400.0);
    EXPECT_EQ(QSGraphZoomLevelConfiguration::configurationForZoomLevel(QSGraphZoomLevelHour).canonicalSize(), 3600.0);
    // An unknown level falls back to the week configuration.
    EXPECT_EQ(QSGraphZoomLevelConfiguration::configurationForZoomLevel(42).zoomLevel(), QSGraphZoomLevelWeek);
}
