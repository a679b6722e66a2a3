#pragma once

#include "BSCalendar.h"
#include "QSCalendarDayCell.h"

#include <cstdint>
#include <memory>

// A day of the Today tab's calendars: today's number in the key colour, weekend numbers grey, a
// light grey circle while pressed, a filled one when selected (key colour for today, else black).
class KZMonthDayCell final : public QSCalendarDayCell {
public:
    explicit KZMonthDayCell(std::shared_ptr<QSDateCache> dateCache);

    void updateWithDate(const BSDate& date, int64_t dayOfMonth) override;
    void setSelected(bool selected) override;
    // A selected cell does not react to presses.
    void pressToTransition(bool pressed) override;

    // 0 no circle, 1 pressed, 2 selected.
    [[nodiscard]] int64_t circleState() const { return _circleState; }
    [[nodiscard]] int64_t dayOfWeek() const { return _dayOfWeek; }

    void _setCircleState(int64_t state);
    [[nodiscard]] bool _representsWeekendDay() const;

private:
    BSCalendar _calendar;
    int64_t _dayOfWeek = 0;
    int64_t _circleState = 0;
};
