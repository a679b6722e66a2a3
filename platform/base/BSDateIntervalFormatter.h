#pragma once

#include "BSCalendar.h"
#include "BSDate.h"
#include "BSDateFormatter.h"
#include "BSDateInterval.h"
#include "BSLocale.h"
#include "BSTimeZone.h"

#include <memory>
#include <string>

// Writes a range of dates the way the locale does, sharing what both ends have in common
// ("Mar 3 – 5, 2024", "10:00 – 11:30 AM"). Set up first, then use from any thread.
class BSDateIntervalFormatter final {
public:
    // Current locale, default time zone, medium date style, short time style.
    BSDateIntervalFormatter();
    ~BSDateIntervalFormatter();
    BSDateIntervalFormatter(const BSDateIntervalFormatter&) = delete;
    BSDateIntervalFormatter& operator=(const BSDateIntervalFormatter&) = delete;

    [[nodiscard]] BSDateFormatterStyle dateStyle() const;
    void setDateStyle(BSDateFormatterStyle style);
    [[nodiscard]] BSDateFormatterStyle timeStyle() const;
    void setTimeStyle(BSDateFormatterStyle style);
    // An ICU skeleton ("yMMMd", "jm"); when set it wins over the styles. "" clears it.
    [[nodiscard]] std::string dateTemplate() const;
    void setDateTemplate(const std::string& dateTemplate);
    [[nodiscard]] BSLocale locale() const;
    void setLocale(const BSLocale& locale);
    [[nodiscard]] BSTimeZone timeZone() const;
    void setTimeZone(const BSTimeZone& zone);
    [[nodiscard]] BSCalendar calendar() const;
    void setCalendar(const BSCalendar& calendar);

    // The end before the start is written as given (the locale's order of the two ends).
    [[nodiscard]] std::string stringFromDate(const BSDate& from, const BSDate& to) const;
    [[nodiscard]] std::string stringFromDateInterval(const BSDateInterval& interval) const
    {
        return stringFromDate(interval.startDate, interval.endDate());
    }

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};
