#pragma once

#include "BSDate.h"
#include "BSDateComponents.h"
#include "BSDateInterval.h"
#include "BSLocale.h"
#include "BSTimeZone.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* BSCalendarIdentifierGregorian = "gregorian";

// Options of calendar arithmetic.
enum BSCalendarOptions : uint64_t {
    // Adding components: a field that overflows wraps within its unit instead of carrying into
    // the larger one (adding 2 hours to 23:30 with wrapping gives 01:30 of the same day).
    BSCalendarWrapComponents = 1ULL << 0,
};

// A whole-number range: location and length (days of a month are {1, 31}).
struct BSRange {
    int64_t location = 0;
    int64_t length = 0;
    bool operator==(const BSRange&) const = default;
};

// The Gregorian calendar in a time zone and a locale. A value: copies are independent, and one
// calendar may be used from several threads (its operations lock).
class BSCalendar final {
public:
    // Gregorian, in the default time zone, with the current locale.
    BSCalendar();
    // Only BSCalendarIdentifierGregorian (also "iso8601" for ISO weeks) is supported; another
    // identifier throws std::invalid_argument.
    explicit BSCalendar(const std::string& identifier);
    [[nodiscard]] static BSCalendar calendarWithIdentifier(const std::string& identifier)
    {
        return BSCalendar(identifier);
    }
    BSCalendar(const BSCalendar& other);
    BSCalendar& operator=(const BSCalendar& other);
    BSCalendar(BSCalendar&&) noexcept;
    BSCalendar& operator=(BSCalendar&&) noexcept;
    ~BSCalendar();

    // The user's calendar: Gregorian, default time zone, current locale; its first weekday and
    // minimum days in the first week come from that locale.
    [[nodiscard]] static BSCalendar currentCalendar();
    [[nodiscard]] static BSCalendar autoupdatingCurrentCalendar() { return currentCalendar(); }

    [[nodiscard]] std::string calendarIdentifier() const;
    [[nodiscard]] BSTimeZone timeZone() const;
    void setTimeZone(const BSTimeZone& zone);
    [[nodiscard]] BSLocale locale() const;
    // Also resets first weekday and minimum days in the first week to the locale's.
    void setLocale(const BSLocale& locale);
    // 1 = Sunday ... 7 = Saturday.
    [[nodiscard]] int64_t firstWeekday() const;
    void setFirstWeekday(int64_t weekday);
    [[nodiscard]] int64_t minimumDaysInFirstWeek() const;
    void setMinimumDaysInFirstWeek(int64_t days);

    // The fields of `units` of the date in the calendar's zone (or in `zone`).
    [[nodiscard]] BSDateComponents components(BSCalendarUnitSet units, const BSDate& date) const;
    [[nodiscard]] BSDateComponents componentsInTimeZone(const BSTimeZone& zone, const BSDate& date) const;
    [[nodiscard]] int64_t component(BSCalendarUnit unit, const BSDate& date) const;
    // The difference from one date to another in the given units, larger units first; each
    // unit counts only whole steps (one day is a calendar day, 23 or 25 hours across DST).
    [[nodiscard]] BSDateComponents components(BSCalendarUnitSet units, const BSDate& from, const BSDate& to) const;
    // Same between two sets of components (each made into a date first).
    [[nodiscard]] BSDateComponents components(
        BSCalendarUnitSet units, const BSDateComponents& from, const BSDateComponents& to) const;

    // The first instant with those fields; undefined fields take their smallest value (year 1,
    // January, day 1, midnight). A wall time skipped by a DST change moves forward by the gap;
    // a repeated one gives the earlier instant. nullopt when the fields describe no date.
    [[nodiscard]] std::optional<BSDate> dateFromComponents(const BSDateComponents& components) const;
    // Every instant that shows those fields: two in the repeated hour of a fall-back change,
    // none in the skipped hour of a spring-forward change, else one.
    [[nodiscard]] std::vector<BSDate> datesMatchingComponents(const BSDateComponents& components) const;

    // Calendar arithmetic: the larger units are added first (years, months, then days, then
    // time), so adding one day keeps the wall-clock time across a DST change.
    [[nodiscard]] std::optional<BSDate> dateByAddingComponents(
        const BSDateComponents& components, const BSDate& date, uint64_t options = 0) const;
    [[nodiscard]] std::optional<BSDate> dateByAddingUnit(
        BSCalendarUnit unit, int64_t value, const BSDate& date, uint64_t options = 0) const;
    // The same day with that wall-clock time (the next valid time when it was skipped).
    [[nodiscard]] std::optional<BSDate> dateBySettingHour(
        int64_t hour, int64_t minute, int64_t second, const BSDate& date) const;
    // The date with one field replaced and the smaller fields kept where they fit.
    [[nodiscard]] std::optional<BSDate> dateBySettingUnit(BSCalendarUnit unit, int64_t value, const BSDate& date) const;

    // The first instant of the date's day (the first valid time when midnight is skipped).
    [[nodiscard]] BSDate startOfDayForDate(const BSDate& date) const;
    // Start and length of the unit (day, week of year/month, month, year, hour, ...) that holds
    // the date; nullopt for a unit without a span (weekday ordinal, nanosecond, ...).
    [[nodiscard]] std::optional<BSDateInterval> dateIntervalOfUnit(BSCalendarUnit unit, const BSDate& date) const;
    // The same as out-parameters (either may be null); false for a unit without a span.
    bool rangeOfUnit(BSCalendarUnit unit, BSDate* startDate, BSTimeInterval* interval, const BSDate& date) const;
    // Shorthands of dateIntervalOfUnit for the usual units.
    [[nodiscard]] BSDate startOfWeekForDate(const BSDate& date) const;
    [[nodiscard]] BSDate startOfMonthForDate(const BSDate& date) const;
    [[nodiscard]] BSDate startOfYearForDate(const BSDate& date) const;
    // The values a smaller unit takes within a larger one holding the date: days in a month
    // ({1, 28..31}), hours in a day ({0, 24} even on a 23-hour DST day), weekdays in a week.
    [[nodiscard]] std::optional<BSRange> rangeOfUnit(
        BSCalendarUnit smaller, BSCalendarUnit larger, const BSDate& date) const;
    // The smallest and largest range a unit can ever have (days of any month: {1, 31}).
    [[nodiscard]] std::optional<BSRange> minimumRangeOfUnit(BSCalendarUnit unit) const;
    [[nodiscard]] std::optional<BSRange> maximumRangeOfUnit(BSCalendarUnit unit) const;
    // Which smaller unit of the larger one the date is in, from 1 (day 3 of a week, ...).
    [[nodiscard]] std::optional<int64_t> ordinalityOfUnit(
        BSCalendarUnit smaller, BSCalendarUnit larger, const BSDate& date) const;

    // -1, 0 or 1 comparing the dates down to the unit (same day, same month, ...).
    [[nodiscard]] int compareDate(const BSDate& a, const BSDate& b, BSCalendarUnit granularity) const;
    [[nodiscard]] bool isDateEqualToDate(const BSDate& a, const BSDate& b, BSCalendarUnit granularity) const
    {
        return compareDate(a, b, granularity) == 0;
    }
    [[nodiscard]] bool isDateInSameDayAsDate(const BSDate& a, const BSDate& b) const
    {
        return isDateEqualToDate(a, b, BSCalendarUnitDay);
    }
    // "Today" is the day of BSDate::now() in the calendar's zone.
    [[nodiscard]] bool isDateInToday(const BSDate& date) const;
    [[nodiscard]] bool isDateInYesterday(const BSDate& date) const;
    [[nodiscard]] bool isDateInTomorrow(const BSDate& date) const;
    // Whether the day falls on the locale's weekend.
    [[nodiscard]] bool isDateInWeekend(const BSDate& date) const;
    // Weekday numbers (1 = Sunday) of the locale's weekend.
    [[nodiscard]] std::vector<int64_t> weekendDays() const;

    // "gregorian, Europe/Berlin, de_DE, first weekday 2".
    [[nodiscard]] std::string description() const;

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};
