#include "QSLineSeries.h"

#include "QSChartSeriesPointMarker.h"

#include <algorithm>

namespace {

void addLine(TKGraphicsContext& context, const std::vector<TKPoint>& positions, int64_t waveForm)
{
    context.moveToPoint(positions.front());
    for (size_t i = 1; i < positions.size(); ++i) {
        const TKPoint a = positions[i - 1];
        const TKPoint b = positions[i];
        switch (waveForm) {
        case QSLineSeriesWaveFormStraight:
            context.addLineToPoint(b);
            break;
        case QSLineSeriesWaveFormSteps:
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
        positions.push_back(positionOfPoint(point, renderContext));
    }
    const bool highlighted = renderContext.selectionState == QSGraphSeriesRenderContext::SelectionStateSelected && !_highlighted.empty();
    const auto& styles = highlighted ? _highlighted : _unhighlighted;
    context.saveGState();
    context.setAlpha(_alphaFor(renderContext));
    for (const auto& style : styles) {
        if (!style) {
            continue;
        }
        if (style->fillStyle() && positions.size() > 1) {
            const double bottom = TKRectGetMaxY(renderContext.plotRect);
            double top = bottom;
            for (const TKPoint& p : positions) {
                top = std::min(top, p.y);
            }
            context.saveGState();
            context.beginPath();
            addLine(context, positions, style->waveForm());
            context.addLineToPoint({positions.back().x, bottom});
            context.addLineToPoint({positions.front().x, bottom});
            context.closePath();
            context.clip();
            style->fillStyle()->fillRect(context,
                TKRectMake(positions.front().x, top, positions.back().x - positions.front().x, bottom - top));
            context.restoreGState();
        }
        if (style->strokeStyle() && positions.size() > 1) {
            context.saveGState();
            style->strokeStyle()->applyToContext(context);
            context.setLineJoin(TKLineJoinRound);
            context.beginPath();
            addLine(context, positions, style->waveForm());
            context.strokePath();
            context.restoreGState();
        }
        if (style->lineEndCap()) {
            QSChartDrawImagesCentered(context, style->lineEndCap(), {positions.front(), positions.back()});
        }
        if (style->pointMarkerImage()) {
            QSChartDrawImagesCentered(context, style->pointMarkerImage(), positions);
        }
    }
    context.restoreGState();
    if (renderContext.selectedPointIndex && *renderContext.selectedPointIndex < positions.size() && _selectedPointMarkerImage) {
        QSChartDrawImagesCentered(context, _selectedPointMarkerImage, {positions[*renderContext.selectedPointIndex]});
    }
}
