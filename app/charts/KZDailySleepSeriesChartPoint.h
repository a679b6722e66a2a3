#pragma once

#include "KZChartPoint.h"

// One sleep day: offsets in seconds after the start of the day, start then end of each interval,
// kept in the order they were laid (never sorted). Equality is identity.
class KZDailySleepSeriesChartPoint : public KZChartPoint {
public:
    KZDailySleepSeriesChartPoint() = default;

    [[nodiscard]] BSValue yValueForKey(const std::string&) const override { return BSValue(); }
    [[nodiscard]] std::vector<double> allYValues() const override { return _timeIntervalOffsets; }
    // The last offset.
    [[nodiscard]] std::optional<double> maxYValue() const override;
    // The first offset.
    [[nodiscard]] std::optional<double> minYValue() const override;
    [[nodiscard]] std::optional<double> averageYValue() const override;
    [[nodiscard]] BSDate xValue() const override { return _xValue; }
    void setXValue(BSDate xValue) override { _xValue = xValue; }
    // The last offset.
    [[nodiscard]] BSValue yValue() const override;
    void setYValue(BSValue) override { }
    [[nodiscard]] KZChartPointAnnotationRef annotation() const override { return nullptr; }
    void setAnnotation(KZChartPointAnnotationRef) override { }

    [[nodiscard]] const std::vector<double>& timeIntervalOffsets() const { return _timeIntervalOffsets; }
    void setTimeIntervalOffsets(std::vector<double> offsets) { _timeIntervalOffsets = std::move(offsets); }

    [[nodiscard]] std::string description() const override;

private:
    BSDate _xValue;
    std::vector<double> _timeIntervalOffsets;
};
