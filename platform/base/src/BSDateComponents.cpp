/*
 * Reads, writes, prints and compares a set of calendar fields in which BSDateComponentUndefined
 * marks a field that is not set. The two switches map a unit to its field and must stay in step,
 * since description() reads through valueForComponent(). The leap month flag and the time zone
 * have no unit here, so description() and operator== handle them on their own.
 */
#include "BSDateComponents.h"

#include <utility>

int64_t BSDateComponents::valueForComponent(BSCalendarUnit unit) const
{
    switch (unit) {
    case BSCalendarUnitEra: return _era;
    case BSCalendarUnitYear: return _year;
    case BSCalendarUnitMonth: return _month;
    case BSCalendarUnitDay: return _day;
    case BSCalendarUnitHour: return _hour;
    case BSCalendarUnitMinute: return _minute;
    case BSCalendarUnitSecond: return _second;
    case BSCalendarUnitNanosecond: return _nanosecond;
    case BSCalendarUnitWeekday: return _weekday;
    case BSCalendarUnitWeekdayOrdinal: return _weekdayOrdinal;
    case BSCalendarUnitQuarter: return _quarter;
    case BSCalendarUnitWeekOfMonth: return _weekOfMonth;
    case BSCalendarUnitWeekOfYear: return _weekOfYear;
    case BSCalendarUnitYearForWeekOfYear: return _yearForWeekOfYear;
    // Any other unit gives the same answer as a field that is not set, so a caller cannot tell the
    // two apart.
    default: return BSDateComponentUndefined;
    }
}

void BSDateComponents::setValue(int64_t value, BSCalendarUnit unit)
{
    switch (unit) {
    case BSCalendarUnitEra: _era = value; break;
    case BSCalendarUnitYear: _year = value; break;
    case BSCalendarUnitMonth: _month = value; break;
    case BSCalendarUnitDay: _day = value; break;
    case BSCalendarUnitHour: _hour = value; break;
    case BSCalendarUnitMinute: _minute = value; break;
    case BSCalendarUnitSecond: _second = value; break;
    case BSCalendarUnitNanosecond: _nanosecond = value; break;
    case BSCalendarUnitWeekday: _weekday = value; break;
    case BSCalendarUnitWeekdayOrdinal: _weekdayOrdinal = value; break;
    case BSCalendarUnitQuarter: _quarter = value; break;
    case BSCalendarUnitWeekOfMonth: _weekOfMonth = value; break;
    case BSCalendarUnitWeekOfYear: _weekOfYear = value; break;
    case BSCalendarUnitYearForWeekOfYear: _yearForWeekOfYear = value; break;
    // An unknown unit is dropped without an error, so a new unit needs a case both here and in
    // valueForComponent().
    default: break;
    }
}

std::string BSDateComponents::description() const
{
    // The table order is the print order. A unit missing here would be stored but left out of the
    // text.
    static const std::pair<const char*, BSCalendarUnit> fields[] = {
        {"era", BSCalendarUnitEra},
        {"year", BSCalendarUnitYear},
        {"month", BSCalendarUnitMonth},
        {"day", BSCalendarUnitDay},
        {"hour", BSCalendarUnitHour},
        {"minute", BSCalendarUnitMinute},
        {"second", BSCalendarUnitSecond},
        {"nanosecond", BSCalendarUnitNanosecond},
        {"weekday", BSCalendarUnitWeekday},
        {"weekdayOrdinal", BSCalendarUnitWeekdayOrdinal},
        {"quarter", BSCalendarUnitQuarter},
        {"weekOfMonth", BSCalendarUnitWeekOfMonth},
        {"weekOfYear", BSCalendarUnitWeekOfYear},
        {"yearForWeekOfYear", BSCalendarUnitYearForWeekOfYear},
    };
    std::string text = "{";
    for (const auto& [name, unit] : fields) {
        const int64_t value = valueForComponent(unit);
        if (value != BSDateComponentUndefined) {
            // A size above 1 means something already follows the opening brace, so a comma is due:
            // year 2024 and month 5 give {year: 2024, month: 5}, and no fields at all give {}.
            text += (text.size() > 1 ? ", " : "") + std::string(name) + ": " + std::to_string(value);
        }
    }
    if (_leapMonth) {
        text += (text.size() > 1 ? ", " : "") + std::string("leapMonth: true");
    }
    if (_timeZone) {
        text += (text.size() > 1 ? ", " : "") + std::string("timeZone: ") + _timeZone->name();
    }
    return text + "}";
}

bool BSDateComponents::operator==(const BSDateComponents& other) const
{
    // Zones match when both are absent or both are present and equal. The has_value comparison
    // comes first, so neither optional is dereferenced while empty.
    const bool sameZone
        = _timeZone.has_value() == other._timeZone.has_value() && (!_timeZone || *_timeZone == *other._timeZone);
    // Fields are compared as stored, without normalizing: month 13 of 2023 differs from month 1 of
    // 2024.
    return sameZone && _era == other._era && _year == other._year && _month == other._month && _day == other._day
        && _hour == other._hour && _minute == other._minute && _second == other._second
        && _nanosecond == other._nanosecond && _weekday == other._weekday && _weekdayOrdinal == other._weekdayOrdinal
        && _quarter == other._quarter && _weekOfMonth == other._weekOfMonth && _weekOfYear == other._weekOfYear
        && _yearForWeekOfYear == other._yearForWeekOfYear && _leapMonth == other._leapMonth;
}
