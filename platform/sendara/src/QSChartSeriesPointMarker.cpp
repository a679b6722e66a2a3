/*
 * Draws the small images that mark chart points and places them on the chart. A marker is rendered
 * once into a square of twice its radius, and QSChartDrawImagesCentered then repeats it at each
 * point's centre. The null image returned for no style or no size is accepted there and draws
 * nothing.
 */
#include "QSChartSeriesPointMarker.h"

#include "TKScreen.h"

#include <algorithm>

TKImageRef QSChartSeriesPointMarker::chartPointWithColor(const TKColorRef& color, double radius, int64_t style)
{
    const double side = 2 * radius;
    if (style == QSChartPointMarkerStyleNone || !(side > 0)) {
        return nullptr;
    }
    // The line grows with the marker but never drops below 1: a radius of 6 gives 2, a radius of 2
    // still gives 1.
    const double lineWidth = std::max(1.0, radius / 3);
    const TKRect square = TKRectMake(0, 0, side, side);
    return TKGraphicsImageWithSize(
        TKSizeMake(side, side), false, TKScreen::mainScreen()->scale(), [&](TKGraphicsContext& context) {
            context.setFillColor(color);
            context.setStrokeColor(color);
            switch (style) {
            case QSChartPointMarkerStyleFilledCircle: context.fillEllipseInRect(square); break;
            case QSChartPointMarkerStyleRing:
                // A ring keeps a white centre so that the line behind it does not run through.
                context.setFillColor(TKColor::whiteColor());
                // The inset of half a line keeps the outer edge of the stroke inside the image.
                context.fillEllipseInRect(TKRectInset(square, lineWidth / 2, lineWidth / 2));
                context.setLineWidth(lineWidth);
                context.strokeEllipseInRect(TKRectInset(square, lineWidth / 2, lineWidth / 2));
                break;
            case QSChartPointMarkerStyleDownwardChevron: QSChartStrokeChevron(context, side, lineWidth, false); break;
            case QSChartPointMarkerStyleUpwardChevron: QSChartStrokeChevron(context, side, lineWidth, true); break;
            default: break;
            }
        });
}

void QSChartDrawImagesCentered(
    TKGraphicsContext& context, const TKImageRef& image, const std::vector<TKPoint>& positions)
{
    if (!image || positions.empty()) {
        return;
    }
    const TKSize size = image->size();
    std::vector<TKPoint> origins;
    origins.reserve(positions.size());
    for (const TKPoint& p : positions) {
        // Positions are centres while images are drawn from their origin: a 12 by 12 image centred
        // on 50, 30 starts at 44, 24.
        origins.push_back({p.x - size.width / 2, p.y - size.height / 2});
    }
    context.drawImageAtOrigins(image, origins);
}

void QSChartStrokeChevron(TKGraphicsContext& context, double side, double lineWidth, bool upward)
{
    // Half the line width keeps the round caps inside the square. With side 12 and line width 2
    // the points are (1, 2.8), (6, 9.2) and (11, 2.8).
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
