/*
 * Stores a date and one optional number, and answers the whole point interface from those two.
 * Equality and hash are overridden as a pair in place of the base's identity versions, and have to
 * stay consistent because equal points must hash alike.
 */
#pragma once

#include "KZChartPoint.h"

// A point with a single number as its y value (which may be absent).
class KZChartPointNumeric : public KZChartPoint {
public:
    KZChartPointNumeric() = default;
    KZChartPointNumeric(BSDate xValue, std::optional<double> yValue);
    [[nodiscard]] static std::shared_ptr<KZChartPointNumeric> chartPointWithXValue(
        BSDate xValue, std::optional<double> yValue);

    [[nodiscard]] BSValue yValueForKey(const std::string& key) const override;
    [[nodiscard]] std::vector<double> allYValues() const override;
    // With a single value, maximum, minimum and average coincide: 72 gives 72 for all three, and
    // an absent value gives nullopt, not 0.
    [[nodiscard]] std::optional<double> maxYValue() const override { return _yValue; }
    [[nodiscard]] std::optional<double> minYValue() const override { return _yValue; }
    [[nodiscard]] std::optional<double> averageYValue() const override { return _yValue; }
    [[nodiscard]] BSDate xValue() const override { return _xValue; }
    // Nothing here locks, and data sets share the point with their copies, so x and y are to be
    // set before it is handed out.
    void setXValue(BSDate xValue) override { _xValue = xValue; }
    [[nodiscard]] BSValue yValue() const override;
    // Anything but a number clears y.
    void setYValue(BSValue yValue) override { _yValue = yValue.asDouble(); }
    [[nodiscard]] KZChartPointAnnotationRef annotation() const override { return _annotation; }
    void setAnnotation(KZChartPointAnnotationRef annotation) override { _annotation = std::move(annotation); }

    // The number itself, without going through a dynamic value.
    [[nodiscard]] std::optional<double> numericYValue() const { return _yValue; }

    [[nodiscard]] bool isEqual(const KZChartPoint& other) const override;
    [[nodiscard]] bool isEqualToChartPointNumeric(const KZChartPointNumeric* other) const;
    [[nodiscard]] std::size_t hash() const override;
    [[nodiscard]] std::string description() const override;

private:
    BSDate _xValue;
    KZChartPointAnnotationRef _annotation;
    std::optional<double> _yValue;
};
