/*
 * Pairs two dates into a value that can be compared and hashed, so it can serve as the key of an
 * unordered map.
 */
#pragma once

#include "BSDate.h"
#include "QSSample.h"

#include <cstddef>
#include <functional>
#include <string>

// A start and an end date; the sleep list keys its nights by it. Plain value.
class KZTimePeriod final {
public:
    KZTimePeriod() = default;
    // The dates are stored as given, with no check that the end follows the start.
    KZTimePeriod(BSDate startDate, BSDate endDate)
        : _startDate(startDate)
        , _endDate(endDate)
    {
    }
    [[nodiscard]] static KZTimePeriod timePeriodWithStartDate(BSDate startDate, BSDate endDate)
    {
        return {startDate, endDate};
    }
    [[nodiscard]] static KZTimePeriod timePeriodWithSample(const QSSample& sample)
    {
        return {sample.startDate(), sample.endDate()};
    }

    [[nodiscard]] const BSDate& startDate() const { return _startDate; }
    // Changing a date changes equality and hash, so alter a copy and insert it anew instead of
    // altering a period in use as a key.
    void setStartDate(BSDate date) { _startDate = date; }
    [[nodiscard]] const BSDate& endDate() const { return _endDate; }
    void setEndDate(BSDate date) { _endDate = date; }

    [[nodiscard]] size_t hash() const;
    // Both dates must match exactly: 22:00 to 06:00 and 22:00 to 06:01 are two different keys.
    bool operator==(const KZTimePeriod& other) const
    {
        return _startDate == other._startDate && _endDate == other._endDate;
    }
    [[nodiscard]] std::string description() const;
    // The sleep list's section title: the night's dates ("MMMd" interval).
    [[nodiscard]] std::string sleep_titleString() const;

private:
    BSDate _startDate;
    BSDate _endDate;
};

// Lets unordered containers take the period without a hasher argument. The call is noexcept, so an
// exception from hash() would end the process.
template <> struct std::hash<KZTimePeriod> {
    size_t operator()(const KZTimePeriod& period) const noexcept { return period.hash(); }
};
