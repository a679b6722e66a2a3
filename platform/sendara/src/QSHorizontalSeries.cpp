/*
 * Draws time periods as horizontal rounded bars, either on one row per category value or on a
 * single row where a point's value sets thickness and colour strength. Both layouts take x from
 * the render context's xForDate and y from the plot height times fractions held by the series.
 * Each drawPoints paints its bars in a saved graphics state carrying the series alpha, then
 * restores it before painting the selection. The marker sits where positionOfPoint says, so that
 * method and drawPoints must agree on coordinates.
 */
#include "QSChartSeriesPointMarker.h"
#include "QSHorizontalSingleLineSeries.h"
#include "QSHorizontalTimePeriodSeries.h"
#include "TKAttributedString.h"
#include "TKFont.h"

#include <algorithm>

namespace {

constexpr double kBarHeight = 8;

// A period as a rounded bar; a very short one still gets a dot of the bar's height.
void fillPeriod(TKGraphicsContext& context, double x1, double x2, double y, double height)
{
    // The minimum width equals the height, and a widened bar stays centred on its period: x1 =
    // 100, x2 = 102, height 8 gives left = 97 and width 8.
    const double width = std::max(x2 - x1, height);
    const double left = x2 - x1 < height ? (x1 + x2 - height) / 2 : x1;
    context.beginPath();
    context.addRoundedRect(TKRectMake(left, y - height / 2, width, height), height / 2);
    context.fillPath();
}

} // namespace

// Inset and spacing are fractions of the plot height: origin 10, height 200, inset 0.2, spacing
// 0.3 and row 2 give 10 + 200 * 0.8 = 170. A value missing from the ordering falls on the last
// row, and an empty ordering puts everything on row 0.
double QSHorizontalTimePeriodSeries::_yForCategoryValue(int64_t value, const TKRect& plotRect) const
{
    size_t row = _ordering.empty() ? 0 : _ordering.size() - 1;
    const auto found = std::find(_ordering.begin(), _ordering.end(), value);
    if (found != _ordering.end()) {
        row = static_cast<size_t>(found - _ordering.begin());
    }
    return plotRect.origin.y + plotRect.size.height * (_topInset + static_cast<double>(row) * _lineSpacing);
}

TKPoint QSHorizontalTimePeriodSeries::positionOfPoint(
    const QSGraphSeriesPoint& point, const QSGraphSeriesRenderContext& renderContext) const
{
    const double x1 = renderContext.xForDate(point.startDate);
    const double x2 = renderContext.xForDate(point.endDate);
    return {(x1 + x2) / 2, _yForCategoryValue(point.categoryValue, renderContext.plotRect)};
}

void QSHorizontalTimePeriodSeries::drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
    const QSGraphSeriesRenderContext& renderContext) const
{
    const TKRect plot = renderContext.plotRect;
    context.saveGState();
    context.setAlpha(_alphaFor(renderContext));
    // Each row: a thin track across the plot and its label above it at the left.
    const TKTextAttributes labelAttributes(TKFont::systemFontOfSize(11), _fillColor);
    // With no ordering, one track is still drawn, because the points then all land on row 0; its
    // label is the one stored under value 0.
    const std::vector<int64_t> rows = _ordering.empty() ? std::vector<int64_t>{0} : _ordering;
    for (const int64_t value : rows) {
        const double y = _yForCategoryValue(value, plot);
        context.setFillColor(_fillColor->colorWithAlphaComponent(0.25));
        context.fillRect(TKRectMake(TKRectGetMinX(plot), y - _lineWidth / 2, plot.size.width, _lineWidth));
        const auto label = _valueLabels.find(value);
        if (label != _valueLabels.end() && !label->second.empty()) {
            const TKSize size = TKStringSizeWithAttributes(label->second, labelAttributes);
            context.drawText(label->second, {TKRectGetMinX(plot) + 8, y - kBarHeight / 2 - size.height - 1},
                labelAttributes.font, _fillColor);
        }
    }
    context.setFillColor(_fillColor);
    for (const auto& point : points) {
        fillPeriod(context, renderContext.xForDate(point.startDate), renderContext.xForDate(point.endDate),
            _yForCategoryValue(point.categoryValue, plot), kBarHeight);
    }
    context.restoreGState();
    // The index is checked against the points passed to this call. The selected bar is filled
    // again with translucent black to darken it, outside the series alpha.
    if (renderContext.selectedPointIndex && *renderContext.selectedPointIndex < points.size()) {
        const auto& point = points[*renderContext.selectedPointIndex];
        context.saveGState();
        context.setFillColor(TKColor::blackColor()->colorWithAlphaComponent(0.25));
        fillPeriod(context, renderContext.xForDate(point.startDate), renderContext.xForDate(point.endDate),
            _yForCategoryValue(point.categoryValue, plot), kBarHeight);
        context.restoreGState();
        QSChartDrawImagesCentered(context, _selectedMarker, {positionOfPoint(point, renderContext)});
    }
}

// Repeats the y formula of drawPoints below; change both together or the marker leaves the row.
TKPoint QSHorizontalSingleLineSeries::positionOfPoint(
    const QSGraphSeriesPoint& point, const QSGraphSeriesRenderContext& renderContext) const
{
    const double x1 = renderContext.xForDate(point.startDate);
    const double x2 = renderContext.xForDate(point.endDate);
    return {(x1 + x2) / 2, renderContext.plotRect.origin.y + renderContext.plotRect.size.height * _topInset};
}

void QSHorizontalSingleLineSeries::drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
    const QSGraphSeriesRenderContext& renderContext) const
{
    const TKRect plot = renderContext.plotRect;
    const double y = plot.origin.y + plot.size.height * _topInset;
    context.saveGState();
    context.setAlpha(_alphaFor(renderContext));
    // Joins the end of each period to the start of the next, so the points need to be in time
    // order. Drawn first, so that the bars cover the line's ends.
    if (_shouldConnectPoints && points.size() > 1) {
        context.setStrokeColor(_baseColor->colorWithAlphaComponent(0.5));
        context.setLineWidth(2);
        context.beginPath();
        for (size_t i = 1; i < points.size(); ++i) {
            context.moveToPoint({renderContext.xForDate(points[i - 1].endDate), y});
            context.addLineToPoint({renderContext.xForDate(points[i].startDate), y});
        }
        context.strokePath();
    }
    for (const auto& point : points) {
        // Values 1 to 4 (unspecified to heavy) from a pale to the full colour.
        const double strength = std::clamp(point.value, 1.0, 4.0);
        // Value 1 gives alpha 0.4 and height 8, value 3 gives 0.8 and 12, value 4 gives 1.0 and
        // 14. Values outside the range are clamped, so 0 looks like 1.
        context.setFillColor(_baseColor->colorWithAlphaComponent(0.4 + 0.2 * (strength - 1)));
        fillPeriod(context, renderContext.xForDate(point.startDate), renderContext.xForDate(point.endDate), y,
            6 + 2 * strength);
    }
    context.restoreGState();
    if (renderContext.selectedPointIndex && *renderContext.selectedPointIndex < points.size()) {
        QSChartDrawImagesCentered(
            context, _selectedMarker, {positionOfPoint(points[*renderContext.selectedPointIndex], renderContext)});
    }
}
