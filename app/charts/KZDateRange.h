#pragma once

#include "BSDate.h"

#include <cstdint>
#include <memory>
#include <optional>

// Day, week, month, three months (from the anchor), then six months, one, two, five and ten
// years (back from now).
enum KZDateRangeTimePeriod : int64_t {
    KZDateRangeTimePeriodDay = 0,
    KZDateRangeTimePeriodWeek = 1,
    KZDateRangeTimePeriodMonth = 2,
    KZDateRangeTimePeriodThreeMonths = 3,
    KZDateRangeTimePeriodSixMonths = 4,
    KZDateRangeTimePeriodYear = 5,
    KZDateRangeTimePeriodTwoYears = 6,
    KZDateRangeTimePeriodFiveYears = 7,
    KZDateRangeTimePeriodTenYears = 8,
};

// A start and an end date in the user's current calendar (both nullopt for an unknown period).
class KZDateRange final {
public:
    KZDateRange(std::optional<BSDate> startDate, std::optional<BSDate> endDate);
    KZDateRange(int64_t timePeriod, const BSDate& anchorDate);
    [[nodiscard]] static KZDateRange dateRangeWithStartDate(
        std::optional<BSDate> startDate, std::optional<BSDate> endDate)
    {
        return KZDateRange(startDate, endDate);
    }
    [[nodiscard]] static KZDateRange dateRangeWithTimePeriod(int64_t timePeriod, const BSDate& anchorDate)
    {
        return KZDateRange(timePeriod, anchorDate);
    }

    // Both ends included; false while either end is missing.
    [[nodiscard]] bool dateInRange(const BSDate& date) const;
    [[nodiscard]] const std::optional<BSDate>& startDate() const { return _startDate; }
    [[nodiscard]] const std::optional<BSDate>& endDate() const { return _endDate; }

    [[nodiscard]] static std::optional<BSDate> _getStartDateFromAnchorDate(
        const BSDate& anchorDate, int64_t timePeriod);
    [[nodiscard]] static std::optional<BSDate> _getEndDateFromStartDate(
        const std::optional<BSDate>& startDate, int64_t timePeriod);

private:
    std::optional<BSDate> _startDate;
    std::optional<BSDate> _endDate;
};
