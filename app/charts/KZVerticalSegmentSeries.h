#pragma once

#include "KZChartFillStyle.h"
#include "KZChartSeries.h"
#include "TKBezierPath.h"
#include "TKColor.h"

#include <functional>
#include <vector>

// What the bar and daily-sleep series share: the same settings, and a fill layer of thick
// strokes along vertical segments, in a plain colour or through a fill style's image. The two
// series differ only in how points become segments.
class KZVerticalSegmentSeries : public KZChartSeries {
public:
    // One segment: for bars the base and the top, for sleep the start and the end.
    using SegmentHandler = std::function<void(TKPoint first, TKPoint second)>;

    KZVerticalSegmentSeries();

    void renderFillInContext(TKGraphicsContext& context) override;
    virtual void _enumerateChartPointsWithHandler(const SegmentHandler& handler) const = 0;

    [[nodiscard]] const std::vector<TKPoint>& dataPoints() const { return _dataPoints; }
    [[nodiscard]] TKLineCap lineCapStyle() const { return _lineCapStyle; }
    void setLineCapStyle(TKLineCap lineCapStyle) { _lineCapStyle = lineCapStyle; }
    [[nodiscard]] const TKColorRef& fillColor() const { return _fillColor; }
    void setFillColor(TKColorRef fillColor) { _fillColor = std::move(fillColor); }
    [[nodiscard]] double barWidth() const { return _barWidth; }
    void setBarWidth(double barWidth) { _barWidth = barWidth; }
    [[nodiscard]] double bottomPadding() const { return _bottomPadding; }
    void setBottomPadding(double bottomPadding) { _bottomPadding = bottomPadding; }
    [[nodiscard]] double baselineAdjustment() const { return _baselineAdjustment; }
    void setBaselineAdjustment(double baselineAdjustment) { _baselineAdjustment = baselineAdjustment; }
    [[nodiscard]] const KZChartFillStyleRef& fillStyle() const { return _fillStyle; }
    void setFillStyle(KZChartFillStyleRef fillStyle) { _fillStyle = std::move(fillStyle); }
    [[nodiscard]] double fillAlpha() const { return _fillAlpha; }
    void setFillAlpha(double fillAlpha) { _fillAlpha = fillAlpha; }

protected:
    // The settings a copy carries (fill style and fill alpha are not among them).
    void _copySettingsTo(KZVerticalSegmentSeries& copy) const;

    std::vector<TKPoint> _dataPoints;

private:
    TKLineCap _lineCapStyle = TKLineCapRound;
    TKColorRef _fillColor;
    double _barWidth = 10;
    double _bottomPadding = 0;
    double _baselineAdjustment = 0;
    KZChartFillStyleRef _fillStyle;
    double _fillAlpha = 0;
};
