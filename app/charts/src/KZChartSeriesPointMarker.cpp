/*
 * Makes the small square image that marks a data point, at the main screen's scale and with a side
 * of twice the radius. A style or radius that would show nothing gives null, which the shared
 * drawing helpers skip.
 */
#include "KZChartSeriesPointMarker.h"

#include "QSChartSeriesPointMarker.h"
#include "TKGraphicsContext.h"
#include "TKScreen.h"

TKImageRef KZChartSeriesPointMarker::chartPointWithColor(
    const TKColorRef& color, double radius, double lineWidth, KZChartPointMarkerStyle style)
{
    // The test below asks for not greater than zero, so a NaN radius is refused along with zero
    // and negative ones.
    const double side = 2 * radius;
    // Nothing to see in an image without pixels.
    if (style == KZChartPointMarkerStyleNone || !(side > 0)) {
        return nullptr;
    }
    const TKRect square = TKRectMake(0, 0, side, side);
    return TKGraphicsImageWithSize(
        TKSizeMake(side, side), false, TKScreen::mainScreen()->scale(), [&](TKGraphicsContext& context) {
            context.setFillColor(color);
            context.setStrokeColor(color);
            switch (style) {
            case KZChartPointMarkerStyleFilledCircle: context.fillEllipseInRect(square); break;
            case KZChartPointMarkerStyleRing:
                context.setLineWidth(lineWidth);
                // Half of a stroke falls outside its outline, so the oval is drawn smaller to keep
                // it whole: with radius 5 and line width 2 it is 8 across, and its stroke reaches
                // the full 10.
                context.strokeEllipseInRect(TKRectInset(square, lineWidth / 2, lineWidth / 2));
                break;
            case KZChartPointMarkerStyleDownwardChevron: QSChartStrokeChevron(context, side, lineWidth, false); break;
            case KZChartPointMarkerStyleUpwardChevron: QSChartStrokeChevron(context, side, lineWidth, true); break;
            default: break;
            }
        });
}
