/*
 * Shows a date, a time or a countdown length as a row of wheels and turns picked rows back into a
 * value. The wheels keep no value of their own: _fields lists the ones a mode shows, and _rowOf
 * derives each selected row from _date or _countDown. The setters store their value and end in
 * _sync, which sets the wheels from that state. A pick travels from the picker through Wheels to
 * _rowPicked, which may send the value-changed event.
 */
#include "TKDatePicker.h"

#include "TKPickerView.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int64_t kFirstYear = 1900;
constexpr int64_t kLastYear = 2100;
// Row 1000 of the 2001 rows stands for _dayOrigin, so the wheel reaches 1000 days to either side
// of it.
constexpr int64_t kDaysAround = 1000; // the day wheel of date-and-time mode
const char* const kMonths[] = {"January", "February", "March", "April", "May", "June", "July", "August", "September",
    "October", "November", "December"};
std::string twoDigits(int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }
} // namespace

// Passes the picker's callbacks on to the date picker. A component number is an index into
// _fields(), so the order of that list decides what each wheel means.
class TKDatePicker::Wheels final : public TKPickerViewDataSource, public TKPickerViewDelegate {
public:
    explicit Wheels(TKDatePicker& owner)
        : _owner(owner)
    {
    }
    int64_t numberOfComponentsInPickerView(TKPickerView&) override
    {
        return static_cast<int64_t>(_owner._fields().size());
    }
    int64_t numberOfRowsInComponent(TKPickerView&, int64_t c) override { return _owner._rowsFor(_owner._fields()[c]); }
    std::optional<std::string> titleForRow(TKPickerView&, int64_t row, int64_t c) override
    {
        return _owner._titleFor(_owner._fields()[c], row);
    }
    void didSelectRow(TKPickerView&, int64_t row, int64_t c) override { _owner._rowPicked(row, c); }

private:
    TKDatePicker& _owner;
};

TKDatePicker::TKDatePicker(const TKRect& frame)
    : TKControl(frame)
    , _date(BSDate::now())
    , _dayOrigin(_date)
{
    _picker = TKView::make<TKPickerView>(bounds());
    _wheels = std::make_shared<Wheels>(*this);
    _picker->setUnownedDataSource(_wheels.get());
    _picker->setUnownedDelegate(_wheels.get());
    _sync();
}

// The picker holds plain pointers to _wheels, which in turn refers to this object. Clearing them
// keeps a picker that is still shared elsewhere from calling into freed memory.
TKDatePicker::~TKDatePicker()
{
    _picker->setUnownedDataSource(nullptr);
    _picker->setUnownedDelegate(nullptr);
}

void TKDatePicker::didMoveToSuperview()
{
    if (_picker->superview().get() != this) addSubview(_picker);
}

void TKDatePicker::layoutSubviews()
{
    if (_picker->superview().get() != this) addSubview(_picker);
    _picker->setFrame(bounds());
}

BSCalendar TKDatePicker::_calendar() const
{
    BSCalendar calendar = BSCalendar::currentCalendar();
    calendar.setTimeZone(_timeZone ? *_timeZone : BSTimeZone::defaultTimeZone());
    return calendar;
}

std::vector<TKDatePicker::Field> TKDatePicker::_fields() const
{
    switch (_mode) {
    case TKDatePickerModeTime: return {FieldHour, FieldMinute};
    case TKDatePickerModeDate: return {FieldMonth, FieldDay, FieldYear};
    case TKDatePickerModeDateAndTime: return {FieldDayOffset, FieldHour, FieldMinute};
    case TKDatePickerModeCountDownTimer: return {FieldCountHours, FieldCountMinutes};
    }
    return {};
}

int64_t TKDatePicker::_rowsFor(Field field) const
{
    switch (field) {
    case FieldMonth: return 12;
    case FieldDay: return 31;
    case FieldYear: return kLastYear - kFirstYear + 1;
    case FieldDayOffset: return 2 * kDaysAround + 1;
    case FieldHour: return 24;
    // An interval of 15 gives 4 rows: 0, 15, 30 and 45. The division is exact because
    // setMinuteInterval stores only divisors of 60.
    case FieldMinute: return 60 / _minuteInterval;
    case FieldCountHours: return 24;
    case FieldCountMinutes: return 60 / _minuteInterval;
    }
    return 0;
}

std::string TKDatePicker::_titleFor(Field field, int64_t row) const
{
    switch (field) {
    case FieldMonth: return kMonths[std::clamp<int64_t>(row, 0, 11)];
    case FieldDay: return std::to_string(row + 1);
    case FieldYear: return std::to_string(kFirstYear + row);
    case FieldDayOffset: {
        auto day = _calendar().dateByAddingUnit(BSCalendarUnitDay, row - kDaysAround, _dayOrigin);
        if (!day) return "";
        auto c = _calendar().components(BSCalendarUnitMonth | BSCalendarUnitDay, *day);
        return std::string(kMonths[std::clamp<int64_t>(c.month() - 1, 0, 11)]).substr(0, 3) + " "
            + std::to_string(c.day());
    }
    case FieldHour: return twoDigits(row);
    case FieldMinute: return twoDigits(row * _minuteInterval);
    case FieldCountHours: return std::to_string(row) + " hours";
    case FieldCountMinutes: return std::to_string(row * _minuteInterval) + " min";
    }
    return "";
}

int64_t TKDatePicker::_rowOf(Field field) const
{
    auto c = _calendar().components(
        BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay | BSCalendarUnitHour | BSCalendarUnitMinute,
        _date);
    switch (field) {
    case FieldMonth: return c.month() - 1;
    case FieldDay: return c.day() - 1;
    case FieldYear: return c.year() - kFirstYear;
    case FieldDayOffset: {
        // Both dates are cut to the start of their day before counting. From 23:00 to 01:00 is
        // only two hours, which would count as 0 days; from midnight to midnight it is 1, giving
        // row 1001.
        auto days = _calendar().components(
            BSCalendarUnitDay, _calendar().startOfDayForDate(_dayOrigin), _calendar().startOfDayForDate(_date));
        return kDaysAround + days.day();
    }
    case FieldHour: return c.hour();
    // Rounds down to the wheel's step: 37 minutes at an interval of 5 is row 7, shown as 35.
    // Showing it does not change _date.
    case FieldMinute: return c.minute() / _minuteInterval;
    case FieldCountHours: return static_cast<int64_t>(_countDown) / 3600;
    case FieldCountMinutes: return (static_cast<int64_t>(_countDown) % 3600) / 60 / _minuteInterval;
    }
    return 0;
}

void TKDatePicker::_sync()
{
    // Reloading comes first because a new mode or interval changes the wheels or their rows, and
    // the selection below must refer to the new ones.
    _picker->reloadAllComponents();
    auto fields = _fields();
    for (size_t i = 0; i < fields.size(); ++i) _picker->selectRow(_rowOf(fields[i]), static_cast<int64_t>(i), false);
    setNeedsDisplay();
}

BSDate TKDatePicker::_clamped(const BSDate& date) const
{
    BSDate d = date;
    if (_minimumDate && d < *_minimumDate) d = *_minimumDate;
    // The maximum is applied last, so it wins if the minimum lies after it.
    if (_maximumDate && d > *_maximumDate) d = *_maximumDate;
    return d;
}

void TKDatePicker::setDatePickerMode(TKDatePickerMode mode)
{
    _mode = mode;
    // Centres the day wheel on the current date again. setDate leaves the origin alone, so dates
    // set later appear as offsets from it.
    _dayOrigin = _date;
    _sync();
}

void TKDatePicker::setDate(const BSDate& date, bool)
{
    _date = _clamped(date);
    _sync();
}

void TKDatePicker::setMinimumDate(const std::optional<BSDate>& date)
{
    _minimumDate = date;
    _date = _clamped(_date);
    _sync();
}

void TKDatePicker::setMaximumDate(const std::optional<BSDate>& date)
{
    _maximumDate = date;
    _date = _clamped(_date);
    _sync();
}

void TKDatePicker::setTimeZone(const std::optional<BSTimeZone>& zone)
{
    _timeZone = zone;
    _sync();
}

void TKDatePicker::setMinuteInterval(int64_t interval)
{
    // Only divisors of 60 make whole wheels.
    _minuteInterval = interval >= 1 && interval <= 30 && 60 % interval == 0 ? interval : 1;
    _sync();
}

// The wheels are synced even when the limited date equals the old one, so a wheel spun outside the
// limits returns to the permitted row. The event goes out last, when listeners can already read
// the new date, and only for a real change.
void TKDatePicker::_selectDateByUser(const BSDate& date)
{
    BSDate before = _date;
    _date = _clamped(date);
    _sync();
    if (_date != before) sendActionsForControlEvents(TKControlEventValueChanged);
}

void TKDatePicker::_rowPicked(int64_t row, int64_t component)
{
    Field field = _fields()[component];
    if (field == FieldCountHours || field == FieldCountMinutes) {
        // The wheel that was not touched keeps its value, read back from _countDown. Picking 2
        // hours with 30 minutes showing stores 2 * 3600 + 30 * 60 = 9000 seconds. The date limits
        // play no part here.
        int64_t hours = field == FieldCountHours ? row : _rowOf(FieldCountHours);
        int64_t minutes
            = field == FieldCountMinutes ? row * _minuteInterval : _rowOf(FieldCountMinutes) * _minuteInterval;
        _countDown = static_cast<double>(hours * 3600 + minutes * 60);
        _sync();
        sendActionsForControlEvents(TKControlEventValueChanged);
        return;
    }
    BSCalendar calendar = _calendar();
    auto c = calendar.components(BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay | BSCalendarUnitHour
            | BSCalendarUnitMinute | BSCalendarUnitSecond,
        _date);
    switch (field) {
    case FieldMonth: c.setMonth(row + 1); break;
    case FieldDay: c.setDay(row + 1); break;
    case FieldYear: c.setYear(kFirstYear + row); break;
    case FieldHour: c.setHour(row); break;
    case FieldMinute: c.setMinute(row * _minuteInterval); break;
    case FieldDayOffset: {
        auto day = calendar.dateByAddingUnit(BSCalendarUnitDay, row - kDaysAround, _dayOrigin);
        if (!day) return;
        auto d = calendar.components(BSCalendarUnitYear | BSCalendarUnitMonth | BSCalendarUnitDay, *day);
        c.setYear(d.year());
        c.setMonth(d.month());
        c.setDay(d.day());
        break;
    }
    default: break;
    }
    // A day past the month's end (31 February) becomes its last day.
    BSDateComponents firstOfMonth;
    firstOfMonth.setYear(c.year());
    firstOfMonth.setMonth(c.month());
    firstOfMonth.setDay(1);
    // The range is asked for the first of the month, since day 31 could already have run into the
    // next month. For 31 January with February 2023 picked, the range is 1 to 28 and min(31, 1 +
    // 28 - 1) gives 28.
    if (auto first = calendar.dateFromComponents(firstOfMonth)) {
        if (auto range = calendar.rangeOfUnit(BSCalendarUnitDay, BSCalendarUnitMonth, *first)) {
            c.setDay(std::min<int64_t>(c.day(), range->location + range->length - 1));
        }
    }
    if (auto date = calendar.dateFromComponents(c))
        _selectDateByUser(*date);
    else
        _sync();
}

std::string TKDatePicker::_visibleText() const { return _picker->_visibleText(); }
