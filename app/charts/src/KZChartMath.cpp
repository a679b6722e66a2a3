/*
 * Turns data values into relative positions, where 0 and 1 are the ends of a range, and those into
 * offsets in points or rounded screen coordinates. A range of no width gives the middle, 0.5,
 * instead of a division by zero. Relative positions may lie outside 0 to 1; the clamped offset is
 * the one that confines them to the length.
 */
#include "KZChartMath.h"

#include "TKScreen.h"

#include <cmath>

namespace {

double pixelScaleOfView(const TKView*)
{
    // Views draw on the main screen.
    return TKScreen::mainScreen()->scale();
}

} // namespace

double KZRelativePositionForValue(double value, double min, double max)
{
    const double range = max - min;
    if (range == 0) {
        return 0.5;
    }
    return (value - min) / range;
}

double KZRelativeYPositionForValue(bool inverted, double value, double min, double max)
{
    if (inverted) {
        return KZRelativePositionForValue(value, min, max);
    }
    // With the ends swapped the largest value gets 0, the top: in a range from 0 to 10, 7.5 gives
    // -2.5 / -10 = 0.25.
    const double divisor = min - max;
    if (divisor == 0) {
        return 0.5;
    }
    return (value - max) / divisor;
}

double KZFlooredPixelOffset(double relativePosition, double length) { return std::floor(length * relativePosition); }

double KZClampedPixelOffset(double relativePosition, double length)
{
    const double offset = std::floor(length * relativePosition);
    // NaN would pass both comparisons below unnoticed, so it is sent to the far end here.
    if (std::isnan(offset)) {
        return length;
    }
    if (offset < 0) {
        return 0;
    }
    if (offset > length) {
        return length;
    }
    return offset;
}

double KZAbsoluteXPositionInRect(const TKView* view, double relativePosition, const TKRect& rect)
{
    return TKRoundToScale(TKRectGetMinX(rect) + TKRectGetWidth(rect) * relativePosition, pixelScaleOfView(view));
}

double KZAbsoluteYPositionInRect(const TKView* view, double relativePosition, const TKRect& rect)
{
    return TKRoundToScale(TKRectGetMinY(rect) + TKRectGetHeight(rect) * relativePosition, pixelScaleOfView(view));
}

double KZClampValue(double value, double low, double high)
{
    // The upper bound is applied last, so it wins when low exceeds high.
    const double raised = value < low ? low : value;
    return raised < high ? raised : high;
}
