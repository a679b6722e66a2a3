#pragma once

#include "KZChartSeries.h"
#include "TKColor.h"
#include "TKImage.h"
#include "_KZMinMaxSeriesChartPoint.h"

#include <functional>
#include <vector>

// The range of each point: a marker at its "min", one at its "max" and a thick bar between them
// in the fill layer; one marker at the midpoint when the two lie too close for two. A value
// above the upper bound is drawn as an upward chevron at the top edge.
class KZMinMaxSeries : public KZChartSeries {
public:
    using MinMaxHandler = std::function<void(uint64_t options, TKPoint minimum, TKPoint maximum)>;
    using CenterPointHandler = std::function<void(uint64_t options, TKPoint midpoint)>;

    KZMinMaxSeries();

    [[nodiscard]] std::shared_ptr<KZChartSeries> copyWithZone() const override;
    void prepareForRenderingWithSize(TKSize size, std::optional<BSDate> minXValue, std::optional<BSDate> maxXValue,
        std::optional<double> minYValue, std::optional<double> maxYValue, TKEdgeInsets insets,
        KZChartDataSetRef dataSet) override;
    void renderChartInContext(TKGraphicsContext& context) override;
    void renderFillInContext(TKGraphicsContext& context) override;
    void _renderPointMarkersInContext(TKGraphicsContext& context) const;
    // The bar is cut away under every marker's shape.
    void _addPointClipToContext(TKGraphicsContext& context) const;
    void _enumerateChartPointsWithMinMaxHandler(
        const MinMaxHandler& minMaxHandler, const CenterPointHandler& centerPointHandler) const;
    void _renderChartPoint(
        const TKImageRef& image, TKPoint position, TKGraphicsContext& context, bool shouldApplyToCurrentState) const;
    [[nodiscard]] bool _shouldUseCenterPointForMin(TKPoint minimum, TKPoint maximum) const;
    [[nodiscard]] std::vector<_KZMinMaxSeriesChartPoint> _getPointsFromDataSet() const;

    [[nodiscard]] const std::vector<_KZMinMaxSeriesChartPoint>& dataPoints() const { return _dataPoints; }
    [[nodiscard]] KZChartPointMarkerStyle maxPointStyle() const { return _maxPointStyle; }
    void setMaxPointStyle(KZChartPointMarkerStyle style) { _maxPointStyle = style; }
    [[nodiscard]] KZChartPointMarkerStyle minPointStyle() const { return _minPointStyle; }
    void setMinPointStyle(KZChartPointMarkerStyle style) { _minPointStyle = style; }
    [[nodiscard]] const TKColorRef& pointColor() const { return _pointColor; }
    void setPointColor(TKColorRef color) { _pointColor = std::move(color); }
    [[nodiscard]] const TKColorRef& fillColor() const { return _fillColor; }
    void setFillColor(TKColorRef color) { _fillColor = std::move(color); }
    [[nodiscard]] double pointRadius() const { return _pointRadius; }
    void setPointRadius(double radius) { _pointRadius = radius; }
    [[nodiscard]] double pointLineWidth() const { return _pointLineWidth; }
    void setPointLineWidth(double width) { _pointLineWidth = width; }

private:
    std::vector<_KZMinMaxSeriesChartPoint> _dataPoints;
    KZChartPointMarkerStyle _maxPointStyle = KZChartPointMarkerStyleFilledCircle;
    KZChartPointMarkerStyle _minPointStyle = KZChartPointMarkerStyleFilledCircle;
    TKColorRef _pointColor;
    TKColorRef _fillColor;
    double _pointRadius = 5;
    double _pointLineWidth = 1;
};
