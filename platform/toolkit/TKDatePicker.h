#pragma once

#include "BSCalendar.h"
#include "BSDate.h"
#include "BSTimeZone.h"
#include "TKControl.h"

#include <memory>
#include <optional>

class TKPickerView;

enum TKDatePickerMode : int64_t {
    TKDatePickerModeTime = 0,
    TKDatePickerModeDate = 1,
    TKDatePickerModeDateAndTime = 2,
    TKDatePickerModeCountDownTimer = 3,
};

// Picks a date on wheels: month, day and year (date mode), hour and minute (time mode), or
// day, hour and minute (date and time), read in `timeZone` (the default time zone when
// unset). The date always stays within the minimum and maximum dates; a user's change sends
// value-changed, setting `date` does not.
class TKDatePicker : public TKControl {
public:
    explicit TKDatePicker(const TKRect& frame = TKRectMake(0, 0, 320, 216));
    ~TKDatePicker() override;

    [[nodiscard]] TKDatePickerMode datePickerMode() const { return _mode; }
    void setDatePickerMode(TKDatePickerMode mode);
    [[nodiscard]] const BSDate& date() const { return _date; }
    void setDate(const BSDate& date, bool animated = false);
    [[nodiscard]] const std::optional<BSDate>& minimumDate() const { return _minimumDate; }
    void setMinimumDate(const std::optional<BSDate>& date);
    [[nodiscard]] const std::optional<BSDate>& maximumDate() const { return _maximumDate; }
    void setMaximumDate(const std::optional<BSDate>& date);
    [[nodiscard]] const std::optional<BSTimeZone>& timeZone() const { return _timeZone; }
    void setTimeZone(const std::optional<BSTimeZone>& zone);
    [[nodiscard]] int64_t minuteInterval() const { return _minuteInterval; }
    void setMinuteInterval(int64_t interval);
    // Count-down mode: seconds.
    [[nodiscard]] double countDownDuration() const { return _countDown; }
    void setCountDownDuration(double seconds)
    {
        _countDown = seconds;
        _sync();
    }

    // The user picks `date` (as turning the wheels would): clamped, then value-changed.
    void _selectDateByUser(const BSDate& date);
    [[nodiscard]] const std::shared_ptr<TKPickerView>& _pickerView() const { return _picker; }

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    [[nodiscard]] std::string _visibleText() const override;

private:
    class Wheels;
    friend class Wheels;
    enum Field {
        FieldMonth,
        FieldDay,
        FieldYear,
        FieldDayOffset,
        FieldHour,
        FieldMinute,
        FieldCountHours,
        FieldCountMinutes
    };

    [[nodiscard]] std::vector<Field> _fields() const;
    [[nodiscard]] BSCalendar _calendar() const;
    [[nodiscard]] BSDate _clamped(const BSDate& date) const;
    void _sync();
    void _rowPicked(int64_t row, int64_t component);
    [[nodiscard]] int64_t _rowsFor(Field field) const;
    [[nodiscard]] std::string _titleFor(Field field, int64_t row) const;
    [[nodiscard]] int64_t _rowOf(Field field) const;

    TKDatePickerMode _mode = TKDatePickerModeDateAndTime;
    BSDate _date;
    std::optional<BSDate> _minimumDate, _maximumDate;
    std::optional<BSTimeZone> _timeZone;
    int64_t _minuteInterval = 1;
    double _countDown = 0;
    BSDate _dayOrigin; // row 0 of the day wheel in date-and-time mode
    std::shared_ptr<TKPickerView> _picker;
    std::shared_ptr<Wheels> _wheels;
};

using TKDatePickerRef = std::shared_ptr<TKDatePicker>;
