#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

// A point in time: seconds since 2001-01-01 00:00:00 UTC (the reference date), as a double.
// A plain value; calendars, time zones and formatters give it a human meaning.
using BSTimeInterval = double;

class BSDate final {
public:
    // The reference date itself.
    constexpr BSDate() = default;
    constexpr explicit BSDate(BSTimeInterval sinceReferenceDate)
        : _seconds(sinceReferenceDate)
    {
    }

    // The current wall time from BSClock (which tests can control).
    [[nodiscard]] static BSDate now();
    [[nodiscard]] static constexpr BSDate dateWithTimeIntervalSinceReferenceDate(BSTimeInterval seconds)
    {
        return BSDate(seconds);
    }
    [[nodiscard]] static BSDate dateWithTimeIntervalSince1970(BSTimeInterval seconds);
    [[nodiscard]] static BSDate dateWithTimeIntervalSinceNow(BSTimeInterval seconds);
    // Far-away sentinels (about year 1 and year 4001), usable as open interval ends.
    [[nodiscard]] static BSDate distantPast();
    [[nodiscard]] static BSDate distantFuture();

    [[nodiscard]] constexpr BSTimeInterval timeIntervalSinceReferenceDate() const { return _seconds; }
    [[nodiscard]] BSTimeInterval timeIntervalSince1970() const;
    [[nodiscard]] BSTimeInterval timeIntervalSinceNow() const;
    [[nodiscard]] constexpr BSTimeInterval timeIntervalSinceDate(const BSDate& other) const
    {
        return _seconds - other._seconds;
    }

    [[nodiscard]] constexpr BSDate dateByAddingTimeInterval(BSTimeInterval seconds) const
    {
        return BSDate(_seconds + seconds);
    }

    [[nodiscard]] constexpr BSDate earlierDate(const BSDate& other) const
    {
        return other._seconds < _seconds ? other : *this;
    }
    [[nodiscard]] constexpr BSDate laterDate(const BSDate& other) const
    {
        return other._seconds > _seconds ? other : *this;
    }
    [[nodiscard]] constexpr bool isEqualToDate(const BSDate& other) const { return _seconds == other._seconds; }

    // ISO 8601 in UTC with milliseconds, e.g. "2024-03-31 01:00:00.000 +0000"; for logs and tests.
    [[nodiscard]] std::string description() const;

    constexpr auto operator<=>(const BSDate&) const = default;
    constexpr bool operator==(const BSDate&) const = default;

    constexpr BSDate operator+(BSTimeInterval seconds) const { return BSDate(_seconds + seconds); }
    constexpr BSDate operator-(BSTimeInterval seconds) const { return BSDate(_seconds - seconds); }
    constexpr BSTimeInterval operator-(const BSDate& other) const { return _seconds - other._seconds; }
    constexpr BSDate& operator+=(BSTimeInterval seconds)
    {
        _seconds += seconds;
        return *this;
    }
    constexpr BSDate& operator-=(BSTimeInterval seconds)
    {
        _seconds -= seconds;
        return *this;
    }

private:
    BSTimeInterval _seconds = 0.0;
};

// Writes the description; lets test failures show dates readably.
std::ostream& operator<<(std::ostream& out, const BSDate& date);

template <> struct std::hash<BSDate> {
    std::size_t operator()(const BSDate& date) const noexcept
    {
        // +0.0 and -0.0 are equal dates; hash them the same.
        const double seconds = date.timeIntervalSinceReferenceDate();
        return std::hash<double>{}(seconds == 0.0 ? 0.0 : seconds);
    }
};
