#pragma once

#include "KZStackedValueSeries.h"

// Each sample period of a value as a horizontal line in that value's row: consecutive points
// of a value pair up as start and end.
class KZStackedHorizontalLineSeries : public KZStackedValueSeries {
public:
    KZStackedHorizontalLineSeries() = default;

    [[nodiscard]] std::shared_ptr<KZChartSeries> copyWithZone() const override;
    void renderFillInContext(TKGraphicsContext& context) override;
    void _renderPoints(const std::vector<TKPoint>& points, double yLocation, TKGraphicsContext& context) const;
    [[nodiscard]] std::optional<KZChartPointsByValue> createChartPointsByValueFromDataSet() const override;

    [[nodiscard]] const TKColorRef& fillColor() const { return _fillColor; }
    void setFillColor(TKColorRef color) { _fillColor = std::move(color); }
    [[nodiscard]] double lineWidth() const { return _lineWidth; }
    void setLineWidth(double width) { _lineWidth = width; }

private:
    TKColorRef _fillColor;
    double _lineWidth = 0;
};
