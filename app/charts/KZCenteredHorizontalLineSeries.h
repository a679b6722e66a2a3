#pragma once

#include "KZChartSeries.h"
#include "TKBezierPath.h"
#include "TKColor.h"
#include "TKImage.h"

#include <functional>

// Periods as horizontal lines across the vertical middle (pairs of value-0 points), and accent
// points (value 1) as rings.
class KZCenteredHorizontalLineSeries : public KZChartSeries {
public:
    KZCenteredHorizontalLineSeries();

    [[nodiscard]] std::shared_ptr<KZChartSeries> copyWithZone() const override;
    // The accent rings.
    void renderChartInContext(TKGraphicsContext& context) override;
    // The mask that keeps everything but a thinner stroke of the path: white keeps, black removes.
    [[nodiscard]] TKImageRef _clipImageFromBezierPath(const TKBezierPath& path) const;
    // The period lines.
    void renderFillInContext(TKGraphicsContext& context) override;
    void _enumeratePointsWithValue(int64_t value, const std::function<void(TKPoint position)>& handler) const;

    [[nodiscard]] const TKColorRef& fillColor() const { return _fillColor; }
    void setFillColor(TKColorRef color) { _fillColor = std::move(color); }
    [[nodiscard]] const TKColorRef& accentColor() const { return _accentColor; }
    void setAccentColor(TKColorRef color) { _accentColor = std::move(color); }
    [[nodiscard]] double lineWidth() const { return _lineWidth; }
    void setLineWidth(double width) { _lineWidth = width; }

private:
    TKColorRef _fillColor;
    TKColorRef _accentColor;
    double _lineWidth = 3;
};
