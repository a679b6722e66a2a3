#pragma once

#include "BSTimeZone.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

// Calendar units; values double as bits of a unit set.
enum BSCalendarUnit : uint64_t {
    BSCalendarUnitEra = 1ULL << 1,
    BSCalendarUnitYear = 1ULL << 2,
    BSCalendarUnitMonth = 1ULL << 3,
    BSCalendarUnitDay = 1ULL << 4,
    BSCalendarUnitHour = 1ULL << 5,
    BSCalendarUnitMinute = 1ULL << 6,
    BSCalendarUnitSecond = 1ULL << 7,
    BSCalendarUnitWeekday = 1ULL << 9,
    BSCalendarUnitWeekdayOrdinal = 1ULL << 10,
    BSCalendarUnitQuarter = 1ULL << 11,
    BSCalendarUnitWeekOfMonth = 1ULL << 12,
    BSCalendarUnitWeekOfYear = 1ULL << 13,
    BSCalendarUnitYearForWeekOfYear = 1ULL << 14,
    BSCalendarUnitNanosecond = 1ULL << 15,
    BSCalendarUnitCalendar = 1ULL << 20,
    BSCalendarUnitTimeZone = 1ULL << 21,
};
// A set of BSCalendarUnit bits (units combined with |).
using BSCalendarUnitSet = uint64_t;

// The value of a component that is not set.
inline constexpr int64_t BSDateComponentUndefined = std::numeric_limits<int64_t>::max();

// Calendar fields of a date or a duration; every field starts undefined. Plain value.
// Weekday runs 1 (Sunday) to 7 (Saturday); month 1 to 12; era 0 is BC, 1 is AD.
class BSDateComponents final {
public:
    BSDateComponents() = default;

    [[nodiscard]] int64_t era() const { return _era; }
    void setEra(int64_t v) { _era = v; }
    [[nodiscard]] int64_t year() const { return _year; }
    void setYear(int64_t v) { _year = v; }
    [[nodiscard]] int64_t month() const { return _month; }
    void setMonth(int64_t v) { _month = v; }
    [[nodiscard]] int64_t day() const { return _day; }
    void setDay(int64_t v) { _day = v; }
    [[nodiscard]] int64_t hour() const { return _hour; }
    void setHour(int64_t v) { _hour = v; }
    [[nodiscard]] int64_t minute() const { return _minute; }
    void setMinute(int64_t v) { _minute = v; }
    [[nodiscard]] int64_t second() const { return _second; }
    void setSecond(int64_t v) { _second = v; }
    [[nodiscard]] int64_t nanosecond() const { return _nanosecond; }
    void setNanosecond(int64_t v) { _nanosecond = v; }
    [[nodiscard]] int64_t weekday() const { return _weekday; }
    void setWeekday(int64_t v) { _weekday = v; }
    [[nodiscard]] int64_t weekdayOrdinal() const { return _weekdayOrdinal; }
    void setWeekdayOrdinal(int64_t v) { _weekdayOrdinal = v; }
    [[nodiscard]] int64_t quarter() const { return _quarter; }
    void setQuarter(int64_t v) { _quarter = v; }
    [[nodiscard]] int64_t weekOfMonth() const { return _weekOfMonth; }
    void setWeekOfMonth(int64_t v) { _weekOfMonth = v; }
    [[nodiscard]] int64_t weekOfYear() const { return _weekOfYear; }
    void setWeekOfYear(int64_t v) { _weekOfYear = v; }
    [[nodiscard]] int64_t yearForWeekOfYear() const { return _yearForWeekOfYear; }
    void setYearForWeekOfYear(int64_t v) { _yearForWeekOfYear = v; }
    [[nodiscard]] bool isLeapMonth() const { return _leapMonth; }
    void setLeapMonth(bool v) { _leapMonth = v; }

    // The zone the fields are read in; unset means the calendar's zone.
    [[nodiscard]] const std::optional<BSTimeZone>& timeZone() const { return _timeZone; }
    void setTimeZone(const std::optional<BSTimeZone>& zone) { _timeZone = zone; }

    // Generic access by unit (one unit bit); other bits read as undefined and are ignored on set.
    [[nodiscard]] int64_t valueForComponent(BSCalendarUnit unit) const;
    void setValue(int64_t value, BSCalendarUnit unit);

    // "{year: 2024, month: 3, ...}" listing only the defined fields.
    [[nodiscard]] std::string description() const;

    bool operator==(const BSDateComponents& other) const;

private:
    int64_t _era = BSDateComponentUndefined;
    int64_t _year = BSDateComponentUndefined;
    int64_t _month = BSDateComponentUndefined;
    int64_t _day = BSDateComponentUndefined;
    int64_t _hour = BSDateComponentUndefined;
    int64_t _minute = BSDateComponentUndefined;
    int64_t _second = BSDateComponentUndefined;
    int64_t _nanosecond = BSDateComponentUndefined;
    int64_t _weekday = BSDateComponentUndefined;
    int64_t _weekdayOrdinal = BSDateComponentUndefined;
    int64_t _quarter = BSDateComponentUndefined;
    int64_t _weekOfMonth = BSDateComponentUndefined;
    int64_t _weekOfYear = BSDateComponentUndefined;
    int64_t _yearForWeekOfYear = BSDateComponentUndefined;
    bool _leapMonth = false;
    std::optional<BSTimeZone> _timeZone;
};
