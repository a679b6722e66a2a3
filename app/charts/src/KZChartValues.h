#pragma once

#include <optional>
#include <vector>

// Comparisons of possibly absent numbers, the way the chart's ranges are folded: an absent
// value never wins over a present one.
inline std::optional<double> KZChartSmaller(std::optional<double> a, std::optional<double> b)
{
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return *b < *a ? b : a;
}

inline std::optional<double> KZChartLarger(std::optional<double> a, std::optional<double> b)
{
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return *b > *a ? b : a;
}

inline std::optional<double> KZChartSmallestValue(const std::vector<double>& values)
{
    std::optional<double> result;
    for (double value : values) {
        result = KZChartSmaller(result, value);
    }
    return result;
}

inline std::optional<double> KZChartLargestValue(const std::vector<double>& values)
{
    std::optional<double> result;
    for (double value : values) {
        result = KZChartLarger(result, value);
    }
    return result;
}
