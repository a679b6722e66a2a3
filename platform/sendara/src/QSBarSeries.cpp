/*
 * Draws graph points as vertical strokes rising from a baseline, in a plain form and in a layered
 * form for sleep. Both drawPoints methods choose a stroke style and an alpha for each point and
 * leave the geometry to _strokeBar, which turns values into screen positions. The baseline is
 * zero, or the lower end of the axis when that lies above zero.
 */
#include "QSBarSeries.h"

#include "QSDailySleepSeries.h"

#include <algorithm>

TKPoint QSBarSeries::positionOfPoint(
    const QSGraphSeriesPoint& point, const QSGraphSeriesRenderContext& renderContext) const
{
    return {renderContext.xForDate(point.xValue), renderContext.yForValue(point.value)};
}

void QSBarSeries::_strokeBar(TKGraphicsContext& context, double x, double from, double to, const QSStrokeStyle& style,
    double alpha, const QSGraphSeriesRenderContext& renderContext) const
{
    double yFrom = renderContext.yForValue(from);
    double yTo = renderContext.yForValue(to);
    // Round caps reach half the width beyond the ends; the bar keeps its ends on its values.
    const double inset = style.lineCap() == QSLineCapButt ? 0 : style.lineWidth() / 2;
    const double length = std::fabs(yFrom - yTo);
    // A bar shorter than its two caps cannot be inset without its ends crossing. It shrinks to a
    // zero-length line at its middle, which round caps show as a dot.
    if (length < 2 * inset) {
        const double middle = (yFrom + yTo) / 2;
        yFrom = yTo = middle;
    } else {
        // The sign makes the inset work for bars going up or down the screen. From y 200 to y 100
        // with width 10, the line runs from 195 to 105 and the caps fill the rest.
        const double direction = yTo < yFrom ? -1 : 1;
        yFrom += direction * inset;
        yTo -= direction * inset;
    }
    // The saved state keeps this bar's alpha and stroke settings from leaking into the next
    // drawing.
    context.saveGState();
    context.setAlpha(alpha);
    style.applyToContext(context);
    context.beginPath();
    context.moveToPoint({x, yFrom});
    context.addLineToPoint({x, yTo});
    context.strokePath();
    context.restoreGState();
}

void QSBarSeries::drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
    const QSGraphSeriesRenderContext& renderContext) const
{
    const double baseline = std::max(renderContext.minYValue, 0.0);
    for (size_t index = 0; index < points.size(); ++index) {
        const auto& point = points[index];
        const bool selected = renderContext.selectedPointIndex == index;
        const auto& style = selected && _selectedStroke ? _selectedStroke : _unselectedStroke;
        // A point on the baseline is skipped, because a round cap would still paint a dot for it.
        if (!style || point.value == baseline) {
            continue;
        }
        _strokeBar(context, renderContext.xForDate(point.xValue), baseline, point.value, *style,
            _alphaFor(renderContext), renderContext);
    }
}

void QSDailySleepSeries::drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
    const QSGraphSeriesRenderContext& renderContext) const
{
    const double baseline = std::max(renderContext.minYValue, 0.0);
    // Time in bed first, pale, so that the time asleep of the same night lies over it.
    for (const int64_t stage : {0, 1}) {
        for (size_t index = 0; index < points.size(); ++index) {
            const auto& point = points[index];
            // The first pass takes only points of category 0 and the second all others, so each
            // point is drawn in at most one pass. Points at or below the baseline are left out.
            if ((stage == 0) != (point.categoryValue == 0) || point.value <= baseline) {
                continue;
            }
            const bool selected = renderContext.selectedPointIndex == index;
            const auto& style = selected && selectedStrokeStyle() ? selectedStrokeStyle() : unselectedStrokeStyle();
            if (!style) {
                continue;
            }
            // The fixed factor multiplies the series' own alpha, so the two layers keep their
            // contrast when the whole series is faded.
            const double alpha = _alphaFor(renderContext) * (stage == 0 ? 0.35 : 1.0);
            _strokeBar(
                context, renderContext.xForDate(point.xValue), baseline, point.value, *style, alpha, renderContext);
        }
    }
}
