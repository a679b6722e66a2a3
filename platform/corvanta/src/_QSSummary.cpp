/*
 * Holds a type code, an optional value and its latest sample date, and derives the summary day
 * from that date with a calendar.
 */
#include "_QSSummary.h"

_QSSummary::_QSSummary(int64_t typeCode)
    : _typeCode(typeCode)
{
}

_QSSummary::_QSSummary(int64_t typeCode, std::optional<double> value, const BSDate& sampleDate, const BSCalendar& calendar)
    : _typeCode(typeCode)
    , _value(value)
    , _latestSampleDate(sampleDate)
{
    setSummaryDatesUsingCalendar(calendar);
}

void _QSSummary::setSummaryDatesUsingCalendar(const BSCalendar& calendar)
{
    // The distant past is kept as it is, without calendar arithmetic.
    _summaryDate = _latestSampleDate == BSDate::distantPast() ? _latestSampleDate : calendar.startOfDayForDate(_latestSampleDate);
}
