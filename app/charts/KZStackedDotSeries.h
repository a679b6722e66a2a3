/*
 * Overrides two steps of the stacked value series: sorting the data set's points into rows by
 * value, and drawing the chart layer, where the base class draws its row labels. The marker's look
 * comes from four settings.
 */
#pragma once

#include "KZStackedValueSeries.h"

// A marker in every row whose value a point flags.
class KZStackedDotSeries : public KZStackedValueSeries {
public:
    KZStackedDotSeries() = default;

    [[nodiscard]] std::shared_ptr<KZChartSeries> copyWithZone() const override;
    void renderChartInContext(TKGraphicsContext& context) override;
    // Takes one row's points and its y apart, the same split that RowBlock hands out.
    void _renderPoints(const std::vector<TKPoint>& points, double yLocation, TKGraphicsContext& context) const;
    [[nodiscard]] std::optional<KZChartPointsByValue> createChartPointsByValueFromDataSet() const override;

    [[nodiscard]] const TKColorRef& pointColor() const { return _pointColor; }
    void setPointColor(TKColorRef color) { _pointColor = std::move(color); }
    [[nodiscard]] KZChartPointMarkerStyle pointStyle() const { return _pointStyle; }
    void setPointStyle(KZChartPointMarkerStyle style) { _pointStyle = style; }
    [[nodiscard]] double pointRadius() const { return _pointRadius; }
    void setPointRadius(double radius) { _pointRadius = radius; }
    [[nodiscard]] double pointLineWidth() const { return _pointLineWidth; }
    void setPointLineWidth(double width) { _pointLineWidth = width; }

private:
    TKColorRef _pointColor;
    KZChartPointMarkerStyle _pointStyle = KZChartPointMarkerStyleFilledCircle;
    // Starts at 0, unlike the 5 of KZMinMaxSeries, so the owner has to choose a radius.
    double _pointRadius = 0;
    double _pointLineWidth = 0;
};
