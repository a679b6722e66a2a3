#pragma once

#include "BSDate.h"

// A start date and a non-negative duration. Plain value.
struct BSDateInterval {
    BSDate startDate;
    BSTimeInterval duration = 0.0;

    BSDateInterval() = default;
    BSDateInterval(BSDate start, BSTimeInterval length)
        : startDate(start)
        , duration(length)
    {
    }
    // The interval from start to end; end before start gives a zero-length interval at start.
    [[nodiscard]] static BSDateInterval intervalWithStartDate(BSDate start, BSDate end)
    {
        return BSDateInterval(start, end > start ? end - start : 0.0);
    }

    [[nodiscard]] BSDate endDate() const { return startDate + duration; }
    // Start and end both count as inside.
    [[nodiscard]] bool containsDate(const BSDate& date) const { return date >= startDate && date <= endDate(); }
    bool operator==(const BSDateInterval&) const = default;
};
