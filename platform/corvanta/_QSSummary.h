#pragma once

#include "BSCalendar.h"
#include "BSDate.h"

#include <cstdint>
#include <optional>

// The latest summary of one data type: its type code, the date of its latest sample (the
// distant past when it has none), an optional value, and the day of that date in a calendar.
class _QSSummary final {
public:
    explicit _QSSummary(int64_t typeCode);
    _QSSummary(int64_t typeCode, std::optional<double> value, const BSDate& sampleDate, const BSCalendar& calendar);

    [[nodiscard]] int64_t typeCode() const { return _typeCode; }
    [[nodiscard]] const std::optional<double>& value() const { return _value; }
    [[nodiscard]] const BSDate& latestSampleDate() const { return _latestSampleDate; }
    void setLatestSampleDate(const BSDate& date) { _latestSampleDate = date; }
    // The start of the latest sample's day (the distant past for none).
    [[nodiscard]] const BSDate& summaryDate() const { return _summaryDate; }
    void setSummaryDatesUsingCalendar(const BSCalendar& calendar);

private:
    int64_t _typeCode;
    std::optional<double> _value;
    BSDate _latestSampleDate = BSDate::distantPast();
    BSDate _summaryDate = BSDate::distantPast();
};
