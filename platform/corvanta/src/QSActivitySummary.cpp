/*
 * Numbers calendar days by their distance from 2001-01-01 and turns such a number back into a
 * date, so a summary can carry its day as one integer free of any time zone. The civil-day
 * arithmetic works in 400-year eras of 146097 days, with years that begin in March. The completion
 * figures divide a raw value by its raw goal, which relies on _setValues and _setGoals using the
 * same unit for each pair.
 */
#include "QSActivitySummary.h"

#include <optional>

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil-days algorithm).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day)
{
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps it out of the month offsets.
    year -= month <= 2;
    // Integer division rounds toward zero, so negative years are shifted by 399 first to land in
    // the era below.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Day 0 of the index. 2001-01-01 becomes year 2000 of the March calendar, era 5, day 306, and 5 *
// 146097 + 306 - 719468 gives 11323.
const int64_t QSReferenceDay = daysFromCivil(2001, 1, 1);

// A fraction, not a number out of 100: 300 of 400 gives 0.75, and going past the goal gives more
// than 1. A goal of zero or less gives 0 and avoids the division.
double ratio(const QSQuantity& value, const QSQuantity& goal)
{
    const double target = goal._rawValue();
    return target > 0 ? value._rawValue() / target : 0;
}

} // namespace

int64_t QSActivitySummaryIndexForComponents(int64_t year, int64_t month, int64_t day)
{
    return daysFromCivil(year, month, day) - QSReferenceDay;
}

int64_t QSActivitySummaryIndexForDate(const BSCalendar& calendar, const BSDate& date)
{
    const auto components = calendar.components(BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay, date);
    return QSActivitySummaryIndexForComponents(components.year(), components.month(), components.day());
}

BSDateComponents QSDateComponentsForActivitySummaryIndex(int64_t index)
{
    // Inverse of daysFromCivil.
    const int64_t z = index + QSReferenceDay + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    // The corrections take out the leap days before dividing by 365; without them the last day of
    // a leap year would spill into the next year.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    BSDateComponents components;
    components.setYear(yearOfEra + era * 400 + (month <= 2));
    components.setMonth(month);
    components.setDay(day);
    return components;
}

BSDateComponents QSActivitySummary::dateComponentsForCalendar(const BSCalendar& calendar) const
{
    const BSDateComponents gregorian = QSDateComponentsForActivitySummaryIndex(_index);
    BSDateComponents noon = gregorian;
    // Noon keeps clear of daylight saving changes near midnight, which could move the instant into
    // a neighbouring day.
    noon.setHour(12);
    // The index names a Gregorian day; a Gregorian calendar reads it itself (making an ICU
    // calendar per summary dominated a year's partition).
    std::optional<BSDate> date;
    if (calendar.calendarIdentifier() == BSCalendarIdentifierGregorian) {
        date = calendar.dateFromComponents(noon);
    } else {
        BSCalendar source(BSCalendarIdentifierGregorian);
        // Noon must be noon in the caller's zone, or the conversion below could name another day.
        source.setTimeZone(calendar.timeZone());
        date = source.dateFromComponents(noon);
    }
    if (!date) {
        return gregorian;
    }
    return calendar.components(BSCalendarUnitEra | BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay, *date);
}

double QSActivitySummary::activeEnergyCompletionPercentage() const
{
    return ratio(_activeEnergyBurned, _activeEnergyBurnedGoal);
}

double QSActivitySummary::exerciseTimeCompletionPercentage() const { return ratio(_exerciseTime, _exerciseTimeGoal); }

double QSActivitySummary::standHoursCompletionPercentage() const { return ratio(_standHours, _standHoursGoal); }

void QSActivitySummary::_setValues(double activeEnergyKilocalories, double exerciseMinutes, double standHours)
{
    _activeEnergyBurned = QSQuantity(QSUnit::unitFromString("kcal"), activeEnergyKilocalories);
    _exerciseTime = QSQuantity(QSUnit::unitFromString("min"), exerciseMinutes);
    _standHours = QSQuantity(QSUnit::unitFromString("count"), standHours);
}

void QSActivitySummary::_setGoals(double activeEnergyKilocalories, double exerciseMinutes, double standHours)
{
    _activeEnergyBurnedGoal = QSQuantity(QSUnit::unitFromString("kcal"), activeEnergyKilocalories);
    _exerciseTimeGoal = QSQuantity(QSUnit::unitFromString("min"), exerciseMinutes);
    _standHoursGoal = QSQuantity(QSUnit::unitFromString("count"), standHours);
}
