/*
 * Draws each point as a vertical range from its minimum to its maximum: a thick stroke with a
 * marker at each end. The selected point's markers are held back and drawn after the rest, outside
 * the series alpha, so that they lie on top.
 */
#include "QSMinMaxSeries.h"

#include "QSChartSeriesPointMarker.h"

#include <cmath>

// Places a point at the top of its range; a point without a maximum falls back to its plain value.
TKPoint QSMinMaxSeries::positionOfPoint(
    const QSGraphSeriesPoint& point, const QSGraphSeriesRenderContext& renderContext) const
{
    return {renderContext.xForDate(point.xValue), renderContext.yForValue(point.maxValue.value_or(point.value))};
}

void QSMinMaxSeries::drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
    const QSGraphSeriesRenderContext& renderContext) const
{
    std::vector<TKPoint> markers;
    // Room for two markers a point, the most the loop adds.
    markers.reserve(points.size() * 2);
    context.saveGState();
    context.setAlpha(_alphaFor(renderContext));
    for (size_t index = 0; index < points.size(); ++index) {
        const auto& point = points[index];
        const double x = renderContext.xForDate(point.xValue);
        const double low = renderContext.yForValue(point.minValue.value_or(point.value));
        const double high = renderContext.yForValue(point.maxValue.value_or(point.value));
        // An unset selection equals no index, so nothing counts as selected then.
        const bool selected = renderContext.selectedPointIndex == index;
        const auto& stroke = selected && _selectedStroke ? _selectedStroke : _unselectedStroke;
        // Ends at most half a unit apart on the plot count as one spot: 100.0 and 100.4 get a
        // single marker and no stroke.
        if (stroke && std::fabs(low - high) > 0.5) {
            // A capsule as wide as the markers: the stroke's round caps end at the markers' centres.
            context.saveGState();
            stroke->applyToContext(context);
            context.setLineCap(TKLineCapRound);
            context.beginPath();
            context.moveToPoint({x, low});
            context.addLineToPoint({x, high});
            context.strokePath();
            context.restoreGState();
        }
        // The selected point keeps its stroke from above, but its markers are left to the block
        // after the loop.
        if (selected) {
            continue;
        }
        markers.push_back({x, low});
        if (std::fabs(low - high) > 0.5) {
            markers.push_back({x, high});
        }
    }
    QSChartDrawImagesCentered(context, _unselectedMarker, markers);
    context.restoreGState();
    // The index is checked against the points before use, since the selection comes from the
    // context.
    if (renderContext.selectedPointIndex && *renderContext.selectedPointIndex < points.size()) {
        const auto& point = points[*renderContext.selectedPointIndex];
        const double x = renderContext.xForDate(point.xValue);
        std::vector<TKPoint> selectedMarkers = {{x, renderContext.yForValue(point.minValue.value_or(point.value))}};
        // Compares the values themselves, so equal ends give one marker instead of two stacked
        // ones.
        if (point.maxValue.value_or(point.value) != point.minValue.value_or(point.value)) {
            selectedMarkers.push_back({x, renderContext.yForValue(point.maxValue.value_or(point.value))});
        }
        QSChartDrawImagesCentered(context, _selectedMarker ? _selectedMarker : _unselectedMarker, selectedMarkers);
    }
}
