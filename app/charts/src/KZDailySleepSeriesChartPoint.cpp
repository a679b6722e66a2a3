/*
 * Answers the chart's questions about one day's Y values from a list of offsets, taking the ends
 * of the list as the extremes instead of searching it.
 */
#include "KZDailySleepSeriesChartPoint.h"

#include "KZChartDescription.h"

#include <numeric>

std::optional<double> KZDailySleepSeriesChartPoint::maxYValue() const
{
    if (_timeIntervalOffsets.empty()) {
        return std::nullopt;
    }
    // Correct only while the offsets are in ascending order; nothing here sorts them, so whoever
    // fills the list must.
    return _timeIntervalOffsets.back();
}

std::optional<double> KZDailySleepSeriesChartPoint::minYValue() const
{
    if (_timeIntervalOffsets.empty()) {
        return std::nullopt;
    }
    return _timeIntervalOffsets.front();
}

std::optional<double> KZDailySleepSeriesChartPoint::averageYValue() const
{
    if (_timeIntervalOffsets.empty()) {
        return std::nullopt;
    }
    // The 0.0 makes the sum a double. With an integer 0, offsets 1.5 and 2.5 would add up to 3
    // instead of 4.
    double sum = std::accumulate(_timeIntervalOffsets.begin(), _timeIntervalOffsets.end(), 0.0);
    return sum / static_cast<double>(_timeIntervalOffsets.size());
}

BSValue KZDailySleepSeriesChartPoint::yValue() const
{
    // The last offset stands for the whole point, and an empty list gives a null value.
    auto last = maxYValue();
    return last ? BSValue(*last) : BSValue();
}

std::string KZDailySleepSeriesChartPoint::description() const
{
    std::string offsets;
    for (double offset : _timeIntervalOffsets) {
        offsets += (offsets.empty() ? "" : ", ") + KZChartDescriptionOfNumber(offset);
    }
    return "<KZDailySleepSeriesChartPoint x=" + _xValue.description() + " offsets=(" + offsets + ")>";
}
