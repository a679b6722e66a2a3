/*
 * Turns clock readings and Unix times into dates held as seconds from the reference date, and
 * writes them out as UTC text. The two 1970 conversions are inverses using the same offset.
 * Whatever is relative to now reads BSClock, so a controlled clock moves those results too.
 */
#include "BSDate.h"

#include "BSClock.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <ostream>

namespace {
// 0001-01-01 (in the Julian calendar, as ICU counts it) and 4001-01-01 00:00:00 UTC.
constexpr BSTimeInterval kDistantPast = -63114076800.0;
// 2000 years are five 400-year cycles of 146097 days, and 730485 days times 86400 seconds gives
// 63113904000.
constexpr BSTimeInterval kDistantFuture = 63113904000.0;
} // namespace

BSDate BSDate::now() { return BSDate(BSClock::now()); }

BSDate BSDate::dateWithTimeIntervalSince1970(BSTimeInterval seconds)
{
    return BSDate(seconds - BSTimeIntervalSince1970OfReferenceDate);
}

BSDate BSDate::dateWithTimeIntervalSinceNow(BSTimeInterval seconds) { return BSDate(BSClock::now() + seconds); }

BSDate BSDate::distantPast() { return BSDate(kDistantPast); }

BSDate BSDate::distantFuture() { return BSDate(kDistantFuture); }

BSTimeInterval BSDate::timeIntervalSince1970() const { return _seconds + BSTimeIntervalSince1970OfReferenceDate; }

BSTimeInterval BSDate::timeIntervalSinceNow() const { return _seconds - BSClock::now(); }

std::string BSDate::description() const
{
    if (!std::isfinite(_seconds)) {
        return std::isnan(_seconds) ? "nan" : (_seconds > 0 ? "+inf" : "-inf");
    }
    const double unixSeconds = timeIntervalSince1970();
    // floor keeps the fraction non-negative before 1970: -0.25 splits into -1 and 0.75, which
    // prints as 23:59:59.750 on 1969-12-31.
    const double whole = std::floor(unixSeconds);
    auto millis = static_cast<int>(std::lround((unixSeconds - whole) * 1000.0));
    auto t = static_cast<std::time_t>(whole);
    // Rounding can reach a full second: a fraction of 0.9996 gives 1000, which carries into t
    // instead of printing four digits.
    if (millis == 1000) {
        millis = 0;
        ++t;
    }
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d +0000", tm.tm_year + 1900, tm.tm_mon + 1,
        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buffer;
}

std::ostream& operator<<(std::ostream& out, const BSDate& date) { return out << date.description(); }
