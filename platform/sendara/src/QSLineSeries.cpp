/*
 * Draws a chart series as a line with an optional fill below it, end caps and point markers.
 * Points are first turned into plot positions, then split into runs wherever there is a gap in
 * time, and each style layer is painted over the one before it. Within a layer the order is fill,
 * stroke, end caps, markers, so later parts cover earlier ones. The marker of the selected point
 * comes last, on top of the whole series.
 */
#include "QSLineSeries.h"

#include "QSChartSeriesPointMarker.h"

#include <algorithm>

namespace {

// Needs at least one position, since it reads the front without a check. It moves to the first
// point and so starts a new subpath, which lets the caller put several runs into one path without
// joining them.
void addLine(TKGraphicsContext& context, const std::vector<TKPoint>& positions, int64_t waveForm)
{
    context.moveToPoint(positions.front());
    for (size_t i = 1; i < positions.size(); ++i) {
        const TKPoint a = positions[i - 1];
        const TKPoint b = positions[i];
        switch (waveForm) {
        case QSLineSeriesWaveFormStraight: context.addLineToPoint(b); break;
        case QSLineSeriesWaveFormSteps:
            // Holds the old height up to the new x, then goes straight to the new height: from (0,
            // 10) to (8, 4) the corner is at (8, 10).
            context.addLineToPoint({b.x, a.y});
            context.addLineToPoint(b);
            break;
        default: {
            // Half a sine wave between two points: level at both ends, never beyond them.
            const double midX = (a.x + b.x) / 2;
            context.addCurveToPoint({midX, a.y}, {midX, b.y}, b);
            break;
        }
        }
    }
}

} // namespace

void QSLineSeries::drawPoints(TKGraphicsContext& context, const QSGraphSeriesPointArray& points,
    const QSGraphSeriesRenderContext& renderContext) const
{
    if (points.empty()) {
        return;
    }
    std::vector<TKPoint> positions;
    positions.reserve(points.size());
    for (const auto& point : points) {
        // Positions keep the index of their point, which the run split and the selected marker
        // below rely on.
        positions.push_back(positionOfPoint(point, renderContext));
    }
    // Runs of points without a gap: the line breaks where a point's interval does not meet the
    // next one's (a day or more without data at the week zoom), and each run gets its end caps.
    std::vector<std::vector<TKPoint>> runs(1);
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            const auto& previous = points[i - 1];
            const double length = std::max(previous.endDate - previous.startDate, 1.0);
            // A break needs a gap of more than half the previous point's length: after a point 60
            // long, a gap of 30 still joins and 31 breaks. Points shorter than 1 count as 1 long,
            // so for them the limit is 0.5.
            if (points[i].startDate - previous.endDate > length / 2) {
                runs.emplace_back();
            }
        }
        // The first run exists from the start and a new one gets its first point here at once, so
        // no run is ever empty and front() and back() below are valid.
        runs.back().push_back(positions[i]);
    }
    const bool highlighted
        = renderContext.selectionState == QSGraphSeriesRenderContext::SelectionStateSelected && !_highlighted.empty();
    const auto& styles = highlighted ? _highlighted : _unhighlighted;
    // This outer state keeps the series alpha from reaching the selected marker, which is drawn
    // after the matching restore.
    context.saveGState();
    context.setAlpha(_alphaFor(renderContext));
    const double bottom = TKRectGetMaxY(renderContext.plotRect);
    for (const auto& style : styles) {
        if (!style) {
            continue;
        }
        for (const auto& run : runs) {
            // A run of one point encloses no area.
            if (style->fillStyle() && run.size() > 1) {
                // Smaller y is higher on the plot, so the smallest y is the top of the run. No
                // wave form rises above its points, so the rectangle from there to the bottom
                // covers the whole clip.
                double top = bottom;
                for (const TKPoint& p : run) {
                    top = std::min(top, p.y);
                }
                context.saveGState();
                context.beginPath();
                addLine(context, run, style->waveForm());
                context.addLineToPoint({run.back().x, bottom});
                context.addLineToPoint({run.front().x, bottom});
                context.closePath();
                // A clip can only be narrowed, so each run has its own saved state; without it the
                // second run would be cut to the area of the first.
                context.clip();
                style->fillStyle()->fillRect(
                    context, TKRectMake(run.front().x, top, run.back().x - run.front().x, bottom - top));
                context.restoreGState();
            }
        }
        if (style->strokeStyle()) {
            context.saveGState();
            style->strokeStyle()->applyToContext(context);
            context.setLineJoin(TKLineJoinRound);
            context.beginPath();
            for (const auto& run : runs) {
                if (run.size() > 1) {
                    addLine(context, run, style->waveForm());
                }
            }
            // Runs of a single point add nothing, so the path can still be empty here.
            if (!context.isPathEmpty()) {
                context.strokePath();
            }
            context.restoreGState();
        }
        if (style->lineEndCap()) {
            std::vector<TKPoint> ends;
            for (const auto& run : runs) {
                ends.push_back(run.front());
                // A single-point run gets one cap, not two on the same spot.
                if (run.size() > 1) {
                    ends.push_back(run.back());
                }
            }
            QSChartDrawImagesCentered(context, style->lineEndCap(), ends);
        }
        if (style->pointMarkerImage()) {
            QSChartDrawImagesCentered(context, style->pointMarkerImage(), positions);
        }
    }
    context.restoreGState();
    if (renderContext.selectedPointIndex && *renderContext.selectedPointIndex < positions.size()
        && _selectedPointMarkerImage) {
        QSChartDrawImagesCentered(context, _selectedPointMarkerImage, {positions[*renderContext.selectedPointIndex]});
    }
}
