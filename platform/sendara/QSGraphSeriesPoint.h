#pragma once

#include "BSDate.h"

#include <algorithm>
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One point of a graph series, as a data source makes it. Plain value.
//
// - `startDate` and `endDate` bound what the point covers (a statistics interval, a time
//   period); `xValue` is where it is drawn. Statistics points report the start of their
//   interval as their date range; time periods report [start, end] (`reportsDateRange`).
// - `value`: the y of line, bar, sleep, count and period series.
// - `minValue`/`maxValue`: the ends of a min/max bar; blood pressure: systolic.
// - `secondaryMinValue`/`secondaryMaxValue`: blood pressure: diastolic.
// - `categoryValue`: the row of a horizontal series, the stage of a sleep bar.
// - `userInfo`: what the data source's user-info creation block made for the point (the
//   read-out shown when the point is selected).
struct QSGraphSeriesPoint {
    BSDate startDate;
    BSDate endDate;
    BSDate xValue;
    bool reportsDateRange = false;
    double value = 0;
    std::optional<double> minValue;
    std::optional<double> maxValue;
    std::optional<double> secondaryMinValue;
    std::optional<double> secondaryMaxValue;
    int64_t categoryValue = 0;
    std::any userInfo;

    // The smallest and largest y the point reaches.
    [[nodiscard]] double lowestValue() const
    {
        double low = minValue.value_or(value);
        if (secondaryMinValue) {
            low = std::min(low, *secondaryMinValue);
        }
        return low;
    }
    [[nodiscard]] double highestValue() const
    {
        double high = maxValue.value_or(value);
        if (secondaryMaxValue) {
            high = std::max(high, *secondaryMaxValue);
        }
        return high;
    }
};

using QSGraphSeriesPointArray = std::vector<QSGraphSeriesPoint>;
using QSGraphSeriesPointArrayRef = std::shared_ptr<const QSGraphSeriesPointArray>;
