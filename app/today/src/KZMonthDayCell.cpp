/*
 * Draws one day of the month grid, with a text colour for today, weekends and other days and a
 * circle that follows selection and touch. Dating a cell resets its circle and selection, so the
 * owner must select it again afterwards.
 */
#include "KZMonthDayCell.h"

#include "QSDateCache.h"
#include "QSUIFunctions.h"
#include "TKColor.h"

KZMonthDayCell::KZMonthDayCell(std::shared_ptr<QSDateCache> dateCache)
    : QSCalendarDayCell(dateCache)
    , _calendar(dateCache ? dateCache->calendar() : BSCalendar::currentCalendar())
{
    setFont(TKFont::systemFontOfSize(16));
    setBoldFont(TKFont::boldSystemFontOfSize(16));
    setDayDiameter(35);
    setTextColor(TKColor::blackColor());
}

void KZMonthDayCell::updateWithDate(const BSDate& date, int64_t dayOfMonth)
{
    QSCalendarDayCell::updateWithDate(date, dayOfMonth);
    _setCircleState(0);
    setSelected(false);
    // Stored before the colour is chosen, because the weekend test reads _dayOfWeek. Today is
    // tested first, so a today on a weekend keeps the key colour.
    _dayOfWeek = _calendar.component(BSCalendarUnitWeekday, date);
    TKColorRef color;
    if (representsToday()) {
        color = QSHealthKeyColor();
    } else if (_representsWeekendDay()) {
        color = TKColor::colorWithWhite(0.64, 1);
    } else {
        color = TKColor::blackColor();
    }
    setTextColor(color);
    updateDateTextForDayNumber(dayOfMonth, color);
}

bool KZMonthDayCell::_representsWeekendDay() const
{
    return dateCache() && dateCache()->isDayOfWeekNumberOnWeekend(_dayOfWeek);
}

void KZMonthDayCell::setSelected(bool selected)
{
    QSCalendarDayCell::setSelected(selected);
    _setCircleState(selected ? 2 : 0);
}

// A selected cell ignores presses; otherwise lifting the finger would set state 0 and hide its
// selection circle.
void KZMonthDayCell::pressToTransition(bool pressed)
{
    if (_circleState == 2) return;
    TKView::animateWithDuration(0.3, [&] { _setCircleState(pressed ? 1 : 0); });
}

// State 0 hides the circle, 1 is the grey press and 2 the selection.
void KZMonthDayCell::_setCircleState(int64_t state)
{
    _circleState = state;
    const auto& ring = circle();
    switch (state) {
    case 2: {
        const bool today = representsToday();
        ring->setHidden(false);
        ring->setBackgroundColor(today ? QSHealthKeyColor() : TKColor::blackColor());
        break;
    }
    case 1:
        ring->setHidden(false);
        ring->setBackgroundColor(TKColor::lightGrayColor());
        break;
    case 0:
        ring->setHidden(true);
        ring->setBackgroundColor(nullptr);
        break;
    default: break;
    }
}
