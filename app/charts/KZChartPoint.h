#pragma once

#include "BSDate.h"
#include "BSValue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Only a type name: no point ever carries one, so every annotation is null.
class KZChartPointAnnotation;
using KZChartPointAnnotationRef = std::shared_ptr<KZChartPointAnnotation>;

// One x position (a date) with one or more y values. Points are shared by reference between
// providers, data sets and their copies; after a provider hands them out only the annotation
// is written (on the renderer's client queue), the drawing queue reads x and y only.
class KZChartPoint {
public:
    virtual ~KZChartPoint() = default;

    // The y value filed under a key (null when there is none).
    [[nodiscard]] virtual BSValue yValueForKey(const std::string& key) const = 0;
    [[nodiscard]] virtual std::vector<double> allYValues() const = 0;
    [[nodiscard]] virtual std::optional<double> maxYValue() const = 0;
    [[nodiscard]] virtual std::optional<double> minYValue() const = 0;
    [[nodiscard]] virtual std::optional<double> averageYValue() const = 0;
    [[nodiscard]] virtual BSDate xValue() const = 0;
    virtual void setXValue(BSDate xValue) = 0;
    // A number, a dictionary or (sleep) the last offset; null when absent.
    [[nodiscard]] virtual BSValue yValue() const = 0;
    virtual void setYValue(BSValue yValue) = 0;
    [[nodiscard]] virtual KZChartPointAnnotationRef annotation() const = 0;
    virtual void setAnnotation(KZChartPointAnnotationRef annotation) = 0;

    // Identity unless a class says otherwise.
    [[nodiscard]] virtual bool isEqual(const KZChartPoint& other) const { return this == &other; }
    [[nodiscard]] virtual std::size_t hash() const { return std::hash<const void*>{}(this); }
    [[nodiscard]] virtual std::string description() const;
};

using KZChartPointRef = std::shared_ptr<KZChartPoint>;
// The immutable point arrays that data sets and their copies share.
using KZChartPointArray = std::vector<KZChartPointRef>;
