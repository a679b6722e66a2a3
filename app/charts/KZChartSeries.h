#pragma once

#include "BSDate.h"
#include "BSValue.h"
#include "KZChartDataSet.h"
#include "KZChartPoint.h"
#include "TKGeometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class TKGraphicsContext;

// Markers drawn on chart points.
enum KZChartPointMarkerStyle : int64_t {
    KZChartPointMarkerStyleFilledCircle = 0,
    KZChartPointMarkerStyleRing = 1,
    KZChartPointMarkerStyleUpwardChevron = 2,
    KZChartPointMarkerStyleDownwardChevron = 3,
    KZChartPointMarkerStyleNone = 4,
};

// Base of every series of the static chart engine. A provider configures a series; the renderer
// draws a copy of it, which carries only the configuration and gets bounds, sizes and its data
// set from the preparation on the drawing queue.
class KZChartSeries {
public:
    KZChartSeries() = default;
    virtual ~KZChartSeries() = default;

    // Every override calls this first, then turns its data set into pixel positions.
    virtual void prepareForRenderingWithSize(TKSize size, std::optional<BSDate> minXValue,
        std::optional<BSDate> maxXValue, std::optional<double> minYValue, std::optional<double> maxYValue,
        TKEdgeInsets insets, KZChartDataSetRef dataSet);
    // Lines and markers.
    virtual void renderChartInContext(TKGraphicsContext& context);
    virtual void renderFillInContext(TKGraphicsContext& context);
    virtual void renderSecondaryFillInContext(TKGraphicsContext& context);
    // A blank series of the receiver's class with its configuration; never bounds or data.
    [[nodiscard]] virtual std::shared_ptr<KZChartSeries> copyWithZone() const;
    virtual void selectedPointIndexesUpdated(const BSValue& indexes);
    // The pixel position of the point's last y value (0 when it has none).
    [[nodiscard]] TKPoint getPointFromChartPoint(const KZChartPoint& point) const;
    // The pixel position of the value filed under key (0 when absent).
    [[nodiscard]] TKPoint getPointFromChartPoint(const KZChartPoint& point, const std::string& key) const;
    // Whether the value lies above the upper bound.
    [[nodiscard]] bool yValueIsClamped(std::optional<double> value) const;
    [[nodiscard]] virtual bool shouldInvertAxis() const { return false; }
    [[nodiscard]] double _relativePositionForXPlaneValue(const BSDate& date) const;
    // Not clamped: a date outside the bounds lies outside the drawing area.
    [[nodiscard]] double getXValueForPointFromChartPoint(const KZChartPoint& point) const;
    [[nodiscard]] double getYValueForPointFromChartPointValue(std::optional<double> value) const;
    // Always within the drawing area.
    [[nodiscard]] double _getYValueForPointFromChartPointValue(std::optional<double> value, bool inverted) const;
    [[nodiscard]] double _getYValueForPointFromChartPoint(const KZChartPoint& point) const;
    [[nodiscard]] double _getYValueForPointFromChartPoint(const KZChartPoint& point, const std::string& key) const;

    [[nodiscard]] const KZChartDataSetRef& dataSet() const { return _dataSet; }
    [[nodiscard]] TKSize imageSize() const { return _imageSize; }
    [[nodiscard]] TKSize renderSize() const { return _renderSize; }
    [[nodiscard]] TKEdgeInsets insets() const { return _insets; }
    [[nodiscard]] std::optional<BSDate> minXValue() const { return _minXValue; }
    [[nodiscard]] std::optional<BSDate> maxXValue() const { return _maxXValue; }
    [[nodiscard]] std::optional<double> minYValue() const { return _minYValue; }
    [[nodiscard]] std::optional<double> maxYValue() const { return _maxYValue; }

protected:
    std::optional<BSDate> _minXValue;
    std::optional<BSDate> _maxXValue;
    std::optional<double> _minYValue;
    std::optional<double> _maxYValue;
    TKSize _renderSize;
    TKEdgeInsets _insets;
    KZChartDataSetRef _dataSet;
    TKSize _imageSize;
};

using KZChartSeriesRef = std::shared_ptr<KZChartSeries>;
