/*
 * Holds a start and an end date, either given directly or worked out from a time period, and tests
 * whether a date lies between them. For a period the start is found first and the end is the start
 * plus the period's length in calendar units. Short periods are placed around the anchor date,
 * those of six months and longer around the current time.
 */
#include "KZDateRange.h"

#include "BSCalendar.h"
#include "BSDateComponents.h"

KZDateRange::KZDateRange(std::optional<BSDate> startDate, std::optional<BSDate> endDate)
    : _startDate(startDate)
    , _endDate(endDate)
{
}

// The end is computed from _startDate, so that member must be declared before _endDate in the
// class: members are initialised in declaration order.
KZDateRange::KZDateRange(int64_t timePeriod, const BSDate& anchorDate)
    : _startDate(_getStartDateFromAnchorDate(anchorDate, timePeriod))
    , _endDate(_getEndDateFromStartDate(_startDate, timePeriod))
{
}

// Both ends are included, so a day's range also takes in the following midnight. A range lacking
// either end contains no date.
bool KZDateRange::dateInRange(const BSDate& date) const
{
    if (!_startDate || !_endDate) {
        return false;
    }
    const double seconds = date.timeIntervalSinceReferenceDate();
    return seconds >= _startDate->timeIntervalSinceReferenceDate()
        && seconds <= _endDate->timeIntervalSinceReferenceDate();
}

std::optional<BSDate> KZDateRange::_getStartDateFromAnchorDate(const BSDate& anchorDate, int64_t timePeriod)
{
    const auto calendar = BSCalendar::currentCalendar();
    auto components = calendar.components(
        BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitWeekOfYear | BSCalendarUnitWeekday | BSCalendarUnitDay,
        anchorDate);
    components.setHour(0);
    components.setMinute(0);
    components.setSecond(0);
    // Keeps the current time of day and ignores the anchor.
    const auto backFromNow = [&](int64_t years, int64_t months) {
        BSDateComponents back;
        back.setYear(-years);
        back.setMonth(-months);
        return calendar.dateByAddingComponents(back, BSDate::now());
    };
    switch (timePeriod) {
    case KZDateRangeTimePeriodDay: return calendar.dateFromComponents(components);
    case KZDateRangeTimePeriodWeek: {
        // The first day of the anchor's week: year-for-week, week and weekday name it alone.
        BSDateComponents week;
        // The year has to be the one the week belongs to: a 31 December in week 1 of the next year
        // would otherwise land about a year too early.
        week.setYearForWeekOfYear(calendar.component(BSCalendarUnitYearForWeekOfYear, anchorDate));
        week.setWeekOfYear(components.weekOfYear());
        week.setWeekday(calendar.firstWeekday());
        week.setHour(0);
        week.setMinute(0);
        week.setSecond(0);
        return calendar.dateFromComponents(week);
    }
    case KZDateRangeTimePeriodMonth: components.setDay(1); return calendar.dateFromComponents(components);
    case KZDateRangeTimePeriodThreeMonths: {
        const auto day = calendar.dateFromComponents(components);
        // The anchor's month is the last but one of the range: an anchor of 15 March starts it on
        // 15 January, and the end falls on 15 April.
        return day ? calendar.dateByAddingUnit(BSCalendarUnitMonth, -2, *day) : std::nullopt;
    }
    // Five months back plus a length of six puts the end one month after now. The longer periods
    // below follow the same pattern, such as 11 months back for a year.
    case KZDateRangeTimePeriodSixMonths: return backFromNow(0, 5);
    case KZDateRangeTimePeriodYear: return backFromNow(0, 11);
    case KZDateRangeTimePeriodTwoYears: return backFromNow(1, 11);
    case KZDateRangeTimePeriodFiveYears: return backFromNow(4, 11);
    case KZDateRangeTimePeriodTenYears: return backFromNow(9, 11);
    // An unknown period has no start, hence no end either.
    default: return std::nullopt;
    }
}

std::optional<BSDate> KZDateRange::_getEndDateFromStartDate(const std::optional<BSDate>& startDate, int64_t timePeriod)
{
    if (!startDate) {
        return std::nullopt;
    }
    // Adding calendar units lets months and years keep their varying lengths, which a fixed number
    // of seconds would not.
    const auto calendar = BSCalendar::currentCalendar();
    BSDateComponents length;
    switch (timePeriod) {
    case KZDateRangeTimePeriodDay: length.setDay(1); break;
    case KZDateRangeTimePeriodWeek: length.setWeekOfYear(1); break;
    case KZDateRangeTimePeriodMonth: length.setMonth(1); break;
    case KZDateRangeTimePeriodThreeMonths: length.setMonth(3); break;
    case KZDateRangeTimePeriodSixMonths: length.setMonth(6); break;
    case KZDateRangeTimePeriodYear: length.setYear(1); break;
    case KZDateRangeTimePeriodTwoYears: length.setYear(2); break;
    case KZDateRangeTimePeriodFiveYears: length.setYear(5); break;
    case KZDateRangeTimePeriodTenYears: length.setYear(10); break;
    default: return std::nullopt;
    }
    return calendar.dateByAddingComponents(length, *startDate);
}
