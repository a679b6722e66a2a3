#pragma once

#include "BSDate.h"

// A month title of the calendar's week rows: the row hands it the first day of the month that
// begins in its week.
class QSCalendarMonthTitleFormatting {
public:
    virtual ~QSCalendarMonthTitleFormatting() = default;
    virtual void setDate(const BSDate& date) = 0;

protected:
    QSCalendarMonthTitleFormatting() = default;
    QSCalendarMonthTitleFormatting(const QSCalendarMonthTitleFormatting&) = default;
    QSCalendarMonthTitleFormatting& operator=(const QSCalendarMonthTitleFormatting&) = default;
};
