#include "KZChartSeriesPointMarker.h"

#include "TKGraphicsContext.h"
#include "TKScreen.h"

namespace {

void strokeChevron(TKGraphicsContext& context, double side, double lineWidth, bool upward)
{
    const double h = lineWidth / 2;
    // Drawn pointing down (y grows downwards); the upward one is its mirror image.
    TKPoint points[3] = {{h, h + 0.15 * side}, {side / 2, side - h - 0.15 * side}, {side - h, h + 0.15 * side}};
    if (upward) {
        for (auto& point : points) {
            point.y = side - point.y;
        }
    }
    context.setLineWidth(lineWidth);
    context.setLineJoin(TKLineJoinRound);
    context.setLineCap(TKLineCapRound);
    context.beginPath();
    context.moveToPoint(points[0]);
    context.addLineToPoint(points[1]);
    context.addLineToPoint(points[2]);
    context.strokePath();
}

} // namespace

TKImageRef KZChartSeriesPointMarker::chartPointWithColor(const TKColorRef& color, double radius, double lineWidth,
    KZChartPointMarkerStyle style)
{
    const double side = 2 * radius;
    // Nothing to see in an image without pixels.
    if (style == KZChartPointMarkerStyleNone || !(side > 0)) {
        return nullptr;
    }
    const TKRect square = TKRectMake(0, 0, side, side);
    return TKGraphicsImageWithSize(TKSizeMake(side, side), false, TKScreen::mainScreen()->scale(),
        [&](TKGraphicsContext& context) {
            context.setFillColor(color);
            context.setStrokeColor(color);
            switch (style) {
            case KZChartPointMarkerStyleFilledCircle:
                context.fillEllipseInRect(square);
                break;
            case KZChartPointMarkerStyleRing:
                context.setLineWidth(lineWidth);
                context.strokeEllipseInRect(TKRectInset(square, lineWidth / 2, lineWidth / 2));
                break;
            case KZChartPointMarkerStyleDownwardChevron:
                strokeChevron(context, side, lineWidth, false);
                break;
            case KZChartPointMarkerStyleUpwardChevron:
                strokeChevron(context, side, lineWidth, true);
                break;
            default:
                break;
            }
        });
}
