#pragma once

#include "KZChartPoint.h"

#include <cstdint>

// A point with named y values ("min" and "max" for the range of a statistics interval).
class KZChartPointDictionary : public KZChartPoint {
public:
    KZChartPointDictionary() = default;
    KZChartPointDictionary(BSDate xValue, BSValueDictionary yValue);
    [[nodiscard]] static std::shared_ptr<KZChartPointDictionary> chartPointWithXValue(
        BSDate xValue, BSValueDictionary yValue);

    [[nodiscard]] BSValue yValueForKey(const std::string& key) const override;
    // In the dictionary's own (insertion) order.
    [[nodiscard]] std::vector<double> allYValues() const override;
    [[nodiscard]] std::optional<double> maxYValue() const override;
    [[nodiscard]] std::optional<double> minYValue() const override;
    // averageStyle 0: arithmetic mean (null when empty or not finite); 1: the minimum; else the maximum.
    [[nodiscard]] std::optional<double> averageYValue() const override;
    [[nodiscard]] BSDate xValue() const override { return _xValue; }
    void setXValue(BSDate xValue) override { _xValue = xValue; }
    [[nodiscard]] BSValue yValue() const override { return BSValue(_yValue); }
    // Anything but a dictionary leaves an empty one.
    void setYValue(BSValue yValue) override;
    [[nodiscard]] KZChartPointAnnotationRef annotation() const override { return _annotation; }
    void setAnnotation(KZChartPointAnnotationRef annotation) override { _annotation = std::move(annotation); }

    [[nodiscard]] const BSValueDictionary& dictionaryYValue() const { return _yValue; }
    [[nodiscard]] int64_t averageStyle() const { return _averageStyle; }
    void setAverageStyle(int64_t averageStyle) { _averageStyle = averageStyle; }

    [[nodiscard]] bool isEqual(const KZChartPoint& other) const override;
    [[nodiscard]] bool isEqualToChartPointDictionary(const KZChartPointDictionary* other) const;
    [[nodiscard]] std::size_t hash() const override;
    [[nodiscard]] std::string description() const override;

private:
    BSDate _xValue;
    KZChartPointAnnotationRef _annotation;
    BSValueDictionary _yValue;
    int64_t _averageStyle = 0;
};
