#pragma once

#include <memory>

class QSCalendarDayCell;
class QSCalendarWeekView;

// Told when the user taps a day of a calendar week row.
class QSCalendarWeekViewDelegate {
public:
    virtual ~QSCalendarWeekViewDelegate() = default;
    virtual void weekCellSelected(QSCalendarWeekView& week, const std::shared_ptr<QSCalendarDayCell>& cell) = 0;
};
